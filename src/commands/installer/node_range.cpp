/*
 * Tests a Node version against an npm range. The range is split at "||" into sets and each set at
 * blanks into comparators; one set must hold, with all its comparators. Versions are arrays of
 * three numbers, so comparison goes by major, then minor, then patch. An unreadable comparator
 * makes the whole answer none, even when an earlier set has already matched.
 */
#include "commands/installer/node_range.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "base/text.h"

namespace qm::commands::installer {
namespace {

using Version = std::array<long, 3>;

// A version with missing or wildcard parts ("24", "24.x", "*"); `parts` says
// how many were given.
struct Partial {
  // Parts not given stay zero, so this is also the lowest version covered: "24" gives 24.0.0.
  Version version{0, 0, 0};
  int parts = 0;
};

// "v24.1.0-rc.1" reads as 24.1.0 with three parts and "24.x" as 24 with one. Empty text or a lone
// wildcard has no parts and stands for any version.
std::optional<Partial> read_partial(std::string_view text) {
  while (text.starts_with('v') || text.starts_with('=')) text.remove_prefix(1);
  // Pre-release and build parts do not matter for a Node release.
  text = text.substr(0, text.find_first_of("-+"));
  Partial partial;
  if (text.empty() || text == "*" || text == "x" || text == "X") return partial;
  std::size_t start = 0;
  while (partial.parts < 3) {
    auto stop = text.find('.', start);
    auto field =
        text.substr(start, stop == std::string_view::npos ? text.size() - start : stop - start);
    if (field == "x" || field == "X" || field == "*") break;
    long value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The number must fill the whole field: "24a", an empty field as in "24." and a number too
    // large for long are all unreadable.
    if (field.empty() || error != std::errc() || end != field.data() + field.size())
      return std::nullopt;
    partial.version[static_cast<std::size_t>(partial.parts++)] = value;
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return partial;
}

// The first version after every version that the partial one covers.
Version next_after(const Partial& partial) {
  Version next{0, 0, 0};
  // With no parts nothing lies above the range; this major number is beyond real releases, so ">*"
  // fails and "<=*" holds.
  if (partial.parts == 0) return {1L << 30, 0, 0};
  // "24" gives 25.0.0, "24.16" gives 24.17.0 and "24.16.2" gives 24.16.3.
  for (int i = 0; i < partial.parts && i < 3; ++i)
    next[static_cast<std::size_t>(i)] = partial.version[static_cast<std::size_t>(i)];
  if (partial.parts < 3)
    ++next[static_cast<std::size_t>(partial.parts - 1)];
  else
    ++next[2];
  return next;
}

// One comparator; none when it cannot be read.
std::optional<bool> satisfies(const Version& v, std::string_view comparator) {
  std::string_view op;
  // The longer operators come first: otherwise ">=24" would match ">", and since a leading "=" is
  // stripped it would quietly mean ">24".
  for (std::string_view candidate : {">=", "<=", ">", "<", "=", "^", "~"}) {
    if (comparator.starts_with(candidate)) {
      op = candidate;
      break;
    }
  }
  auto partial = read_partial(comparator.substr(op.size()));
  if (!partial) return std::nullopt;
  const auto& low = partial->version;
  auto high = next_after(*partial);
  if (op == ">=") return v >= low;
  // ">24" starts at 25.0.0, so 24.5.0 fails, while "<=24" below still takes 24.5.0.
  if (op == ">") return partial->parts == 3 ? v > low : v >= high;
  if (op == "<") return v < low;
  if (op == "<=") return partial->parts == 3 ? v <= low : v < high;
  if (op == "^") {
    // The leftmost nonzero part stays fixed: "^24.16.0" ends before 25.0.0, "^0.2.3" before 0.3.0
    // and "^0.0.3" before 0.0.4.
    Version upper{low[0] + 1, 0, 0};
    if (low[0] == 0 && partial->parts >= 2) upper = {0, low[1] + 1, 0};
    if (low[0] == 0 && low[1] == 0 && partial->parts == 3) upper = {0, 0, low[2] + 1};
    if (partial->parts == 0) return true;
    return v >= low && v < upper;
  }
  if (op == "~") {
    if (partial->parts == 0) return true;
    // "~24" ends before 25.0.0, "~24.16.2" before 24.17.0.
    Version upper =
        partial->parts == 1 ? Version{low[0] + 1, 0, 0} : Version{low[0], low[1] + 1, 0};
    return v >= low && v < upper;
  }
  if (partial->parts == 0) return true;
  return partial->parts == 3 ? v == low : (v >= low && v < high);
}

// The views point into the given text, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    auto start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    if (at > start) out.push_back(text.substr(start, at - start));
  }
  return out;
}

// A set without comparators accepts every readable version.
std::optional<bool> satisfies_set(const Version& v, std::string_view set) {
  auto tokens = words(set);
  // "1.2 - 2.3" is ">=1.2 <=2.3".
  if (tokens.size() == 3 && tokens[1] == "-") {
    auto from = satisfies(v, std::string(">=") + std::string(tokens[0]));
    // A partial upper end covers its whole span: "1.2 - 2.3" still accepts 2.3.9.
    auto to = satisfies(v, std::string("<=") + std::string(tokens[2]));
    if (!from || !to) return std::nullopt;
    return *from && *to;
  }
  bool all = true;
  // A lone operator uses up two tokens: ">= 24 <25" is tested as ">=24" and "<25".
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string comparator(tokens[i]);
    // ">= 24" with a blank after the operator.
    if (comparator.find_first_of("0123456789*xX") == std::string::npos && i + 1 < tokens.size())
      comparator += tokens[++i];
    auto one = satisfies(v, comparator);
    if (!one) return std::nullopt;
    all = all && *one;
  }
  return all;
}

}  // namespace

std::optional<bool> node_version_in_range(std::string_view version, std::string_view range) {
  auto partial = read_partial(trim(version));
  // The version itself must be complete; "24" or "24.x" gives none.
  if (!partial || partial->parts != 3) return std::nullopt;
  bool any = false;
  std::size_t start = 0;
  // For ">=24.16.0 <25 || >=26.1.0", 24.24.0 passes through the first set, while 25.3.0 fails
  // both.
  while (true) {
    auto stop = range.find("||", start);
    auto set = trim(
        range.substr(start, stop == std::string_view::npos ? range.size() - start : stop - start));
    auto one = satisfies_set(partial->version, set);
    if (!one) return std::nullopt;
    any = any || *one;
    if (stop == std::string_view::npos) break;
    start = stop + 2;
  }
  return any;
}

}  // namespace qm::commands::installer
