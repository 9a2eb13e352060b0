/*
 * Computes SHA-1, MD5, SHA-256, CRC-32 and Adler-32 over a file's whole content. Each computing
 * function prepares a context on its stack and gives read_chunks a callback that updates it piece
 * by piece. The result is taken from the context only after read_chunks confirms that all bytes
 * went in. The other overloads convert the path and forward to these.
 */
#include "frame/io/file_hash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "util/digest/checksum.h"
#include "util/digest/digest.h"
#include "util/text/uni.h"

namespace {

// Bytes per read: copied into a buffer that stays in the processor's cache
// for the digest, which reads the system's cached pages faster than a mapping
// of them, whose every page costs a fault.
constexpr uint64_t k_chunk = 1ull << 20;

// Feeds every byte of the file to feed, one chunk at a time; false when the
// file cannot be opened, is empty, or is not read to its end.
template <class Feed>
bool read_chunks(const std::wstring& path, bool progress, bool report_open, Feed feed)
{
    if (path.empty()) return false;
    uni::fileio f;
    if (!f.open(path, false, false, false)) {
        if (report_open) std::fprintf(stderr, "prob opening file %s, aborting\n", uni::to_utf8(path).c_str());
        return false;
    }
    const uint64_t size = f.cached_size();
    if (size == 0) return false;
    // A file smaller than a chunk gets a buffer of just its size; no request below exceeds either
    // bound.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(size, k_chunk)));
    uint64_t offset = 0;
    bool ok = true;
    while (offset < size) {
        // A file of 2.5 MiB is asked for as 1, 1 and 0.5 MiB. read_at lowers got to what it
        // delivered, so a short read only moves offset less far.
        uint64_t got = std::min<uint64_t>(k_chunk, size - offset);
        const uint8_t* bytes = f.read_at(buffer.data(), got, offset) ? buffer.data() : nullptr;
        // When the file has shrunk since it was opened, read_at can succeed with got at 0. That
        // must count as failure, or offset would stop advancing short of size.
        const bool fed = bytes && got != 0 && feed(bytes, static_cast<uint32_t>(got));
        if (!fed) {
            ok = false;
            break;
        }
        offset += got;
        if (progress) {
            const double p = static_cast<double>(offset) / static_cast<double>(size);
            // Above 99 percent the line already shows 100.00: p = 0.995 does, p = 0.5 gives 50.00.
            show_status("percent done %4.2f", p <= 0.99 ? p * 100.0 : 100.0);
        }
    }
    // Reached after a failed chunk too, since the loop breaks instead of returning, so no stale
    // percentage stays behind.
    if (progress) clear_status_line();
    f.close();
    return ok;
}

}  // namespace

bool hash_file_sha1(const std::wstring& path, uint8_t digest[20], bool progress)
{
    authlib::SHA1_CTX ctx;
    if (!authlib::sha1_init(&ctx)) return false;
    if (!read_chunks(path, progress, false,
                     [&](const uint8_t* p, uint32_t n) { return authlib::sha1_update(&ctx, p, n); }))
        return false;
    return authlib::sha1_final(digest, &ctx);
}

bool hash_file_sha1(const std::string& path, uint8_t digest[20], bool progress)
{
    return hash_file_sha1(uni::to_wide(path), digest, progress);
}

bool hash_file_md5(const std::wstring& path, uint8_t digest[16], bool progress)
{
    authlib::MD5_CTX ctx;
    if (!authlib::md5_init(&ctx)) return false;
    if (!read_chunks(path, progress, false,
                     [&](const uint8_t* p, uint32_t n) { return authlib::md5_update(&ctx, p, n); }))
        return false;
    return authlib::md5_final(digest, &ctx);
}

bool hash_file_md5(const std::string& path, uint8_t digest[16], bool progress)
{
    return hash_file_md5(uni::to_wide(path), digest, progress);
}

bool hash_file_crc32(const std::wstring& path, uint32_t& crc, bool progress)
{
    crc = 0;
    authlib::CRC32_CTX ctx;
    if (!authlib::crc32_build_table(&ctx)) return false;
    if (!read_chunks(path, progress, false, [&](const uint8_t* p, uint32_t n) {
            // The cast cannot overflow: n is at most k_chunk, 1 MiB.
            return authlib::crc32_update(&ctx, p, static_cast<int32_t>(n));
        }))
        return false;
    crc = ctx.crc;
    return true;
}

bool hash_file_crc32(const char* path, uint32_t& crc, bool progress)
{
    // Handled before the std::string is built, which must not be given null; crc is zeroed here
    // because the wide overload that does so is not reached.
    if (!path) {
        crc = 0;
        return false;
    }
    return hash_file_crc32(uni::to_wide(std::string(path)), crc, progress);
}

bool hash_file_adler32(const std::wstring& path, uint32_t& adler, bool progress)
{
    authlib::ADLER32_CTX ctx;
    if (!authlib::adler32_init(&ctx)) return false;
    if (!read_chunks(path, progress, false, [&](const uint8_t* p, uint32_t n) {
            return authlib::adler32_update(&ctx, p, static_cast<int32_t>(n));
        }))
        return false;
    adler = ctx.value;
    return true;
}

bool hash_file_adler32(const char* path, uint32_t& adler)
{
    return path && hash_file_adler32(uni::to_wide(std::string(path)), adler, false);
}

bool hash_file_sha256(const char* path, uint8_t digest[32])
{
    if (!path) return false;
    authlib::SHA256_CTX ctx;
    ctx.clear();
    // The digest is finished here and copied on success, so a failing sha256_final cannot disturb
    // the caller's array.
    uint8_t out[32];
    // Passing true for report_open makes a failed open print its message; an empty file or a
    // failed read still returns false silently.
    if (!read_chunks(uni::to_wide(std::string(path)), false, true,
                     [&](const uint8_t* p, uint32_t n) { return authlib::sha256_update(&ctx, p, n); }) ||
        !authlib::sha256_final(&ctx, out))
        return false;
    std::memcpy(digest, out, sizeof out);
    return true;
}
