#pragma once
// Searching a whole log for a keyword, entry by entry: an entry is a line that
// starts one (a time stamp or a bracketed tag) with the lines that follow it,
// so that a match inside a stack trace returns the whole trace.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qm::commands::logs {

// An entry longer than this is cut to its first bytes in the answer: a stack
// trace is a few KiB (the longest seen, a few hundred), a line that printed a
// whole file is not...
inline constexpr std::size_t kSearchEntryBytes = 1048576;
// ...and the entries of one answer together keep within this many bytes, the
// newest kept first: 200 matches of a few KiB come nowhere near it.
inline constexpr std::size_t kSearchAnswerBytes = 8388608;

struct EntryMatches {
  std::vector<std::string> entries;  // the last `limit` matches, oldest first
  std::uint64_t total_matches = 0;
  // An entry was cut to kSearchEntryBytes, or older entries were left out to
  // keep within kSearchAnswerBytes.
  bool cut = false;
};

// Whether a line opens an entry: after its terminal colour sequences and outer
// white space are removed, it starts with an ISO date-time ("2025-06-01T..."),
// or starts with "[" and holds "]:" or "] " somewhere.
bool starts_log_entry(std::string_view line);

// Reads the file forward once and keeps the entries whose lower-cased text
// holds `term` (already lower-cased, not blank). Entry lines lose their
// trailing white space; an entry is trimmed; invalid UTF-8 is replaced. A read
// error ends the search as if the file ended there. The answer keeps to the
// byte caps above, and says when it had to.
EntryMatches search_log_entries(const platform::ReadableFile& file, std::string_view term,
                                std::size_t limit);

}  // namespace qm::commands::logs
