// Copies of $MFT records in free clusters, as a defragmenter or a move of the
// $MFT leaves them, carved by -include_unalloc_clusters: a copy whose sector
// does not end with its update sequence number is said and its row marked,
// as the $MFT's own records are; an older copy of a deleted $I/$R pair whose
// records the $MFT still holds gives one row of its own, its $I paired with
// its own $R, beside the $MFT's pair, never a cross of the two.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/flow/guard_e2e.h"
#include "support/test_support.h"

namespace {

using namespace guard_e2e;

const std::string sid = "S-1-5-21-7-1001";

uint64_t le(const std::string& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

// A made volume with one $I/$R pair in a SID folder, and where its records
// lie.
struct pair_volume {
    vok_test::temp_dir dir;
    std::string D = real(dir.path());
    std::string image = D + "/ev.img";
    std::string why;
    uint64_t i_record = 0, r_record = 0;
    uint64_t mft_offset = 0;
    uint64_t cluster = 0;

    pair_volume() {
        const std::string m = D + "/setup", folder = m + "/$Recycle.Bin/" + sid;
        const auto r = shell("set -e; truncate -s 16M " + sh_quoted(image) + "; mkntfs -F -Q -q " + sh_quoted(image) +
                             " 2>/dev/null; mkdir " + sh_quoted(m) + "; ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m) +
                             "; mkdir -p " + sh_quoted(folder) + "; printf '" +
                             printf_escaped(app_test::make_i_v2("C:\\Users\\x\\report.txt", 16)) + "' > " +
                             sh_quoted(folder + "/$IABC123.txt") + "; printf payload > " +
                             sh_quoted(folder + "/$RABC123.txt") + "; stat -c %i " + sh_quoted(folder + "/$IABC123.txt") +
                             " " + sh_quoted(folder + "/$RABC123.txt") + "; fusermount -u " + sh_quoted(m) + "; rmdir " +
                             sh_quoted(m));
        if (r.status != 0) {
            why = "the volume could not be made: " + r.err;
            return;
        }
        i_record = std::stoull(r.out);
        r_record = std::stoull(r.out.substr(r.out.find('\n') + 1));
        const std::string boot = vok_test::read_file(image).substr(0, 512);
        cluster = le(boot, 0x0B, 2) * le(boot, 0x0D, 1);
        mft_offset = le(boot, 0x30, 8) * cluster;
    }
    std::string record(uint64_t number) const { return vok_test::read_file(image).substr(mft_offset + number * 1024, 1024); }
    // Writes `bytes` at `offset` of the image.
    void plant(uint64_t offset, const std::string& bytes) const {
        std::string all = vok_test::read_file(image);
        all.replace(offset, bytes.size(), bytes);
        std::ofstream(image, std::ios::binary | std::ios::trunc).write(all.data(), std::streamsize(all.size()));
    }
    // A cluster $Bitmap calls free, from `from` on in steps of 64 (past the
    // files, the clusters of a fresh volume lie free).
    uint64_t free_cluster(uint64_t from) const {
        for (uint64_t c = from; c < from + 1024; c += 64) {
            const auto s = vok_test::run_process("blkstat", {image, std::to_string(c)});
            if (s.out.find("Not Allocated") != std::string::npos) return c;
        }
        return 0;
    }
};

std::string with_sequence(std::string record, uint16_t sequence) {
    record[16] = char(sequence & 0xFF);
    record[17] = char(sequence >> 8);
    return record;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// A copy of the $I record in a free cluster, under another sequence number,
// whose second sector comes from another record: carved, said, its row
// marked; status 1.
TEST(CarvedCopies, ATornCopyIsSaidAndItsRowMarked) {
    VOK_NEEDS("fuse");
    for (const char* tool : {"mkntfs", "ntfs-3g", "fusermount", "blkstat"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    pair_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const uint64_t free = v.free_cluster(3000);
    ASSERT_NE(free, 0u);
    std::string copy = with_sequence(v.record(v.i_record), 40);
    // The second sector from the $R record: its end is that record's number.
    copy.replace(512, 512, v.record(v.r_record).substr(512, 512));
    const std::string own_usn = copy.substr(48, 2);
    copy[1022] = char(own_usn[0] ^ 0x5A);
    v.plant(free * v.cluster, copy);
    const std::string out = v.D + "/r.csv";
    const auto r = vok_test::run_process(VOK_EXE, {"-image", v.image, "-include_unalloc_clusters", "-csv", "-no_whitespace",
                                                   "-quiet", "-out", out});
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(free * v.cluster));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob reading volume: " + v.image + ": record " + std::to_string(v.i_record) + " carved at offset " +
                         offset + " does not end its sector 1 with its update sequence number: that sector is not as "
                                  "the record was written (lost, or written apart from the rest)\n");
    const std::string report = vok_test::read_file(out);
    EXPECT_EQ(count_of(report, "\"witness\":\"sector 1 of record " + std::to_string(v.i_record) + " carved at offset " +
                                   offset + " is not as the record was written\""),
              1u)
        << report;
    EXPECT_EQ(count_of(report, "unalloc scan"), 1u) << report;
}

// The pair deleted after an older copy of its records' block was left in
// free clusters: the $MFT's records (freed, their sequence numbers one up)
// pair with each other, the copies with each other, each pair one row.
TEST(CarvedCopies, AStaleCopyOfAPairTheMftHoldsIsARowOfItsOwn) {
    VOK_NEEDS("fuse");
    for (const char* tool : {"mkntfs", "ntfs-3g", "fusermount", "blkstat"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    pair_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    ASSERT_EQ(v.r_record, v.i_record + 1);
    const uint64_t free = v.free_cluster(3000);
    ASSERT_NE(free, 0u);
    // The block of both records as it was, at the same place in its cluster.
    const uint64_t within = (v.i_record * 1024) % v.cluster;
    ASSERT_LE(within + 2048, v.cluster);
    const std::string block = v.record(v.i_record) + v.record(v.r_record);
    const std::string m = v.D + "/m", folder = m + "/$Recycle.Bin/" + sid;
    const auto deleted = shell("set -e; mkdir " + sh_quoted(m) + "; ntfs-3g " + sh_quoted(v.image) + " " + sh_quoted(m) +
                               "; rm " + sh_quoted(folder + "/$IABC123.txt") + " " + sh_quoted(folder + "/$RABC123.txt") +
                               "; fusermount -u " + sh_quoted(m));
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    ASSERT_EQ(v.free_cluster(free), free);
    v.plant(free * v.cluster + within, block);
    const std::string out = v.D + "/r.csv";
    const auto r = vok_test::run_process(VOK_EXE, {"-image", v.image, "-include_unalloc_clusters", "-csv", "-no_whitespace",
                                                   "-quiet", "-out", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string report = vok_test::read_file(out);
    // One row from the $MFT's pair, one from the copies'; every field of
    // the carved row from the carved records, and labelled.
    EXPECT_EQ(count_of(report, "C:\\Users\\x\\report.txt,"), 2u) << report;
    EXPECT_EQ(count_of(report, "unalloc scan"), 1u) << report;
    EXPECT_EQ(count_of(report, "<unk path"), 0u) << report;
    const size_t carved = report.find("unalloc scan");
    ASSERT_NE(carved, std::string::npos);
    const size_t line = report.rfind('\n', carved) + 1;
    char payload_offset[32];
    std::snprintf(payload_offset, sizeof payload_offset, "0x%llx",
                  static_cast<unsigned long long>(free * v.cluster + within + 1024));
    EXPECT_NE(report.substr(line, carved - line).find(payload_offset), std::string::npos) << report.substr(line);
}

// Records planted in both shadow stores of the Windows 7 fixture, which has
// no recycle folder: in the first store the recycle folder, its SID folder
// and the pair of $IAAA111.txt, in the second the pair of $IBBB222.txt, each
// in the block of records it was made in. Each carved $I pairs with the
// carved $R of its own store, under [root]\$Recycle.Bin, as the free-cluster
// pass pairs and names them.
TEST(CarvedCopies, ShadowStoresPairAndNameAsFreeClustersDo) {
    VOK_NEEDS("fuse");
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    for (const char* tool : {"mkntfs", "ntfs-3g", "fusermount"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    vok_test::temp_dir dir;
    const std::string D = real(dir.path()), made = D + "/made.img", m = D + "/m", folder = m + "/$Recycle.Bin/" + sid;
    // Record numbers past the fixture's own, so that no copy shares one.
    const auto r = shell("set -e; truncate -s 16M " + sh_quoted(made) + "; mkntfs -F -Q -q " + sh_quoted(made) +
                         " 2>/dev/null; mkdir " + sh_quoted(m) + "; ntfs-3g " + sh_quoted(made) + " " + sh_quoted(m) +
                         "; mkdir " + sh_quoted(m + "/filler") + "; cd " + sh_quoted(m + "/filler") +
                         "; for i in $(seq 400); do : > f$i; done; mkdir -p " + sh_quoted(folder) +
                         "; printf payload > " + sh_quoted(folder + "/$RAAA111.txt") + "; printf payload2 > " +
                         sh_quoted(folder + "/$RBBB222.txt") + "; printf '" +
                         printf_escaped(app_test::make_i_v2("C:\\Users\\x\\aaa.txt", 16)) + "' > " +
                         sh_quoted(folder + "/$IAAA111.txt") + "; printf '" +
                         printf_escaped(app_test::make_i_v2("C:\\Users\\x\\bbb.txt", 16)) + "' > " +
                         sh_quoted(folder + "/$IBBB222.txt") + "; stat -c %i " + sh_quoted(m + "/$Recycle.Bin") + " " +
                         sh_quoted(folder) + " " + sh_quoted(folder + "/$RAAA111.txt") + " " +
                         sh_quoted(folder + "/$RBBB222.txt") + " " + sh_quoted(folder + "/$IAAA111.txt") + " " +
                         sh_quoted(folder + "/$IBBB222.txt") + "; cd /; fusermount -u " + sh_quoted(m));
    if (r.status != 0) VOK_SKIP() << "the volume could not be made: " << r.err;
    std::vector<uint64_t> numbers;
    for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1) numbers.push_back(std::stoull(r.out.substr(at)));
    ASSERT_EQ(numbers.size(), 6u);
    const std::string bytes = vok_test::read_file(made);
    const uint64_t cluster = le(bytes, 0x0B, 2) * le(bytes, 0x0D, 1), mft = le(bytes, 0x30, 8) * cluster;
    // The block of eight records holding them all, with only some kept.
    const uint64_t first = numbers[0] / 8 * 8;
    ASSERT_LT(numbers[5], first + 8);
    auto block = [&](std::initializer_list<uint64_t> kept) {
        std::string out(8 * 1024, '\0');
        for (uint64_t n : kept) out.replace((n - first) * 1024, 1024, bytes.substr(mft + n * 1024, 1024));
        return out;
    };
    const std::string image = D + "/vss.raw";
    std::string why;
    ASSERT_TRUE(vok_test::copy_behind_lead(raw, image, 0, 0, &why)) << why;
    {
        // The stores begin at clusters 202080 (1908 clusters) and 28224, as
        // istat lists their files.
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        const std::string one = block({numbers[0], numbers[1], numbers[2], numbers[4]});
        const std::string two = block({numbers[3], numbers[5]});
        f.seekp(std::streamoff((202080 + 100) * 4096));
        f.write(one.data(), std::streamsize(one.size()));
        f.seekp(std::streamoff((28224 + 100) * 4096));
        f.write(two.data(), std::streamsize(two.size()));
        ASSERT_TRUE(f.good());
    }
    const std::string out = D + "/r.csv";
    const auto got = vok_test::run_process(VOK_EXE, {"-image", image, "-include_vss_clusters", "-csv", "-no_whitespace",
                                                     "-quiet", "-out", out});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, image + ": no recycle folder found\n");
    const std::string report = vok_test::read_file(out);
    EXPECT_EQ(count_of(report, "\n"), 4u) << report;  // banner, header, two rows
    const struct {
        const char* payload;
        const char* path;
        const char* store;
    } rows[] = {
        {"$RAAA111.txt", "C:\\Users\\x\\aaa.txt", "600f0b69-5bdf-11e3-9d6c-005056c00008"},
        {"$RBBB222.txt", "C:\\Users\\x\\bbb.txt", "600f0b6d-5bdf-11e3-9d6c-005056c00008"},
    };
    for (const auto& row : rows) {
        const size_t at = report.find("{[root]\\$Recycle.Bin\\" + sid + "\\" + row.payload + "=[");
        ASSERT_NE(at, std::string::npos) << row.payload << "\n" << report;
        const size_t from = report.rfind('\n', at) + 1;
        const std::string line = report.substr(from, report.find('\n', at) - from);
        EXPECT_NE(line.find(std::string(",") + row.path + "," + sid + ","), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("\"VSS Store\":\"") + row.store + "\""), std::string::npos) << line;
    }
}
