// The digests and CRC-32 on both block cores: the input is cut into pieces
// at the places its first bytes name, fed piece by piece to the processor's
// cores and to the portable ones, and to the one-shot forms; all must agree.
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/digest/checksum.h"
#include "util/digest/digest.h"
#include "util/digest/digest_cores.h"

#include "fuzz_check.h"

namespace {

struct sums {
    uint8_t md5[16] = {}, sha1[20] = {}, sha256[32] = {};
    uint32_t crc = 0;
    bool operator==(const sums& o) const {
        return std::memcmp(md5, o.md5, 16) == 0 && std::memcmp(sha1, o.sha1, 20) == 0 &&
               std::memcmp(sha256, o.sha256, 32) == 0 && crc == o.crc;
    }
};

sums in_pieces(const uint8_t* data, size_t size, const std::vector<size_t>& cuts) {
    sums s;
    authlib::MD5_CTX m;
    authlib::SHA1_CTX s1;
    authlib::SHA256_CTX s2;
    authlib::CRC32_CTX c;
    check(authlib::md5_init(&m) && authlib::sha1_init(&s1) && authlib::crc32_build_table(&c));
    s2.clear();
    size_t at = 0;
    for (size_t cut : cuts) {
        const size_t end = cut < at ? at : (cut > size ? size : cut);
        if (end > at) {
            const uint32_t n = uint32_t(end - at);
            check(authlib::md5_update(&m, data + at, n) && authlib::sha1_update(&s1, data + at, n) &&
                  authlib::sha256_update(&s2, data + at, n) && authlib::crc32_update(&c, data + at, int32_t(n)));
        }
        at = end;
    }
    if (size > at) {
        const uint32_t n = uint32_t(size - at);
        check(authlib::md5_update(&m, data + at, n) && authlib::sha1_update(&s1, data + at, n) &&
              authlib::sha256_update(&s2, data + at, n) && authlib::crc32_update(&c, data + at, int32_t(n)));
    }
    check(authlib::md5_final(s.md5, &m) && authlib::sha1_final(s.sha1, &s1) && authlib::sha256_final(&s2, s.sha256));
    s.crc = c.crc;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    // The first byte counts the cuts; each cut is two bytes.
    const size_t count = data[0] % 8;
    if (size < 1 + 2 * count) return 0;
    std::vector<size_t> cuts;
    for (size_t k = 0; k < count; ++k) cuts.push_back(size_t(data[1 + 2 * k]) | (size_t(data[2 + 2 * k]) << 8));
    const uint8_t* body = data + 1 + 2 * count;
    const size_t n = size - 1 - 2 * count;
    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint8_t> bytes(body, body + n);
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();

    authlib::use_digest_cores(authlib::digest_cores::fastest);
    const sums fast = in_pieces(p, n, cuts);
    authlib::use_digest_cores(authlib::digest_cores::portable);
    const sums portable = in_pieces(p, n, cuts);
    const sums whole = in_pieces(p, n, {});
    authlib::use_digest_cores(authlib::digest_cores::fastest);
    check(fast == portable);
    check(fast == whole);
    if (n > 0) {
        sums one;
        check(authlib::md5_buffer(p, uint32_t(n), one.md5) && authlib::sha1_buffer(p, uint32_t(n), one.sha1) &&
              authlib::sha256_buffer(p, uint32_t(n), one.sha256));
        one.crc = authlib::crc32_buffer(p, int32_t(n));
        check(one == fast);
    }
    return 0;
}
