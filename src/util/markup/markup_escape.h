#pragma once
// Entity escaping for XML and HTML text over one table-driven replacer.
#include <cstdint>
#include <string>
#include <vector>

// Copies length bytes of text into out, replacing at each position the first
// entry of from (table order) that stands there by the entry of to with the
// same index. CR and LF always pass; with hex_escape every other byte outside
// 32..126 becomes "%xx" and is never looked up. False, out empty, for no
// text, a length of 0 or below, an empty or unequal table pair.
bool replace_by_table(const char* text, int32_t length, const std::vector<std::string>& from,
                      const std::vector<std::string>& to, std::string& out, bool nocase, bool hex_escape);
// The same on wide characters; the hex test and its digits use the low 8 bits.
bool replace_by_table_wide(const wchar_t* text, int32_t length, const std::vector<std::wstring>& from,
                           const std::vector<std::wstring>& to, std::wstring& out, bool nocase,
                           bool hex_escape);

// "<", ">", "&" as entities, "%" and every byte outside 32..126 (CR, LF and
// NUL included) as "%xx": the text reads back by undoing both, and holds no
// control byte.
std::string escape_xml_text(const char* text);
std::string escape_xml_text(const std::string& text);  // the whole string
std::wstring escape_xml_text_wide(const std::wstring& text);
// "&", "<", ">", '"', "'" as entities, then CR LF pairs as "<br />".
std::string& escape_html_text(std::string& out, const std::string& text);
