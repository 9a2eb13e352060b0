// Every digest keeps its length in more than 32 bits: 2^32 + 1 bytes carry
// SHA-1's byte count and MD5's and SHA-256's bit counts. This program links
// the digest cores optimized and uninstrumented (see tests/CMakeLists.txt),
// so that a 4 GiB pass costs seconds; test_frame feeds the same file, cut
// short, through the instrumented cores. One test per digest and cores keeps
// each to about half a minute on a busy machine; the file and the system
// tool's digest of it are kept in the build tree, so that the tool reads it
// once for both cores' tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "digest_oracle.h"
#include "support/test_support.h"

namespace {

using namespace digest_oracle;

// The tool's digest of the file, kept by the file's size, the bytes at its
// ends (between them it is a hole) and the tool's own file.
std::string kept_tool_digest(digest d, const std::string& path)
{
    namespace fs = std::filesystem;
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return tool_on(d, path);
    }
    uint64_t key = 14695981039346656037ull;
    std::string ends(1 << 16, '\0');
    for (const off_t at : {off_t(0), std::max(off_t(0), off_t(st.st_size) - off_t(ends.size()))}) {
        const ssize_t n = ::pread(fd, ends.data(), ends.size(), at);
        for (ssize_t i = 0; i < n; ++i) key = (key ^ uint8_t(ends[size_t(i)])) * 1099511628211ull;
    }
    ::close(fd);
    const char* tool = d == digest::crc32 ? "/usr/bin/python3" : nullptr;
    const std::string tool_name = tool ? tool : "/usr/bin/" + std::string(digest_name(d)) + "sum";
    struct stat tool_st {};
    if (::stat(tool_name.c_str(), &tool_st) != 0) return tool_on(d, path);
    char name[160];
    std::snprintf(name, sizeof name, "%s-%llu-%016llx-%lld-%lld", digest_name(d), (unsigned long long)st.st_size,
                  (unsigned long long)key, (long long)tool_st.st_size, (long long)tool_st.st_mtime);
    const fs::path folder = fs::path(vok_test::reader_cache_dir()) / "long_digests";
    const fs::path kept = folder / name;
    std::error_code ec;
    if (fs::exists(kept, ec)) return vok_test::read_file(kept.string());
    const std::string want = tool_on(d, path);
    if (want.rfind("failed", 0) == 0) return want;
    fs::create_directories(folder, ec);
    // The other cores' test may write it at the same time: aside, then renamed.
    const std::string aside = kept.string() + "." + std::to_string(::getpid());
    if (FILE* f = std::fopen(aside.c_str(), "wb")) {
        const bool written = std::fwrite(want.data(), 1, want.size(), f) == want.size();
        if (std::fclose(f) == 0 && written) fs::rename(aside, kept, ec);
        fs::remove(aside, ec);
    }
    return want;
}

// The one file of that size every test reads, kept in the build tree: a new
// sparse file costs the system a zeroed page for every 4 KiB of its hole on
// the first read (seconds of processor time here), while the pages of this
// one, read once, stay in the system's cache for the other tests and tools.
std::string shared_sparse_file(uint64_t size)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(vok_test::reader_cache_dir()) / "long_digests";
    const fs::path file = folder / ("sparse-" + std::to_string(size) + ".bin");
    std::error_code ec;
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == size && !ec) return file.string();
    fs::create_directories(folder, ec);
    // The other tests may make it at the same time: made aside, then renamed.
    const std::string aside = file.string() + "." + std::to_string(::getpid());
    const bool made = make_sparse(aside, size);
    if (made) fs::rename(aside, file, ec);
    if (!made || ec) {
        fs::remove(aside, ec);
        return "";
    }
    return file.string();
}

class SparseFileOfTwoToTheThirtyTwoPlusOneBytes
    : public CoresRestored,
      public ::testing::WithParamInterface<std::tuple<authlib::digest_cores, digest>> {};

TEST_P(SparseFileOfTwoToTheThirtyTwoPlusOneBytes, EqualsTheSystemTool)
{
    if (!have_tools()) VOK_SKIP() << "md5sum, sha1sum, sha256sum or python3 missing";
    const std::string path = shared_sparse_file((1ull << 32) + 1);
    ASSERT_NE(path, "");
    expect_cores_match_tool(std::get<1>(GetParam()), std::get<0>(GetParam()), path, false, kept_tool_digest);
}

// Cores first: a digest's two tests start apart, so that the second finds
// the tool's digest the first kept.
INSTANTIATE_TEST_SUITE_P(
    Digests, SparseFileOfTwoToTheThirtyTwoPlusOneBytes,
    ::testing::Combine(::testing::Values(authlib::digest_cores::fastest, authlib::digest_cores::portable),
                       ::testing::ValuesIn(every_digest)),
    [](const ::testing::TestParamInfo<std::tuple<authlib::digest_cores, digest>>& info) {
        return std::string(digest_name(std::get<1>(info.param))) + "_" + cores_name(std::get<0>(info.param));
    });

}  // namespace
