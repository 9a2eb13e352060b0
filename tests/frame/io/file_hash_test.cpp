/*
 * Hashes temporary files through the hash_file functions and compares the results with the
 * system's own digest tools or with fixed values. The first tests call the functions directly and
 * cover ordinary, empty and missing files and the progress output. The later ones run on the
 * CoresRestored fixture, because they switch which block cores the digests use. Where a tool is
 * missing, a direct test leaves out that comparison, while the length and sparse file tests skip.
 */
#include "frame/io/file_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digest_oracle.h"
#include "frame/console/std_capture.h"
#include "support/test_support.h"
#include "util/digest/digest_cores.h"

namespace {

using namespace digest_oracle;

// Everything written to standard error while f runs.
template <class F>
std::string capture_stderr(F f)
{
    // Text already buffered goes to the real standard error first, so that it isn't counted as f's
    // output.
    std::fflush(stderr);
    char name[] = "/tmp/vok-stderr-XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(2);
    dup2(fd, 2);
    f();
    // Flushed while descriptor 2 is still the temporary file; anything left in the buffer would
    // otherwise miss the returned text.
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
    // The shift breaks the 256-byte cycle of the product's low byte: byte 0 is 0x00, byte 256 is
    // 0x02.
    for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    const std::string f = dir.write("data.bin", bytes);
    uint8_t sha1[20], md5[16], sha256[32];
    ASSERT_TRUE(hash_file_sha1(f, sha1, false));
    ASSERT_TRUE(hash_file_md5(f, md5, false));
    ASSERT_TRUE(hash_file_sha256(f.c_str(), sha256));
    // Finding sha1sum stands for md5sum and sha256sum as well, since coreutils brings the three
    // together.
    if (vok_test::comparison_tool("sha1sum")) {
        EXPECT_EQ(hex(sha1, 20), tool_on(digest::sha1, f));
        EXPECT_EQ(hex(md5, 16), tool_on(digest::md5, f));
        EXPECT_EQ(hex(sha256, 32), tool_on(digest::sha256, f));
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
    // Worked by hand: the low half is 1+97+98+99 = 295 = 0x127, the high half the running sums
    // 98+196+295 = 589 = 0x24D.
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
    // The three digests share this buffer, so the surviving 1 shows that none of them wrote its
    // first byte on failure. The checksums differ: crc is zeroed, adler keeps its 7.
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
    // With 16 MiB pieces, the first ends at 16/20 = 80.00 percent and the remaining 4 MiB at
    // 100.00.
    const std::string f = dir.write("big.bin", std::string(20u << 20, 'x'));
    uint8_t md5[16];
    // Progress is drawn for a terminal only.
    vok_test::fd_capture cap(stderr, vok_test::onto_terminal);
    if (!cap.ok()) VOK_SKIP() << cap.why();
    EXPECT_TRUE(hash_file_md5(f, md5, true));
    const std::string err = cap.text();
    const size_t at80 = err.find("percent done 80.00");
    const size_t at100 = err.find("percent done 100.00");
    EXPECT_NE(at80, std::string::npos) << err;
    EXPECT_NE(at100, std::string::npos) << err;
    EXPECT_LT(at80, at100);
    if (vok_test::comparison_tool("md5sum")) {
        EXPECT_EQ(hex(md5, 16), tool_on(digest::md5, f));
    }
}

// Whole-file digests on both block cores against the system's own tools, on
// lengths at the block edges and at the edges of a 16 MiB piece; the lengths
// past 2^32 bytes are test_long_digests'.
constexpr uint64_t piece = 16ull << 20;

TEST_F(CoresRestored, ThePortableCoresCanBeForcedAndTheFastOnesFollowTheProcessor)
{
    authlib::use_digest_cores(authlib::digest_cores::portable);
    EXPECT_FALSE(authlib::sha_cores_active());
    EXPECT_FALSE(authlib::crc32_core_active());
    authlib::use_digest_cores(authlib::digest_cores::fastest);
    // Compared with what the processor offers, not with true, so the test also holds where there
    // are no SHA instructions.
    EXPECT_EQ(authlib::sha_cores_active(), authlib::sha_cores_available());
    EXPECT_EQ(authlib::crc32_core_active(), authlib::crc32_core_available());
    if (!authlib::sha_cores_available()) std::printf("this processor has no SHA instructions: portable cores only\n");
}

TEST_F(CoresRestored, LengthsAtBlockAndPieceEdgesEqualTheSystemTools)
{
    if (!have_tools()) VOK_SKIP() << "md5sum, sha1sum, sha256sum or python3 missing";
    vok_test::temp_dir dir;
    const std::string all = pattern(piece + 1);
    // With the 0x80 byte and the 8-byte length, 55 bytes fill one 64-byte block exactly (55+1+8);
    // 56 need a second.
    for (uint64_t n : std::vector<uint64_t>{0, 1, 55, 56, 63, 64, 65, piece - 1, piece, piece + 1}) {
        SCOPED_TRACE("length " + std::to_string(n));
        const std::string path = dir.write("data" + std::to_string(n), all.substr(0, n));
        // The last argument is true for length 0 alone, the length the hash_file functions refuse.
        for (digest d : every_digest) expect_both_cores_match_tool(d, path, n == 0);
    }
}

// The sparse file of test_long_digests, cut short: its data, hole and tail
// through the instrumented cores.
TEST_F(CoresRestored, SparseFileEqualsTheSystemTools)
{
    if (!have_tools()) VOK_SKIP() << "md5sum, sha1sum, sha256sum or python3 missing";
    vok_test::temp_dir dir;
    const std::string path = dir.file("sparse.bin");
    ASSERT_TRUE(make_sparse(path, piece + 1));
    for (digest d : every_digest) expect_both_cores_match_tool(d, path, false);
}

}  // namespace
