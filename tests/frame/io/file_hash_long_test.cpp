// Every digest keeps its length in more than 32 bits: 2^32 + 1 bytes carry
// SHA-1's byte count and MD5's and SHA-256's bit counts. This program links
// the digest cores optimized and uninstrumented (see tests/CMakeLists.txt),
// so that a 4 GiB pass costs seconds; test_frame feeds the same file, cut
// short, through the instrumented cores. One test per digest and cores keeps
// each to about half a minute on a busy machine.
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "digest_oracle.h"
#include "support/test_support.h"

namespace {

using namespace digest_oracle;

class SparseFileOfTwoToTheThirtyTwoPlusOneBytes
    : public CoresRestored,
      public ::testing::WithParamInterface<std::tuple<digest, authlib::digest_cores>> {};

TEST_P(SparseFileOfTwoToTheThirtyTwoPlusOneBytes, EqualsTheSystemTool)
{
    if (!have_tools()) VOK_SKIP() << "md5sum, sha1sum, sha256sum or python3 missing";
    vok_test::temp_dir dir;
    const std::string path = dir.file("sparse.bin");
    ASSERT_TRUE(make_sparse(path, (1ull << 32) + 1));
    expect_cores_match_tool(std::get<0>(GetParam()), std::get<1>(GetParam()), path, false);
}

INSTANTIATE_TEST_SUITE_P(
    Digests, SparseFileOfTwoToTheThirtyTwoPlusOneBytes,
    ::testing::Combine(::testing::ValuesIn(every_digest),
                       ::testing::Values(authlib::digest_cores::fastest, authlib::digest_cores::portable)),
    [](const ::testing::TestParamInfo<std::tuple<digest, authlib::digest_cores>>& info) {
        return std::string(digest_name(std::get<0>(info.param))) + "_" + cores_name(std::get<1>(info.param));
    });

}  // namespace
