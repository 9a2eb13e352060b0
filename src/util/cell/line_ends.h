#pragma once
// Visible line-end markers, LF to CR LF conversion and argument lists joined
// back into one command-line text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// CR LF -> "[CRLF]", LF CR -> "[LFCR]", other LF -> "[LF]", other CR -> "[CR]";
// every other control byte (below 0x20, and DEL) -> its ASCII name in
// brackets ("[ESC]", "[BEL]", "[NUL]", "[TAB]", "[DEL]"...), a C1 control
// (U+0080..U+009F, UTF-8 C2 80..C2 9F) -> its abbreviation ("[CSI]",
// "[NEL]"...), and a byte of no valid UTF-8 sequence -> "[0x" two hex digits
// "]", and a lone UTF-16 surrogate (encoded as ED A0..BF xx) -> "[U+" its
// four upper-case hex digits "]", so that a text stays on one line, can
// never drive the terminal it is shown on and is valid UTF-8. Changes text in
// place, returns it.
std::string& show_line_endings(std::string& text);
// The same for wide text (no invalid bytes there; a surrogate is marked).
std::wstring& show_line_endings_wide(std::wstring& text);
// True when show_line_endings would change the text.
bool holds_control_bytes(const std::string& text);
// Only the bytes of no valid UTF-8 sequence -> "[0x" hex "]"; everything else,
// controls included, stays. Encoded surrogates count as valid.
std::string& mark_invalid_utf8(std::string& text);
// A copy of evidence text as show_line_endings leaves it, for messages.
std::string shown_evidence_text(std::string_view text);

// Only for a buffer whose line ends are all single LFs: out = the bytes with a
// CR before every LF. Else false and out untouched.
bool lf_to_crlf(const uint8_t* data, uint32_t length, std::string& out);

// Non-empty elements joined by blanks, those holding a blank in double quotes;
// count = number of elements. False for an empty list.
bool join_args_quoted(std::string& out, int32_t& count, const std::vector<std::string>& args);
bool join_args_quoted_wide(std::wstring& out, int32_t& count, const std::vector<std::wstring>& args);
// As join_args_quoted, but a quoted element loses its own double quotes, and
// with quote_values every element after the first that does not start with
// "-" is quoted too.
bool join_args_requoted(std::string& out, int32_t& count, const std::vector<std::string>& args,
                        bool quote_values);

// True when text is exactly one character: one well-formed UTF-8 sequence.
bool one_character(std::string_view text);

// A CSV cell that a reader would split (it holds the delimiter, CR or LF) or
// take for a quoted cell (it begins with a double quote) is put in double
// quotes with its own doubled; every other cell stays byte for byte.
bool csv_cell_needs_quotes(std::string_view text, const std::string& delimiter);
std::string& quote_csv_cell(std::string& text, const std::string& delimiter);
// Appends the cell to line as quote_csv_cell would leave it.
void append_csv_cell(std::string& line, std::string_view text, const std::string& delimiter);
// A cell already put in double quotes (first and last byte) gets the double
// quotes between them doubled, so that it reads back as one cell.
std::string& double_inner_quotes(std::string& quoted);
