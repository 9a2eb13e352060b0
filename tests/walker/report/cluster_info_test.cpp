// The bracketed attribute text of an entry.
#include "walker/report/cluster_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "report_fixture.h"

namespace {

using namespace rowfx;

// The "<" is already in the stream when the formatter runs, so each expected text shows what gets
// appended after existing output, with no separator before the first group.
std::string info(const MFT_metadata& m, bool skip_runs, bool digests, const std::string& sep = "; ")
{
    std::ostringstream out;
    out << "<";
    format_cluster_info(m, out, sep, skip_runs, digests);
    return out.str();
}

std::string repeat(const std::string& piece, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i) s += piece;
    return s;
}

}  // namespace

TEST(ClusterInfo, NonResidentDataRunsAndRecordNumbers)
{
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x80, 2, u"empty", {});
    // Run header 0x11 means one length byte and one offset byte: 4 clusters starting at 0x2a,
    // printed as "0x00002a/4". The zero-length "empty" stream added above must leave no group.
    rec.non_resident(0x80, 1, u"", {0x11, 0x04, 0x2a}, 0, 3, 0x4000, 0x1000);
    MFT_metadata m = decode(rec, 0x1c);
    EXPECT_EQ(info(m, false, false),
              "<[unnamed data : sz: 0x1000 : start cluster/count: 0x00002a/4]; [logfile_seqnum: 0x001234]; "
              "[security_id: 0x0101]");
    EXPECT_EQ(info(m, true, false), "<[unnamed data : sz: 0x1000]; [logfile_seqnum: 0x001234]; [security_id: 0x0101]");
    EXPECT_EQ(info(m, true, false, " | "),
              "<[unnamed data : sz: 0x1000] | [logfile_seqnum: 0x001234] | [security_id: 0x0101]");
}

TEST(ClusterInfo, SparseRunsNamesDigestsAndUsn)
{
    recb::record rec(0x1c);
    std::vector<uint8_t> si = si_bytes();
    recb::put64(si, 64, 0x12345678);
    rec.resident(0x10, 0, u"", si);
    // Two clusters at 0x100, then two sparse ones.
    rec.non_resident(0x80, 1, u"", {0x21, 0x02, 0x00, 0x01, 0x01, 0x02}, 0, 3, 0x4000, 0x3000);
    rec.resident(0x80, 3, u"notes", {'a', 'b', 'c'});
    MFT_metadata m = decode(rec, 0x1c);
    // Bytes 8 to 15 of a FILE record header hold the log sequence number; once they are zero, the
    // logfile_seqnum group drops out.
    std::memset(m.header + 8, 0, 8);
    m.md5_digest[15] = 0xff;
    // An all-zero SHA-1 must not be printed, while the MD5 above, with just its last byte set,
    // still appears in full.
    m.sha1_digest.assign(20, 0);
    m.sha256_digest.assign(32, 1);
    EXPECT_EQ(info(m, false, true),
              "<[unnamed data : sz: 0x3000 : start cluster/count: 0x000100/2 : 0x000000/2 [sparse] : "
              "md5_hash: 000000000000000000000000000000ff : sha256_hash " + repeat("01", 32) +
                  "]; [notes : ads : sz: 0x0003]; [usnjrnl_indx: 0x12345678]; [security_id: 0x0101]");
}

TEST(ClusterInfo, NothingToSay)
{
    MFT_metadata m;
    EXPECT_EQ(info(m, false, true), "<");
}
