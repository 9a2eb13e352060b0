/*
 * Computes a file's digest twice, once with an external program and once with the project's own
 * hashing code, and expects the same lower-case hex text from both. The checks choose the block
 * cores, call ours_on, and compare its text with what tool_on or another given function returns.
 * The choice of cores is shared state that outlasts each check, so tests that force one need the
 * fixture that puts the fastest back. The remaining functions make input files and find out
 * whether the programs are installed.
 */
#include "digest_oracle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <future>

#include "frame/io/file_hash.h"
#include "support/test_support.h"
#include "util/digest/digest.h"

namespace digest_oracle {

// Also the stem of a program name: tool_on adds "sum" to it, so "md5" must stay spelled as in
// md5sum.
const char* digest_name(digest d)
{
    switch (d) {
    case digest::md5: return "md5";
    case digest::sha1: return "sha1";
    case digest::sha256: return "sha256";
    case digest::crc32: return "crc32";
    }
    return "?";
}

// Writes the high half of each byte first, so 0xA7 becomes "a7", as the tools print it.
std::string hex(const uint8_t* p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

std::string tool_on(digest d, const std::string& path)
{
    // Python reads pieces of 16 MiB and carries the CRC from one to the next, so a long file never
    // has to fit in memory. The %08x keeps leading zeros.
    const vok_test::process_result r =
        d == digest::crc32
            ? vok_test::run_process("python3", {"-c",
                                                "import sys,zlib\n"
                                                "c=0\n"
                                                "with open(sys.argv[1],'rb') as f:\n"
                                                "    for b in iter(lambda: f.read(1<<24), b''): c=zlib.crc32(b,c)\n"
                                                "print('%08x' % c)",
                                                path})
            : vok_test::run_process(std::string(digest_name(d)) + "sum", {path});
    // The sum tools print the digest, then blanks and the file name, so the text is cut at the
    // first blank or newline. A failure text differs from the plain "failed" of ours_on, so two
    // failures do not count as a match.
    return r.status == 0 ? r.out.substr(0, r.out.find_first_of(" \n")) : "failed: " + r.err;
}

namespace {

std::string ours_on_empty(digest d)
{
    uint8_t out[32];
    switch (d) {
    case digest::md5: {
        authlib::MD5_CTX m;
        authlib::md5_init(&m);
        authlib::md5_final(out, &m);
        return hex(out, 16);
    }
    case digest::sha1: {
        authlib::SHA1_CTX s;
        authlib::sha1_init(&s);
        authlib::sha1_final(out, &s);
        return hex(out, 20);
    }
    case digest::sha256: {
        authlib::SHA256_CTX s;
        s.clear();
        authlib::sha256_final(&s, out);
        return hex(out, 32);
    }
    // The CRC-32 of no bytes is zero.
    case digest::crc32: return "00000000";
    }
    return "failed";
}

}  // namespace

std::string ours_on(digest d, const std::string& path, bool empty)
{
    if (empty) return ours_on_empty(d);
    uint8_t out[32] = {};
    switch (d) {
    case digest::md5: return hash_file_md5(path, out, false) ? hex(out, 16) : "failed";
    case digest::sha1: return hash_file_sha1(path, out, false) ? hex(out, 20) : "failed";
    case digest::sha256: return hash_file_sha256(path.c_str(), out) ? hex(out, 32) : "failed";
    case digest::crc32: {
        uint32_t crc = 0;
        // Stays "failed" unless the hash succeeds; eight digits and the terminator fit in the 16
        // bytes.
        char text[16] = "failed";
        if (hash_file_crc32(path.c_str(), crc, false)) std::snprintf(text, sizeof text, "%08x", crc);
        return text;
    }
    }
    return "failed";
}

const char* cores_name(authlib::digest_cores cores)
{
    return cores == authlib::digest_cores::portable ? "portable" : "fastest";
}

namespace {

void expect_ours_match(digest d, authlib::digest_cores cores, const std::string& path, bool empty,
                       const std::string& want)
{
    SCOPED_TRACE(std::string(cores_name(cores)) + " cores");
    authlib::use_digest_cores(cores);
    EXPECT_EQ(ours_on(d, path, empty), want);
}

}  // namespace

void expect_cores_match_tool(digest d, authlib::digest_cores cores, const std::string& path, bool empty,
                             tool_digest tool_of)
{
    SCOPED_TRACE(digest_name(d));
    // On a long file the tool and our cores each take about as long: the
    // tool reads it while the cores do.
    auto tool = std::async(std::launch::async, [d, &path, tool_of] { return tool_of(d, path); });
    SCOPED_TRACE(std::string(cores_name(cores)) + " cores");
    authlib::use_digest_cores(cores);
    const std::string ours = ours_on(d, path, empty);
    EXPECT_EQ(ours, tool.get());
}

void expect_both_cores_match_tool(digest d, const std::string& path, bool empty)
{
    SCOPED_TRACE(digest_name(d));
    // The tool runs once and its answer serves both cores.
    const std::string want = tool_on(d, path);
    for (auto cores : {authlib::digest_cores::fastest, authlib::digest_cores::portable})
        expect_ours_match(d, cores, path, empty, want);
}

std::string pattern(uint64_t n)
{
    std::string s(n, '\0');
    // The xorshift state must not start at zero, as it would then stay zero. The fixed seed gives
    // the same bytes on each run.
    uint32_t x = 0x9E3779B9u;
    for (uint64_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

bool make_sparse(const std::string& path, uint64_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return false;
    const std::string head = pattern(100), tail = "the last bytes";
    // The head takes 100 bytes and the tail 14, so size must be at least 114 for them not to
    // overlap. Below 14 the unsigned subtraction would wrap.
    bool ok = ::ftruncate(fd, off_t(size)) == 0 && ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
              ::pwrite(fd, tail.data(), tail.size(), off_t(size - tail.size())) == ssize_t(tail.size());
    // close stands first in the condition so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool have_tools()
{
    for (const char* t : {"md5sum", "sha1sum", "sha256sum", "python3"})
        if (!vok_test::have_program(t)) return false;
    return true;
}

}  // namespace digest_oracle
