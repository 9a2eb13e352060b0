#pragma once
// Whole-file digests of ours against the system's own tools (md5sum, sha1sum,
// sha256sum, Python's zlib for CRC-32), on both block cores; shared by
// test_frame and by test_long_digests, which runs them past 2^32 bytes.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "util/digest/digest_cores.h"

namespace digest_oracle {

enum class digest { md5, sha1, sha256, crc32 };
inline constexpr digest every_digest[] = {digest::md5, digest::sha1, digest::sha256, digest::crc32};

const char* digest_name(digest d);

std::string hex(const uint8_t* p, size_t n);

// The system tool's digest of the file in lower-case hex, or "failed: " and why.
std::string tool_on(digest d, const std::string& path);

// Ours through the whole-file form with the cores in use, in the tool's form,
// or "failed" (the whole-file forms refuse an empty file; empty takes the
// digest of no bytes through the contexts instead).
std::string ours_on(digest d, const std::string& path, bool empty);

// Checks ours on the given cores, or on both, against the tool's digest of
// the file (from `tool`, tool_on by default, run while our cores read).
using tool_digest = std::string (*)(digest, const std::string&);
void expect_cores_match_tool(digest d, authlib::digest_cores cores, const std::string& path, bool empty,
                             tool_digest tool = tool_on);
void expect_both_cores_match_tool(digest d, const std::string& path, bool empty);

const char* cores_name(authlib::digest_cores cores);

// Bytes that differ from block to block, so that a block fed twice or
// skipped changes the digest.
std::string pattern(uint64_t n);

// A file of `size` bytes: data at both ends and a hole between them.
bool make_sparse(const std::string& path, uint64_t size);

bool have_tools();

// Puts the fastest cores back after a test that forced others.
class CoresRestored : public ::testing::Test {
protected:
    void TearDown() override { authlib::use_digest_cores(authlib::digest_cores::fastest); }
};

}  // namespace digest_oracle
