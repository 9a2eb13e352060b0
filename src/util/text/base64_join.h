#pragma once
// Base64 text of bytes, words joined in a case and separator style, and an
// argument vector joined into one command line.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// RFC 4648 base64. wrap with crlf: CR LF after every 76 characters and at
// the end; crlf alone: one CR LF at the end; nul_terminate: a final NUL.
bool base64_encode(const uint8_t* data, int32_t length, std::vector<char>& out, bool wrap, bool nul_terminate,
                   bool crlf);

// flags: low four bits the number of words, the rest style bits as in
// value_style (separator and case). At most the words given are read.
std::string join_words_list(int32_t flags, const char* const* words, uint32_t given);
template <class... Words>
std::string join_words(int32_t flags, Words... words) {
    const char* list[] = {static_cast<const char*>(words)..., nullptr};
    return join_words_list(flags, list, uint32_t(sizeof...(Words)));
}

// Arguments joined by one blank; one holding a blank goes in double quotes.
bool join_command_line(std::string& out, int32_t count, const char* const* arguments);
