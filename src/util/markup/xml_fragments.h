#pragma once
// Small tools for XML-like text: one element out of a text, every element of a
// name out of a byte buffer, attribute values, element text, parenthesised
// text, and file filters built on them. Tag text matches byte for byte unless
// a function says otherwise; elements do not nest (the first close tag ends one).
#include <cstdint>
#include <string>

// Takes the first element named name (open tag matched by its beginning)
// out of text into element; text keeps what stood around it.
bool extract_xml_element(std::string& element, std::string& text, const std::string& name);
bool extract_xml_element_wide(std::wstring& element, std::wstring& text, const std::wstring& name);

// Removes every "(...)" group (first "(" to the next ")"); true when one went.
bool remove_parenthesized(const std::string& text, std::string& result);
// The text between the first "(" and the last ")".
bool get_parenthesized(const std::string& text, std::string& result);

// Removes every element named name from the first size bytes of buffer and
// shrinks size; the last (length of the close tag - 1) bytes always stay.
bool filter_xml_element(uint8_t* buffer, int32_t& size, const char* name);

// The double-quoted value after the first occurrence of name.
bool get_quoted_attribute(const char* text, int32_t length, const char* name, std::string& value);
// The n-th (from 1) name="value" attribute of a tag.
bool get_nth_attribute(const char* tag, int32_t length, int32_t n, std::string& name, std::string& value);
// The text between the first open tag of name and the next close tag.
bool get_element_text(const char* text, int32_t length, const char* name, std::string& result);

// Writes the input without its script elements to output_path, back over the
// input (in_place) or to standard output (neither). The input is read whole
// first; a rewritten file is replaced through a new file, so a failure leaves
// it as it was. False when the input cannot be read or the output written.
bool strip_script_file(const char* input_path, const char* output_path, bool in_place);
// Removes every occurrence of text from the file; true when it was rewritten.
bool remove_text_in_file(const char* path, const char* text, bool nocase);
// Erases the first occurrence of text from a NUL-terminated buffer in place.
bool erase_first_in_buffer(char* buffer, const char* text, bool nocase);
