#pragma once
// The block cores under the digests and CRC-32: the processor's SHA and
// carry-less multiply instructions where it has them (asked at run time, so
// one build runs on every x86-64), the portable C++ cores everywhere else.
// Both give the same results; the portable ones can be forced, so that the
// two can be compared on one machine.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define VOK_DIGEST_X86 1
#else
#define VOK_DIGEST_X86 0
#endif

namespace authlib {

extern const uint32_t sha256_round_constants[64];

enum class digest_cores {
    fastest,   // the processor's instructions where it has them
    portable,  // plain C++ only
};

// Chooses the cores for the whole process from now on.
void use_digest_cores(digest_cores which);

// What this processor offers, whatever use_digest_cores chose.
bool sha_cores_available();     // SHA-1 and SHA-256 instructions (with SSSE3, SSE4.1)
bool crc32_core_available();    // carry-less multiply (with SSSE3, SSE4.1)

// True when the cores in use are the processor's.
bool sha_cores_active();
bool crc32_core_active();

#if VOK_DIGEST_X86
// `blocks` whole 64-byte blocks through the instruction cores; callers check
// the *_active tests first.
void sha1_blocks_fast(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256_blocks_fast(uint32_t state[8], const uint8_t* data, size_t blocks);
// The CRC register (not inverted) after `length` bytes; lengths below 64
// bytes are worth no folding and are left to the table.
uint32_t crc32_register_fast(uint32_t reg, const uint8_t* data, size_t length, const uint32_t table[256]);
#endif

}  // namespace authlib
