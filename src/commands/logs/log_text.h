#pragma once
// Text rules of log lines: terminal colour sequences and Unicode lower-casing
// for case-insensitive search.

#include <string>
#include <string_view>

namespace qm::commands::logs {

// The line without its CSI sequences (ESC "[", parameters, intermediates and
// a final byte), which colour the gateway's output; other bytes stay.
std::string strip_colour_sequences(std::string_view line);
// Where the CSI sequence that starts at `pos` ends; 0 when none starts there.
std::size_t colour_sequence_end(std::string_view line, std::size_t pos);
// The same into `out`, replacing what it held (a buffer kept across lines).
void strip_colour_sequences(std::string_view line, std::string& out);

// The text with every letter lowered by the Unicode simple mappings (and
// U+0130 to "i" with a combining dot above). Expects valid UTF-8.
std::string lower_case(std::string_view text);

// Whether some character beyond ASCII lowers to a text that holds `c`:
// "k" (from the Kelvin sign) and "é" (from "É") are, "e" and "日" are not.
// A search term without such characters can be matched on bytes lowered as
// ASCII only.
bool lowered_from_beyond_ascii(char32_t c);

// The characters of valid UTF-8 text, one at a time.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace qm::commands::logs
