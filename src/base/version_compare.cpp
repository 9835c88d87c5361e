/*
 * Finds the first dotted number in a text, splits it into 32-bit parts and compares two such lists
 * position by position. Anything after that number is ignored, so "1.2.3-beta.4" equals "1.2.3".
 */
#include "base/version_compare.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace qm {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The first run of digits and dots that holds a dot.
std::optional<std::string_view> version_run(std::string_view text) {
  std::size_t start = 0;
  bool in_run = false;
  // Goes one step past the end to close a run that reaches it. A run without a dot is passed over:
  // "build 22 of 1.4" gives "1.4".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    bool part = i < text.size() && (is_digit(text[i]) || text[i] == '.');
    if (part && !in_run) {
      in_run = true;
      start = i;
    } else if (!part && in_run) {
      in_run = false;
      auto run = text.substr(start, i - start);
      if (run.find('.') != std::string_view::npos) return run;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parse_version_numbers(std::string_view text) {
  text = trim(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  auto run = version_run(text);
  if (!run) return std::nullopt;
  std::vector<std::uint32_t> numbers;
  while (true) {
    auto dot = run->find('.');
    auto part = run->substr(0, dot);
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    // Skipped parts leave no gap, so "1.4294967296.3" gives 1, 3.
    if (!part.empty() && error == std::errc() && end == part.data() + part.size())
      numbers.push_back(number);
    // Must come before remove_prefix: npos + 1 is 0, which would remove nothing and loop forever.
    if (dot == std::string_view::npos) break;
    run->remove_prefix(dot + 1);
  }
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

VersionOrder compare_versions(std::string_view first, std::string_view second) {
  auto a = parse_version_numbers(first);
  auto b = parse_version_numbers(second);
  if (!a || !b) return VersionOrder::kNotComparable;
  for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
    std::uint32_t x = i < a->size() ? (*a)[i] : 0;
    std::uint32_t y = i < b->size() ? (*b)[i] : 0;
    // Numbers are compared, not digits: first "1.10" against second "1.9" gives kSecondOlder.
    if (x != y) return y > x ? VersionOrder::kSecondNewer : VersionOrder::kSecondOlder;
  }
  return VersionOrder::kEqual;
}

}  // namespace qm
