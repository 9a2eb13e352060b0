// Whole-file digests on both block cores against the system's own tools, on
// lengths at the block edges, at the edges of the 16 MiB read piece and past
// 2^32 bytes (a sparse file), so that every length counter carries.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/io/file_hash.h"
#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/digest/digest_cores.h"

namespace {

// 16 MiB, or 16777216 bytes. The edge lengths below are built around it.
constexpr uint64_t piece = 16ull << 20;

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

// Holds the results of either side as text. A failure is stored as text too, so it spoils the
// comparison of its own digest and leaves the other three to be checked.
struct tool_digests {
    std::string md5, sha1, sha256, crc32;
};

// Keeps the digest and drops the file name that the sum tools print after it. On failure it
// returns the program's error output, which then appears in the test's message.
std::string first_word(const vok_test::process_result& r)
{
    return r.status == 0 ? r.out.substr(0, r.out.find_first_of(" \n")) : "failed: " + r.err;
}

tool_digests tools_on(const std::string& path)
{
    tool_digests t;
    t.md5 = first_word(vok_test::run_process("md5sum", {path}));
    t.sha1 = first_word(vok_test::run_process("sha1sum", {path}));
    t.sha256 = first_word(vok_test::run_process("sha256sum", {path}));
    // The CRC is carried from piece to piece, and %08x pads it to eight digits like the text in
    // ours_on.
    t.crc32 = first_word(vok_test::run_process(
        "python3", {"-c",
                    "import sys,zlib\n"
                    "c=0\n"
                    "with open(sys.argv[1],'rb') as f:\n"
                    "    for b in iter(lambda: f.read(1<<24), b''): c=zlib.crc32(b,c)\n"
                    "print('%08x' % c)",
                    path}));
    return t;
}

// The digests of an empty message through the contexts (the whole-file forms
// refuse an empty file).
tool_digests ours_on_empty()
{
    tool_digests t;
    // One buffer serves all three digests. hex copies the bytes into a string before the next
    // final call overwrites them, so the order of the pairs matters.
    uint8_t d[32];
    authlib::MD5_CTX m;
    authlib::md5_init(&m);
    authlib::md5_final(d, &m);
    t.md5 = hex(d, 16);
    authlib::SHA1_CTX s1;
    authlib::sha1_init(&s1);
    authlib::sha1_final(d, &s1);
    t.sha1 = hex(d, 20);
    authlib::SHA256_CTX s2;
    s2.clear();
    authlib::sha256_final(&s2, d);
    t.sha256 = hex(d, 32);
    t.crc32 = "00000000";
    return t;
}

// Each hash opens and reads the file by itself, with whichever cores are chosen at the time. A
// refusal gives "failed", which can equal neither a digest nor the "failed: " text of first_word.
tool_digests ours_on(const std::string& path)
{
    tool_digests t;
    uint8_t d[32] = {};
    t.md5 = hash_file_md5(path, d, false) ? hex(d, 16) : "failed";
    t.sha1 = hash_file_sha1(path, d, false) ? hex(d, 20) : "failed";
    t.sha256 = hash_file_sha256(path.c_str(), d) ? hex(d, 32) : "failed";
    uint32_t crc = 0;
    char text[16] = "failed";
    if (hash_file_crc32(path.c_str(), crc, false)) std::snprintf(text, sizeof text, "%08x", crc);
    t.crc32 = text;
    return t;
}

// Bytes that differ from block to block, so that a block fed twice or
// skipped changes the digest.
std::string pattern(uint64_t n)
{
    std::string s(n, '\0');
    // Any nonzero seed would do for xorshift, but zero would yield only zeros. Only the low byte
    // of each state is kept.
    uint32_t x = 0x9E3779B9u;
    for (uint64_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

// Data at both ends and a hole between them.
bool make_sparse(const std::string& path, uint64_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return false;
    const std::string head = pattern(100), tail = "the last bytes";
    // ftruncate sets the full length first, and the two writes then fill the ends; what lies
    // between reads as zeros. size must be at least 114 to keep the 100 bytes of head and the 14
    // of tail apart.
    bool ok = ::ftruncate(fd, off_t(size)) == 0 && ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
              ::pwrite(fd, tail.data(), tail.size(), off_t(size - tail.size())) == ssize_t(tail.size());
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// TearDown also runs after a failed assertion or a skip, so cores forced by one test do not carry
// over into the next.
class CoresRestored : public ::testing::Test {
protected:
    void TearDown() override { authlib::use_digest_cores(authlib::digest_cores::fastest); }
};

void expect_both_cores_match_tools(const std::string& path, bool empty)
{
    // The tools run once per file, before the loop, since their answer does not depend on our
    // cores.
    const tool_digests want = tools_on(path);
    for (auto cores : {authlib::digest_cores::fastest, authlib::digest_cores::portable}) {
        SCOPED_TRACE(cores == authlib::digest_cores::portable ? "portable cores" : "fastest cores");
        authlib::use_digest_cores(cores);
        const tool_digests got = empty ? ours_on_empty() : ours_on(path);
        EXPECT_EQ(got.md5, want.md5);
        EXPECT_EQ(got.sha1, want.sha1);
        EXPECT_EQ(got.sha256, want.sha256);
        EXPECT_EQ(got.crc32, want.crc32);
    }
}

// The tests skip when a program is not installed, as a failed run would otherwise look like a
// wrong digest.
bool have_tools()
{
    for (const char* t : {"md5sum", "sha1sum", "sha256sum", "python3"})
        if (!vok_test::have_program(t)) return false;
    return true;
}

TEST_F(CoresRestored, ThePortableCoresCanBeForcedAndTheFastOnesFollowTheProcessor)
{
    authlib::use_digest_cores(authlib::digest_cores::portable);
    EXPECT_FALSE(authlib::sha_cores_active());
    EXPECT_FALSE(authlib::crc32_core_active());
    authlib::use_digest_cores(authlib::digest_cores::fastest);
    // Compared with what the processor offers and not with true, so the test also holds on a
    // machine without these instructions.
    EXPECT_EQ(authlib::sha_cores_active(), authlib::sha_cores_available());
    EXPECT_EQ(authlib::crc32_core_active(), authlib::crc32_core_available());
    if (!authlib::sha_cores_available()) std::printf("this processor has no SHA instructions: portable cores only\n");
}

TEST_F(CoresRestored, LengthsAtBlockAndPieceEdgesEqualTheSystemTools)
{
    if (!have_tools()) GTEST_SKIP() << "md5sum, sha1sum, sha256sum or python3 missing";
    vok_test::temp_dir dir;
    const std::string all = pattern(piece + 1);
    // The padding of these hashes needs one byte and an eight-byte length: 55 bytes fill a block
    // of 64 exactly, and 56 spill into a second. The lengths 63 to 65 straddle the block itself,
    // and the last three the read piece. Each file is a prefix of one pattern, and length 0 goes
    // through the contexts.
    for (uint64_t n : std::vector<uint64_t>{0, 1, 55, 56, 63, 64, 65, piece - 1, piece, piece + 1}) {
        SCOPED_TRACE("length " + std::to_string(n));
        const std::string path = dir.write("data" + std::to_string(n), all.substr(0, n));
        expect_both_cores_match_tools(path, n == 0);
    }
}

// Every digest keeps its length in more than 32 bits: 2^32 + 1 bytes carry
// SHA-1's byte count and MD5's and SHA-256's bit counts.
TEST_F(CoresRestored, SparseFileOfTwoToTheThirtyTwoPlusOneBytesEqualsTheSystemTools)
{
    if (!have_tools()) GTEST_SKIP() << "md5sum, sha1sum, sha256sum or python3 missing";
    vok_test::temp_dir dir;
    const std::string path = dir.file("sparse.bin");
    // Creates 4294967297 bytes, which is 2^35 + 8 bits. The hole takes little disk space where the
    // file system supports it, though both sides still read the whole length.
    ASSERT_TRUE(make_sparse(path, (1ull << 32) + 1));
    expect_both_cores_match_tools(path, false);
}

}  // namespace
