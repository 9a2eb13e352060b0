#pragma once
// Byte vectors, 16-byte values (GUIDs, MD5 digests) and a few byte
// encodings: variable-length integers, UTF-16 multi-strings, counted
// strings, GUID text and base64.
#include <cstdint>
#include <string>
#include <vector>

// Two 64-bit words; the bytes are those of the words in memory order.
struct _16_byte_block {
    uint64_t words[2] = {0, 0};

    // raw: the 16 bytes as 32 hexadecimal digits; otherwise the GUID text of
    // the bytes in their stored layout.
    std::string to_string(bool raw) const;
};

// The three words of a vector: begin, end, capacity.
struct vector_header {
    void* begin = nullptr;
    void* end = nullptr;
    void* capacity = nullptr;
};

void clear_16_bytes(_16_byte_block& v);
void set_16_bytes(_16_byte_block& v, const void* p);   // null gives 0
void load_16_bytes(_16_byte_block& v, const void* p);  // p must not be null
// Copies the first 16 bytes when the vector holds at least 16.
void copy_16_bytes(_16_byte_block& v, const std::vector<uint8_t>& bytes);
void init_empty_vector(vector_header& h);

void zero_fill_vector(std::vector<uint8_t>& v, int32_t count);
void zero_fill_vector_32(std::vector<uint8_t>& v);
void zero_fill_vector_20(std::vector<uint8_t>& v);
void zero_fill_vector_16(std::vector<uint8_t>& v);
std::vector<uint8_t> make_zero_vector(int32_t count);
void assign_bytes(std::vector<uint8_t>& v, const void* p, int32_t count);
std::vector<uint8_t> bytes_to_vector(const void* p, uint32_t count);
void digest_to_vector_32(std::vector<uint8_t>& v, const void* p);
void digest_to_vector_20(std::vector<uint8_t>& v, const void* p);
void digest_to_vector_16(std::vector<uint8_t>& v, const void* p);
std::vector<uint8_t>& string_bytes_to_vector(std::vector<uint8_t>& v, const std::string& s);
template <class T>
std::vector<T> copy_vector(const std::vector<T>& source) {
    return std::vector<T>(source);
}

uint32_t remove_byte_count(std::vector<uint8_t>& v, uint8_t value);
void remove_byte(std::vector<uint8_t>& v, uint8_t value);
bool trim_trailing_zero_bytes(std::vector<uint8_t>& v);

// Seven bits a byte, top bit = another byte follows; at most nine bytes, the
// ninth giving all eight bits. _be: first group most significant (SQLite).
bool decode_varint_be(uint64_t& value, const uint8_t* buffer, int32_t length);
bool decode_varint_le(uint64_t& value, const uint8_t* buffer, int32_t length);
// UTF-16LE strings each ended by a NUL, the list by one more NUL.
void wstrings_to_multi_sz(const std::vector<std::wstring>& list, std::vector<uint8_t>& out);
// False for a string of 32768 bytes or more (nothing appended).
bool append_counted_string(std::vector<uint8_t>& out, const std::string& s, bool append);
// False for 32768 items or more, or an item that cannot be counted.
bool append_counted_string_list(std::vector<uint8_t>& out, const std::vector<std::string>& items,
                                bool append);
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" to the 16 bytes of the GUID.
bool guid_text_to_bytes(const std::string& text, std::vector<uint8_t>& out);
// RFC 4648 section 4: 'A'-'Z', 'a'-'z', '0'-'9', '+', '/'; pad '='.
extern const char base64_alphabet[65];
uint32_t base64_value(int c);
bool is_base64_text(const char* buffer, int32_t length, bool check_chars);
bool base64_decode(const char* text, int32_t length, std::vector<uint8_t>& out);
