#include "commands/logs/log_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"
#include "commands/logs/log_text.h"

namespace qm::commands::logs {
namespace {

// The file is read in large chunks; lines and entries are cut from them.
constexpr std::size_t kReadBytes = 1 << 20;
constexpr char kEscape = '\x1b';
// The two capitals beyond ASCII that lower to ASCII letters ("i" and "k").
constexpr std::string_view kDottedCapitalI = "\xC4\xB0";
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = kOnes * 0x80;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool starts_plain_entry(std::string_view line) {
  line = trim_end(trim_start(line));
  if (line.size() >= 11 && is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2]) &&
      is_digit(line[3]) && line[4] == '-' && line[7] == '-' && line[10] == 'T')
    return true;
  return line.starts_with('[') &&
         (line.find("]:") != std::string_view::npos || line.find("] ") != std::string_view::npos);
}

// The gateway's coloured lines decided from their first visible bytes,
// without copying the line; none when the whole line must be looked at.
std::optional<bool> starts_coloured_date(std::string_view line) {
  char visible[11];
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < line.size() && count < sizeof visible;) {
    if (line[pos] == kEscape) {
      if (auto end = colour_sequence_end(line, pos)) {
        pos = end;
        continue;
      }
    }
    char c = line[pos++];
    if (count == 0 && (c == ' ' || c == '\t')) continue;
    // Other leading white space, or a bracketed tag, need the whole line.
    if (count == 0 && (static_cast<unsigned char>(c) >= 0x80 || c == '[' || c == kEscape ||
                       (c >= '\n' && c <= '\r')))
      return std::nullopt;
    visible[count++] = c;
  }
  if (count < sizeof visible) return std::nullopt;
  return is_digit(visible[0]) && is_digit(visible[1]) && is_digit(visible[2]) &&
         is_digit(visible[3]) && visible[4] == '-' && visible[7] == '-' && visible[10] == 'T';
}

// The first byte beyond ASCII, eight bytes at a time.
const char* find_beyond_ascii(const char* data, std::size_t length) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, data + i, 8);
    if (bytes & kHighBits) break;
  }
  for (; i < length; ++i)
    if (static_cast<unsigned char>(data[i]) >= 0x80) return data + i;
  return nullptr;
}

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

#if defined(__SSE2__)
// ASCII letters of sixteen bytes lowered: "A" to "Z" are the bytes that
// adding 0x3F turns into the twenty-six lowest signed values, -128 to -103.
__m128i fold16(__m128i bytes) {
  auto shifted = _mm_add_epi8(bytes, _mm_set1_epi8(0x80 - 'A'));
  auto upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 26));
  return _mm_or_si128(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

// The first occurrence of `needle` (two bytes or more), with ASCII letters of
// the data lowered first when `folded` (the needle is lower case already).
// Sixteen places are tested at once on their first and last byte before the
// rest is compared; the C library's search is many times slower on short,
// common needles.
template <bool folded>
const char* find_bytes(const char* data, std::size_t length, std::string_view needle) {
  auto size = needle.size();
  if (size > length) return nullptr;
  auto same_rest = [&](std::size_t at) {
    for (std::size_t k = 1; k + 1 < size; ++k) {
      char c = data[at + k];
      if ((folded ? fold(c) : c) != needle[k]) return false;
    }
    return true;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto first = _mm_set1_epi8(needle.front());
  const auto last = _mm_set1_epi8(needle.back());
  for (; i + size - 1 + 16 <= length; i += 16) {
    auto starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    auto ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + size - 1));
    if constexpr (folded) {
      starts = fold16(starts);
      ends = fold16(ends);
    }
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    for (; mask != 0; mask &= mask - 1) {
      auto at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (same_rest(at)) return data + at;
    }
  }
#endif
  for (; i + size <= length; ++i) {
    char head = data[i];
    char tail = data[i + size - 1];
    if ((folded ? fold(head) : head) == needle.front() &&
        (folded ? fold(tail) : tail) == needle.back() && same_rest(i))
      return data + i;
  }
  return nullptr;
}

// Where a pattern next occurs in a buffer that entries walk through from
// front to back; each stretch of the buffer is searched once.
class NextOccurrence {
 public:
  // An empty needle stands for any byte beyond ASCII; a folded one (lower
  // case) also matches the data's ASCII capitals.
  explicit NextOccurrence(std::string needle, bool folded = false)
      : needle_(std::move(needle)), folded_(folded) {}

