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

struct EntryMatches {
  std::vector<std::string> entries;  // the last `limit` matches, oldest first
  std::uint64_t total_matches = 0;
};

// Whether a line opens an entry: after its terminal colour sequences and outer
// white space are removed, it starts with an ISO date-time ("2025-06-01T..."),
// or starts with "[" and holds "]:" or "] " somewhere.
bool starts_log_entry(std::string_view line);

// Reads the file forward once and keeps the entries whose lower-cased text
// holds `term` (already lower-cased, not blank). Entry lines lose their
// trailing white space; an entry is trimmed; invalid UTF-8 is replaced. A read
// error ends the search as if the file ended there.
EntryMatches search_log_entries(const platform::ReadableFile& file, std::string_view term,
                                std::size_t limit);

}  // namespace qm::commands::logs
