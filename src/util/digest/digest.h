#pragma once
// Incremental MD5 (RFC 1321), SHA-1 and SHA-256 (FIPS 180-4).
//
// Calling conventions differ between the families on purpose and callers rely
// on them: the MD5 and SHA-1 final steps take the digest first, SHA-256 takes
// the context first; only md5_final leaves its context ready for a new message.
//
// A context that was never started (md5_init / sha1_init / SHA256_CTX::clear)
// refuses every update and final step, so a forgotten start can not produce a
// digest of garbage state.
#include <cstdint>
#include <vector>

namespace authlib {

struct MD5_CTX {
    uint32_t state[4] = {0, 0, 0, 0};
    uint32_t count[2] = {0, 0};  // message length in bits, low word first
    uint8_t buffer[64] = {};
    bool started = false;
};

struct SHA1_CTX {
    uint32_t count_low = 0;  // message length in bytes, as one 64-bit number
    uint32_t count_high = 0;
    uint32_t state[5] = {0, 0, 0, 0, 0};
    uint8_t buffer[64] = {};
    bool started = false;
};

class SHA256_CTX {
public:
    SHA256_CTX();
    ~SHA256_CTX();
    SHA256_CTX(const SHA256_CTX& other);
    SHA256_CTX& operator=(const SHA256_CTX& other);

    // Starts a message. When the constant table can not be allocated the
    // context stays unusable and refuses to hash.
    void clear();

    uint8_t block[64] = {};
    uint32_t fill = 0;
    uint32_t bits_low = 0;  // bits of the blocks already compressed
    uint32_t bits_high = 0;
    uint32_t state[8] = {};
    std::vector<uint32_t> k_table;
    const uint32_t* k = nullptr;  // null until clear() succeeded
};

// MD5
void md5_init_state(MD5_CTX* ctx);
bool md5_init(MD5_CTX* ctx);
bool md5_update(MD5_CTX* ctx, const uint8_t* data, uint32_t length);
bool md5_final(uint8_t digest[16], MD5_CTX* ctx);
bool md5_buffer(const uint8_t* data, uint32_t length, uint8_t digest[16]);
void md5_transform(uint32_t state[4], const uint8_t block[64]);

// SHA-1
bool sha1_init(SHA1_CTX* ctx);
bool sha1_update(SHA1_CTX* ctx, const uint8_t* data, uint32_t length);
bool sha1_final(uint8_t digest[20], SHA1_CTX* ctx);
bool sha1_buffer(const uint8_t* data, uint32_t length, uint8_t digest[20]);
void sha1_transform(SHA1_CTX* ctx, const uint8_t block[64]);

// SHA-256
void sha256_reset(SHA256_CTX* ctx);
bool sha256_update(SHA256_CTX* ctx, const uint8_t* data, uint32_t length);
bool sha256_final(SHA256_CTX* ctx, uint8_t digest[32]);
bool sha256_buffer(const uint8_t* data, uint32_t length, uint8_t digest[32]);
void sha256_transform(SHA256_CTX* ctx, const uint8_t block[64]);

}  // namespace authlib