  // Where the pattern first starts at or after `start`; none when it starts
  // nowhere in the buffer before searched_to(). Starts never go back.
  std::optional<std::size_t> next(std::string_view buffer, std::size_t start) {
    if (!found_ || *found_ < start) {
      auto from = std::max(start, searched_to_);
      found_ = find(buffer, from);
      auto tail = std::min(buffer.size(), length() - 1);
      searched_to_ = found_ ? *found_ + 1 : std::max(from, buffer.size() - tail);
    }
    return found_;
  }

  // Whether the pattern lies wholly in buffer[start, end); starts never go back.
  bool within(std::string_view buffer, std::size_t start, std::size_t end) {
    auto at = next(buffer, start);
    return at && *at + length() <= end;
  }

  std::size_t searched_to() const { return searched_to_; }

  // The buffer lost its first `count` bytes.
  void shift(std::size_t count) {
    found_ = found_ && *found_ >= count ? std::optional(*found_ - count) : std::nullopt;
    searched_to_ = searched_to_ > count ? searched_to_ - count : 0;
  }

 private:
  std::size_t length() const { return std::max<std::size_t>(needle_.size(), 1); }

  std::optional<std::size_t> find(std::string_view buffer, std::size_t from) const {
    if (from >= buffer.size()) return std::nullopt;
    const char* data = buffer.data() + from;
    auto length = buffer.size() - from;
    const char* hit = nullptr;
    if (needle_.empty()) {
      hit = find_beyond_ascii(data, length);
    } else if (needle_.size() == 1) {
      for (std::size_t i = 0; i < length && !hit; ++i)
        if ((folded_ ? fold(data[i]) : data[i]) == needle_[0]) hit = data + i;
    } else {
      hit = folded_ ? find_bytes<true>(data, length, needle_)
                    : find_bytes<false>(data, length, needle_);
    }
    if (!hit) return std::nullopt;
    return static_cast<std::size_t>(hit - buffer.data());
  }

  std::string needle_;
  bool folded_;
  std::optional<std::size_t> found_;
  std::size_t searched_to_ = 0;
};

// Matching the bytes with ASCII letters lowered finds every match but those
// that only Unicode lower-casing makes; these are the entries to look at again.
enum class Recheck { kNone, kCapitalsThatLowerToAscii, kBeyondAscii, kAll };

Recheck recheck_for(std::string_view term) {
  // Line ends lose their trailing blanks in an entry, so a term across lines
  // may match the entry where it does not match the bytes.
  if (term.find('\n') != std::string_view::npos) return Recheck::kAll;
  auto recheck = Recheck::kNone;
  for (std::size_t pos = 0; pos < term.size();) {
    auto c = next_code_point(term, pos);
    // A replaced byte of the file only matches once the file is decoded.
    if (c == U'\uFFFD' || (c >= 0x80 && lowered_from_beyond_ascii(c))) return Recheck::kBeyondAscii;
    if (lowered_from_beyond_ascii(c)) recheck = Recheck::kCapitalsThatLowerToAscii;
  }
  return recheck;
}

class EntrySearch {
 public:
  EntrySearch(std::string_view term, std::size_t limit)
      : term_(term),
        limit_(limit),
        recheck_(recheck_for(term)),
        skips_lines_(recheck_ == Recheck::kNone),
        term_bytes_(std::string(term), /*folded=*/true) {}

  EntryMatches run(const platform::ReadableFile& in) {
    std::uint64_t offset = 0;
    while (true) {
      // Read straight behind what is kept, into memory the buffer already has.
      auto kept = raw_.size();
      raw_.resize(kept + kReadBytes);
      auto got = in.read_into(offset, raw_.data() + kept, kReadBytes).value_or(0);
      raw_.resize(kept + got);
      bool at_end = got == 0;
      offset += got;
      cut_lines(at_end);
      if (at_end) break;
      compact();
    }
    close_entry();
    return answer();
  }

 private:
  void cut_lines(bool at_end) {
    while (line_start_ < raw_.size()) {
      if (skips_lines_ && !open_entry_holds_term()) {
        pass_lines_without_term(at_end);
        if (line_start_ >= raw_.size()) return;
      }
      auto* feed = static_cast<const char*>(
          std::memchr(raw_.data() + line_start_, '\n', raw_.size() - line_start_));
      if (!feed && !at_end) return;
      auto line_end = feed ? static_cast<std::size_t>(feed - raw_.data()) : raw_.size();
      take_line(line_start_, line_end);
      line_start_ = feed ? line_end + 1 : raw_.size();
    }
  }

