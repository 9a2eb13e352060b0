#include "frame/io/file_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/digest/digest_cores.h"

namespace {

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

std::string tool_digest(const std::string& tool, const std::string& path)
{
    auto r = vok_test::run_process(tool, {path});
    return r.status == 0 ? r.out.substr(0, r.out.find(' ')) : std::string();
}

// Everything written to standard error while f runs.
template <class F>
std::string capture_stderr(F f)
{
    std::fflush(stderr);
    char name[] = "/tmp/vok-stderr-XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(2);
    dup2(fd, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string text = vok_test::read_file(name);
    unlink(name);
    return text;
}

TEST(HashFile, AgreesWithTheCoreutilsAndZlib)
{
    vok_test::temp_dir dir;
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    const std::string f = dir.write("data.bin", bytes);
    uint8_t sha1[20], md5[16], sha256[32];
    ASSERT_TRUE(hash_file_sha1(f, sha1, false));
    ASSERT_TRUE(hash_file_md5(f, md5, false));
    ASSERT_TRUE(hash_file_sha256(f.c_str(), sha256));
    if (vok_test::comparison_tool("sha1sum")) {
        EXPECT_EQ(hex(sha1, 20), tool_digest("sha1sum", f));
        EXPECT_EQ(hex(md5, 16), tool_digest("md5sum", f));
        EXPECT_EQ(hex(sha256, 32), tool_digest("sha256sum", f));
    }
    uint32_t crc = 0, adler = 0;
    ASSERT_TRUE(hash_file_crc32(f.c_str(), crc, false));
    ASSERT_TRUE(hash_file_adler32(f.c_str(), adler));
    if (vok_test::comparison_tool("python3")) {
        auto r = vok_test::run_process(
            "python3", {"-c", "import sys,zlib; d=open(sys.argv[1],'rb').read(); print(zlib.crc32(d), zlib.adler32(d))", f});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(crc) + " " + std::to_string(adler) + "\n");
    }
    const std::string abc = dir.write("abc", "abc");
    ASSERT_TRUE(hash_file_crc32(abc.c_str(), crc, false));
    EXPECT_EQ(crc, 0x352441C2u);
    ASSERT_TRUE(hash_file_adler32(abc.c_str(), adler));
    EXPECT_EQ(adler, 0x024D0127u);
}

TEST(HashFile, EmptyMissingAndNullPathsFail)
{
    vok_test::temp_dir dir;
    const std::string empty = dir.write("empty", "");
    uint8_t d[32] = {1};
    uint32_t crc = 7, adler = 7;
    EXPECT_FALSE(hash_file_sha1(empty, d, false));
    EXPECT_FALSE(hash_file_md5(empty, d, false));
    EXPECT_FALSE(hash_file_crc32(empty.c_str(), crc, false));
    EXPECT_EQ(crc, 0u);
    EXPECT_FALSE(hash_file_adler32(empty.c_str(), adler));
    EXPECT_EQ(adler, 7u);
    EXPECT_FALSE(hash_file_sha256(empty.c_str(), d));
    EXPECT_EQ(d[0], 1);
    EXPECT_FALSE(hash_file_sha1(std::string(), d, false));
    EXPECT_FALSE(hash_file_sha256(nullptr, d));
    const std::string missing = dir.file("missing");
    const std::string err = capture_stderr([&] { EXPECT_FALSE(hash_file_sha256(missing.c_str(), d)); });
    EXPECT_EQ(err, "prob opening file " + missing + ", aborting\n");
}

TEST(HashFile, TwentyMiBDigestWithProgressUpToHundredPercent)
{
    vok_test::temp_dir dir;
    const std::string f = dir.write("big.bin", std::string(20u << 20, 'x'));
    uint8_t md5[16];
    const std::string err = capture_stderr([&] { EXPECT_TRUE(hash_file_md5(f, md5, true)); });
    const size_t at80 = err.find("percent done 80.00");
    const size_t at100 = err.find("percent done 100.00");
    EXPECT_NE(at80, std::string::npos) << err;
    EXPECT_NE(at100, std::string::npos) << err;
    EXPECT_LT(at80, at100);
    if (vok_test::comparison_tool("md5sum")) {
        EXPECT_EQ(hex(md5, 16), tool_digest("md5sum", f));
    }
}

// Whole-file digests on both block cores against the system's own tools, on
// lengths at the block edges, at the edges of the 16 MiB read piece and past
// 2^32 bytes (a sparse file), so that every length counter carries.
constexpr uint64_t piece = 16ull << 20;

struct tool_digests {
    std::string md5, sha1, sha256, crc32;
};

std::string first_word(const vok_test::process_result& r)
{
    return r.status == 0 ? r.out.substr(0, r.out.find_first_of(" \n")) : "failed: " + r.err;
}

tool_digests tools_on(const std::string& path)
{
    tool_digests t;
    t.md5 = tool_digest("md5sum", path);
    t.sha1 = tool_digest("sha1sum", path);
    t.sha256 = tool_digest("sha256sum", path);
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
    bool ok = ::ftruncate(fd, off_t(size)) == 0 && ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
              ::pwrite(fd, tail.data(), tail.size(), off_t(size - tail.size())) == ssize_t(tail.size());
    ok = ::close(fd) == 0 && ok;
    return ok;
}

class CoresRestored : public ::testing::Test {
protected:
    void TearDown() override { authlib::use_digest_cores(authlib::digest_cores::fastest); }
};

void expect_both_cores_match_tools(const std::string& path, bool empty)
{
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
    EXPECT_EQ(authlib::sha_cores_active(), authlib::sha_cores_available());
    EXPECT_EQ(authlib::crc32_core_active(), authlib::crc32_core_available());
    if (!authlib::sha_cores_available()) std::printf("this processor has no SHA instructions: portable cores only\n");
}

TEST_F(CoresRestored, LengthsAtBlockAndPieceEdgesEqualTheSystemTools)
{
    if (!have_tools()) VOK_SKIP() << "md5sum, sha1sum, sha256sum or python3 missing";
    vok_test::temp_dir dir;
    const std::string all = pattern(piece + 1);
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
    if (!have_tools()) VOK_SKIP() << "md5sum, sha1sum, sha256sum or python3 missing";
    vok_test::temp_dir dir;
    const std::string path = dir.file("sparse.bin");
    ASSERT_TRUE(make_sparse(path, (1ull << 32) + 1));
    expect_both_cores_match_tools(path, false);
}

}  // namespace
