#pragma once
// CRC-32 (reflected polynomial 0xEDB88320, inverted before and after) and
// Adler-32 (RFC 1950) with the operations that join the checksums of two
// pieces without rereading them, a fast 32-bit hash and small word helpers.
#include <cstdint>
#include <string>
#include <vector>

namespace authlib {

struct CRC32_CTX {
    CRC32_CTX();
    std::vector<uint32_t> table;   // empty until crc32_build_table
    const uint32_t* tab = nullptr;  // first table entry, null until built
    uint32_t crc = 0;              // value after the final inversion
    std::string text;              // rendered by crc32_result_text
};

struct ADLER32_CTX {
    uint32_t value = 1;  // s2 << 16 | s1; a fresh context starts a message
    std::string text;
};

bool crc32_build_table(CRC32_CTX* ctx);
// length <= 0 changes nothing and answers true; null data with a positive
// length is refused.
bool crc32_update(CRC32_CTX* ctx, const uint8_t* data, int32_t length);
// Stores "0x" and 8 lower-case hex digits in ctx->text and returns the value.
uint32_t crc32_result_text(CRC32_CTX* ctx);
uint32_t crc32_buffer(const uint8_t* data, int32_t length);
uint32_t crc32_combine(uint32_t crc1, uint32_t crc2, int64_t length2);
uint32_t gf2_matrix_times(const uint32_t* mat, uint32_t vec);
uint32_t gf2_matrix_square(uint32_t* square, const uint32_t* mat);

bool adler32_init(ADLER32_CTX* ctx);
bool adler32_update(ADLER32_CTX* ctx, const uint8_t* data, int32_t length);
uint32_t adler32_result_text(ADLER32_CTX* ctx);
uint32_t adler32_buffer(const uint8_t* data, uint64_t length);
// 0xFFFFFFFF for a negative length.
uint32_t adler32_combine(uint32_t adler1, uint32_t adler2, int64_t length2);

// SuperFastHash; the low 32 bits of the length count. The length itself for
// null data or a zero length.
uint32_t superfast_hash(const uint8_t* data, uint64_t length);

uint32_t rotl32(uint32_t value, int32_t count);
// length is in bytes and a multiple of 4.
void bytes_to_words_le(uint32_t* out, const uint8_t* bytes, uint32_t length);
void words_to_bytes_le(uint8_t* out, const uint32_t* words, uint32_t length);
bool xor_blocks16(uint8_t out[16], const uint8_t a[16], const uint8_t b[16], const uint8_t c[16]);

// "name 5.12" -> 0x050c: major number in the high byte, minor in the low byte
// (each kept to its low 8 bits); 0 for a text that gives no value.
uint16_t version_text_value(const std::string& text);
// 1 equal, 2 first greater, 0 otherwise (also when a text gives no value).
int compare_version_texts(const std::string& a, const std::string& b);

}  // namespace authlib