  // Whether the term starts in the open entry's lines taken so far.
  bool open_entry_holds_term() {
    if (!entry_open_) return false;
    auto at = term_bytes_.next(raw_, entry_start_);
    return at && *at < line_start_;
  }

  // Lines in which the term does not start cannot make their entries match
  // (when no entry needs a second look at its decoded text): of those up to
  // the next occurrence only the entry still open after them matters, and the
  // lines are looked at from the back until the one that opens it. With every
  // line an entry, that is one line per occurrence instead of every line.
  // Leaves line_start_ at the line that holds the next occurrence, or at the
  // first line not searched yet.
  void pass_lines_without_term(bool at_end) {
    auto hit = term_bytes_.next(raw_, line_start_);
    auto clear_to = hit ? *hit : at_end ? raw_.size() : term_bytes_.searched_to();
    std::size_t until = line_start_;
    if (hit || !at_end) {
      // Up to the start of the line that holds `clear_to`.
      if (clear_to > line_start_) {
        auto* feed = static_cast<const char*>(
            ::memrchr(raw_.data() + line_start_, '\n', clear_to - line_start_));
        if (feed) until = static_cast<std::size_t>(feed - raw_.data()) + 1;
      }
    } else {
      until = raw_.size();
    }
    if (until <= line_start_) return;

    std::optional<std::size_t> last_end;     // of the last non-blank line's content
    std::optional<std::size_t> first_start;  // of the first non-blank line, when no line opens
    std::optional<std::size_t> opener;       // the last line that opens an entry
    auto line_end = raw_[until - 1] == '\n' ? until - 1 : until;
    while (true) {
      auto* feed = static_cast<const char*>(
          ::memrchr(raw_.data() + line_start_, '\n', line_end - line_start_));
      auto begin = feed ? static_cast<std::size_t>(feed - raw_.data()) + 1 : line_start_;
      auto content = trim_end(std::string_view(raw_).substr(begin, line_end - begin));
      if (!content.empty()) {
        if (!last_end) last_end = begin + content.size();
        first_start = begin;
        if (starts_entry(content)) {
          opener = begin;
          break;
        }
      }
      if (!feed) break;
      line_end = begin - 1;
    }
    // The entries before the opener hold no occurrence: they end unmatched.
    if (opener) {
      entry_open_ = true;
      entry_start_ = *opener;
    } else if (!entry_open_ && first_start) {
      entry_open_ = true;  // while no entry is open, any line opens one
      entry_start_ = *first_start;
    }
    if (last_end) entry_end_ = *last_end;
    line_start_ = until;
  }

  void take_line(std::size_t start, std::size_t end) {
    auto content = trim_end(std::string_view(raw_).substr(start, end - start));
    if (content.empty()) return;  // a blank line stays inside the open entry
    // While no entry is open, any line opens one.
    if (entry_open_ && starts_entry(content)) close_entry();
    if (!entry_open_) {
      entry_open_ = true;
      entry_start_ = start;
    }
    entry_end_ = start + content.size();
  }

  bool starts_entry(std::string_view line) {
    if (std::memchr(line.data(), kEscape, line.size()) == nullptr) return starts_plain_entry(line);
    if (auto starts = starts_coloured_date(line)) return *starts;
    strip_colour_sequences(line, plain_line_);
    return starts_plain_entry(plain_line_);
  }

  void close_entry() {
    if (!entry_open_) return;
    entry_open_ = false;
    auto region = std::string_view(raw_).substr(entry_start_, entry_end_ - entry_start_);
    bool matched = recheck_ != Recheck::kAll && term_bytes_.within(raw_, entry_start_, entry_end_);
    if (!matched && needs_recheck())
      matched = lower_case(entry_text(region)).find(term_) != std::string::npos;
    if (!matched) return;
    ++total_;
    if (limit_ == 0) return;
    // Most matches are pushed out by later ones: the text is made at the end.
    // Only the part that can be shown is kept.
    bool cut = region.size() > kSearchEntryBytes;
    kept_.push_back(
        {std::string(region.substr(0, utf8_prefix_length(region, kSearchEntryBytes))), cut});
    kept_bytes_ += kept_.back().region.size();
    while (kept_.size() > limit_ || kept_bytes_ > kSearchAnswerBytes) {
      if (kept_.size() <= limit_) left_out_ = true;
      kept_bytes_ -= kept_.front().region.size();
      kept_.pop_front();
    }
  }

