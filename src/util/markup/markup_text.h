#pragma once
// A small HTML-to-text converter: markup cut into text and tag segments, tags
// rewritten into one canonical form, and a file turned into plain text with
// markers for headings, quotations, preformatted blocks, emphasis, images
// and lists.
#include <cstdint>
#include <string>
#include <vector>

// Appends the text and tag segments of length bytes of buffer; inside <pre>,
// a script element or a "<%"/"<?" block a "<" not followed by "/" is text.
// A pending text or incomplete tag at the end is dropped. With trim, texts
// and tags are trimmed and kept only when something is left.
bool split_markup(const char* buffer, int32_t length, std::vector<std::string>& segments, bool trim);
// The same on the UTF-16LE units of buffer (length in bytes), never trimmed.
bool split_markup_utf16(const uint8_t* buffer, int32_t length, std::vector<std::wstring>& segments);

// Lowercases tag and attribute names, drops blanks around "=", shrinks blank
// runs and quotes unquoted values; "<?" and "<%" segments stay as they are.
bool normalize_markup_tags(std::vector<std::string>& segments);
bool normalize_markup_tags_wide(std::vector<std::wstring>& segments);

// Converts the markup file at input_path into text at output_path (0644).
// The input is read whole before the output is made. 0, or -1 when the input
// cannot be read or the output not written.
int32_t markup_to_text(const char* input_path, const char* output_path);