  // The kept entries as text, the newest that fit within the answer's cap.
  EntryMatches answer() const {
    EntryMatches matches{.total_matches = total_, .cut = left_out_};
    std::vector<std::string> newest_first;
    std::size_t bytes = 0;
    for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
      auto text = entry_text(kept->region);
      if (text.size() > kSearchEntryBytes) {
        // Replaced bytes grow by two each: the text can outgrow the region.
        text.resize(utf8_prefix_length(text, kSearchEntryBytes));
        matches.cut = true;
      }
      matches.cut = matches.cut || kept->cut;
      if (bytes + text.size() > kSearchAnswerBytes) {
        matches.cut = true;
        break;
      }
      bytes += text.size();
      newest_first.push_back(std::move(text));
    }
    matches.entries.assign(std::make_move_iterator(newest_first.rbegin()),
                           std::make_move_iterator(newest_first.rend()));
    return matches;
  }

  // At most `limit` bytes of the text, not ending inside a character (as far
  // as a character can reach back: invalid bytes are cut anywhere).
  static std::size_t utf8_prefix_length(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    for (int back = 0;
         back < 3 && limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80; ++back)
      --limit;
    return limit;
  }

  bool needs_recheck() {
    switch (recheck_) {
      case Recheck::kNone:
        return false;
      case Recheck::kCapitalsThatLowerToAscii: {
        if (!beyond_ascii_.within(raw_, entry_start_, entry_end_)) return false;
        auto region = std::string_view(raw_).substr(entry_start_, entry_end_ - entry_start_);
        return region.find(kDottedCapitalI) != std::string_view::npos ||
               region.find(kKelvinSign) != std::string_view::npos;
      }
      case Recheck::kBeyondAscii:
        return beyond_ascii_.within(raw_, entry_start_, entry_end_);
      case Recheck::kAll:
        return true;
    }
    return true;
  }

  // The entry as it is shown: its lines without trailing white space, joined
  // by line feeds, trimmed, invalid UTF-8 replaced.
  static std::string entry_text(std::string_view region) {
    std::string joined;
    joined.reserve(region.size());
    std::size_t start = 0;
    while (true) {
      auto feed = region.find('\n', start);
      auto line = region.substr(start, feed == std::string_view::npos ? region.npos : feed - start);
      if (start > 0) joined += '\n';
      joined += trim_end(line);
      if (feed == std::string_view::npos) break;
      start = feed + 1;
    }
    return utf8_lossy(trim(joined));
  }

  // Drops the bytes before the open entry (or the unfinished line).
  void compact() {
    auto keep_from = entry_open_ ? std::min(entry_start_, line_start_) : line_start_;
    if (keep_from == 0) return;
    raw_.erase(0, keep_from);
    line_start_ -= keep_from;
    if (entry_open_) {
      entry_start_ -= keep_from;
      entry_end_ -= keep_from;
    }
    for (auto* occurrence : {&term_bytes_, &beyond_ascii_}) occurrence->shift(keep_from);
  }

  std::string term_;
  std::size_t limit_;
  Recheck recheck_;
  // Only entries in which the term's bytes occur can match.
  bool skips_lines_;
  NextOccurrence term_bytes_;
  NextOccurrence beyond_ascii_{""};

  std::string raw_;
  std::size_t line_start_ = 0;
  bool entry_open_ = false;
  std::size_t entry_start_ = 0;
  std::size_t entry_end_ = 0;  // end of the last non-blank line's content
  std::string plain_line_;     // the line tested for an entry start, colours removed

  struct Kept {
    std::string region;  // its first kSearchEntryBytes bytes
    bool cut;
  };
  std::deque<Kept> kept_;
  std::size_t kept_bytes_ = 0;
  bool left_out_ = false;  // a match within the limit went for the byte cap
  std::uint64_t total_ = 0;
};

}  // namespace

bool starts_log_entry(std::string_view line) {
  return starts_plain_entry(strip_colour_sequences(line));
}

EntryMatches search_log_entries(const platform::ReadableFile& file, std::string_view term,
                                std::size_t limit) {
  return EntrySearch(term, limit).run(file);
}

}  // namespace qm::commands::logs
