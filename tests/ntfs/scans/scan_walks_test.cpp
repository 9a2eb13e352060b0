// The free-cluster walk and the MFT entry scans over the carve volume of
// scripts/make_carve_images.sh (deleted $I files and INFO2 databases whose
// folders were removed too; $MFT in several runs), against sleuthkit's
// blkls, icat, istat and fls, and over byte-edited copies of it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/scans/scan_walks.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"

namespace {

constexpr uint64_t k_cluster = 4096;
constexpr uint64_t k_clusters = 1023;  // the volume's cluster count

// Declares the image path and, under the same name with _why added, the reason for a skip, so one
// test can use it twice with different names. Being a macro, it puts the skip in the test's own
// body. lead is the number of bytes placed before the volume.
#define CARVE_IMAGE(var, dir, lead)                                                        \
    std::string var##_why;                                                                 \
    const std::string var = ::ntfs_test::unpack_image_in(dir, "carve", "carve", lead, &var##_why); \
    if (var.empty()) VOK_SKIP() << var##_why

#define NEED_TOOL(name) \
    if (!vok_test::have_program(name)) VOK_SKIP() << name " (sleuthkit) is not installed"

// What a scan handed over, copied during each call.
struct seen {
    int calls = 0;
    // One element is added to each of these per call, so the same position in index, offset,
    // length and the other lists a callback fills belongs to the same call.
    std::vector<uint64_t> index, offset;
    std::vector<uint32_t> length, data_end;
    std::vector<std::string> bytes;
    std::vector<LCN_RUN> runs;
    std::vector<std::set<uint32_t>> types;  // decoded mode: attribute types
    std::vector<std::string> records;       // decoded mode: raw record heads
    scan_carve_callback primary = nullptr;
    void* context = nullptr;
    uint64_t user_value = 0;
    std::string label;
};

// Keeps the raw bytes and positions of each call. The context pointer is the seen object, so a
// scan used with this callback must be given one. Null data becomes an empty string, which keeps
// the lists in step in position mode.
int32_t keep_bytes(scan_callback_data* d) {
    auto* s = static_cast<seen*>(d->context);
    ++s->calls;
    s->index.push_back(d->index);
    s->offset.push_back(d->offset);
    s->length.push_back(d->length);
    s->data_end.push_back(d->data_end);
    s->bytes.emplace_back(d->data ? std::string(reinterpret_cast<const char*>(d->data), d->length) : std::string());
    s->primary = d->callback;
    s->user_value = d->user_value;
    s->label = d->label;
    return 0;
}

int32_t keep_runs(scan_callback_data* d) {
    auto* s = static_cast<seen*>(d->context);
    ++s->calls;
    // Replaces the list instead of adding to it, so after several calls only the last would
    // remain. The tests check that calls is 1 before they rely on it.
    s->runs = d->run_list();
    s->length.push_back(d->length);
    s->offset.push_back(d->offset);
    s->index.push_back(d->index);
    return 0;
}

// Notes the attribute types of a decoded record and the value of its unnamed $DATA. Here data_end
// and bytes hold something else than in keep_bytes: the number of map entries and that value.
int32_t keep_decoded(scan_callback_data* d) {
    auto* s = static_cast<seen*>(d->context);
    ++s->calls;
    s->index.push_back(d->index);
    s->offset.push_back(d->offset);
    s->length.push_back(d->length);
    std::set<uint32_t> t;
    std::string value;
    for (const auto& [key, a] : d->attribute_map()) {
        t.insert(a.type());
        uint32_t n = 0;
        const uint8_t* v = a.value(n);
        // Named streams are left out and a null value is skipped, so for a record without a
        // readable unnamed $DATA value an empty string is kept.
        if (a.type() == 0x80 && !a.named_stream && v) value.assign(reinterpret_cast<const char*>(v), n);
    }
    s->types.push_back(t);
    s->data_end.push_back(uint32_t(d->attribute_map().size()));  // entries of the map
    s->bytes.push_back(value);
    s->records.emplace_back(reinterpret_cast<const char*>(d->record), 4);
    return 0;
}

// Passed as the primary callback where an alternative is given too. ADD_FAILURE does not end the
// walk, so the test's other checks still run after a wrong call.
int32_t never_called(scan_callback_data*) {
    ADD_FAILURE() << "the primary callback was called although an alternative was given";
    return 0;
}

std::string file_bytes(const std::string& path) { return vok_test::read_file(path); }

void patch(const std::string& path, uint64_t at, const std::string& bytes) {
    // Opening for both reading and writing keeps the file's contents. Opening for writing alone
    // would empty the image before the patch.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Byte offset of a record in the image; 0 (and a failure) when it is no volume.
uint64_t record_offset(const std::string& image, uint64_t record) {
    // The volume is opened just for this question and closed on return, so the caller can patch
    // the image afterwards. 0 can stand for failure because the boot sector, not a record, lies
    // there.
    CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
    EXPECT_TRUE(v.is_valid());
    return v.is_valid() ? v.get_record_byte_offset(record) : 0;
}

// The free clusters of `blkls -l` ("addr|f" lines).
std::vector<uint64_t> blkls_free(const std::string& text) {
    std::vector<uint64_t> out;
    std::istringstream in(text);
    std::string line;
    // Heading lines do not start with a digit and are passed over, as are clusters not marked "f".
    // stoull stops at the bar, so "57|f" gives 57.
    while (std::getline(in, line))
        if (line.size() > 2 && isdigit(static_cast<unsigned char>(line[0])) && line.substr(line.size() - 2) == "|f")
            out.push_back(std::stoull(line));
    return out;
}

// Clear bits below `limit` of a bitmap.
std::vector<uint64_t> clear_bits(const std::string& bitmap, uint64_t limit) {
    // Bit i is in byte i / 8, counted from the lowest bit: cluster 10 is bit 2 of byte 1. The walk
    // ends at limit or at the end of the bitmap, whichever comes first, so a short bitmap gives a
    // short list and no error.
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < limit && i / 8 < bitmap.size(); ++i)
        if (!((uint8_t(bitmap[i / 8]) >> (i % 8)) & 1)) out.push_back(i);
    return out;
}

// Device byte of $Bitmap's first data byte (one run on this volume).
uint64_t bitmap_position(const std::string& image) {
    CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
    EXPECT_TRUE(v.is_valid());
    EXPECT_FALSE(v.m_bitmap_runs.empty());
    // The run's cluster number times the cluster size is an offset within the volume. It is also
    // the offset in the file only for an image with no lead, which is the kind the callers pass.
    return v.m_bitmap_runs.empty() ? 0 : v.m_bitmap_runs.front().lcn * k_cluster;
}

// Sets (value 1) or clears one bitmap bit in the image.
void set_bit(const std::string& image, uint64_t bit, bool value) {
    const uint64_t at = bitmap_position(image) + bit / 8;
    // The byte is read back first because it holds the bits of eight clusters, and the other seven
    // must stay as they are. Bit 1022, for example, is bit 6 of byte 127.
    std::string b = file_bytes(image).substr(size_t(at), 1);
    uint8_t c = uint8_t(b[0]);
    c = value ? uint8_t(c | (1u << (bit % 8))) : uint8_t(c & ~(1u << (bit % 8)));
    patch(image, at, std::string(1, char(c)));
}

// Runs one free-cluster pass and returns what was handed over. The volume is opened anew each
// time, so a walk sees patches made to the image since the last one. Run-list mode needs
// keep_runs; the other modes go to keep_bytes.
seen walk(const std::string& image, uint32_t mode, uint64_t volume_offset = 0, bool* result = nullptr) {
    CNtfs v(image, volume_offset, false, false, ntfs_source_path);
    EXPECT_TRUE(v.is_valid());
    cmd_params options(0, false);
    options.progress = 0;
    seen s;
    const bool ok = for_each_unalloc_cluster(&v, mode == unalloc_scan_runs ? keep_runs : keep_bytes, &options, &s,
                                             mode, nullptr, 0, "");
    if (result) *result = ok;
    return s;
}

// Byte offset on the device of each $MFT record from istat's cluster list of record 0.
std::vector<uint64_t> istat_record_offsets(const std::string& image, uint64_t lead) {
    const auto clusters = ntfs_test::istat_clusters(ntfs_test::run_tool("istat", {image, "0"}), "$DATA");
    std::vector<uint64_t> out;
    // Four 1024-byte records share a 4096-byte cluster: record 5 is in the second cluster of the
    // list, 1024 bytes in. The list follows $MFT's runs, so offsets jump where a run ends. lead
    // turns offsets within the volume into offsets on the device.
    for (uint64_t n = 0; (n * 1024) / k_cluster < clusters.size(); ++n)
        out.push_back(lead + clusters[(n * 1024) / k_cluster] * k_cluster + (n * 1024) % k_cluster);
    return out;
}

// Record numbers that `fls -r -d` lists as deleted.
std::set<uint64_t> fls_deleted(const std::string& text) {
    std::set<uint64_t> out;
    std::istringstream in(text);
    std::string line;
    // fls marks a deleted entry with a star before its record number. stoull reads the digits
    // after it and stops at the next other character. The set folds together a record that is
    // listed under several names.
    while (std::getline(in, line)) {
        const auto star = line.find("* ");
        if (star == std::string::npos) continue;
        out.insert(std::stoull(line.substr(star + 2)));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- free clusters

TEST(UnallocWalk, ReadModeHandsEveryFreeClusterWithItsBytesAsBlklsDoes) {
    NEED_TOOL("blkls");
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    bool ok = false;
    const seen s = walk(image, unalloc_scan_read, 0, &ok);
    ASSERT_TRUE(ok);
    const auto expected = blkls_free(ntfs_test::run_tool("blkls", {"-l", image}));
    // Guards against an empty comparison: two empty lists would be equal and prove nothing.
    ASSERT_GT(expected.size(), 200u);
    EXPECT_EQ(s.index, expected);
    std::string all;
    for (size_t i = 0; i < s.bytes.size(); ++i) {
        EXPECT_EQ(s.offset[i], s.index[i] * k_cluster);
        EXPECT_EQ(s.length[i], k_cluster);
        all += s.bytes[i];
    }
    // The clusters' bytes joined in the order they were handed over must equal the whole output of
    // blkls, which checks contents and order at once.
    EXPECT_EQ(all, ntfs_test::run_tool("blkls", {image}));
    // The deleted INFO2 lies in those free clusters only.
    VOK_NEED_FIXTURE(info2, "recycle/INFO2-sample1");
    EXPECT_NE(all.find(file_bytes(info2).substr(0, 4096)), std::string::npos);
}

TEST(UnallocWalk, FreeClustersAreTheClearBitsOfBitmapBelowTheLastCluster) {
    NEED_TOOL("icat");
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    // Record 6 is $Bitmap. icat gives its contents, so the expected list is worked out from the
    // bitmap itself and not from another tool's idea of a free cluster.
    const std::string bitmap = ntfs_test::run_tool("icat", {image, "6"});
    // The bitmap must have a bit for each cluster, or clear_bits would stop early and give too
    // short a list to compare with.
    ASSERT_GE(bitmap.size() * 8, k_clusters);
    const seen s = walk(image, unalloc_scan_position);
    EXPECT_EQ(s.index, clear_bits(bitmap, k_clusters));
}

TEST(UnallocWalk, ModesHandPositionsOrOneRunListOrNothing) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    const seen read = walk(image, unalloc_scan_read);
    ASSERT_FALSE(read.index.empty());

    // Position mode gives the same clusters and offsets as read mode, but with length 0 and no
    // bytes.
    const seen pos = walk(image, unalloc_scan_position);
    EXPECT_EQ(pos.index, read.index);
    EXPECT_EQ(pos.offset, read.offset);
    for (size_t i = 0; i < pos.bytes.size(); ++i) {
        EXPECT_EQ(pos.length[i], 0u);
        EXPECT_TRUE(pos.bytes[i].empty());
    }

    // In this mode length is the number of runs, not of bytes, and offset and index are 0 because
    // the single call stands for the whole volume.
    const seen runs = walk(image, unalloc_scan_runs);
    ASSERT_EQ(runs.calls, 1);
    EXPECT_EQ(runs.length[0], runs.runs.size());
    EXPECT_EQ(runs.offset[0], 0u);
    EXPECT_EQ(runs.index[0], 0u);
    std::vector<uint64_t> from_runs;
    // The free clusters are numbered on through all runs, as if they were one file: after a first
    // run of 5 clusters, the second must start at VCN 5. The running sum checks that there is no
    // gap or overlap.
    uint64_t vcn = 0;
    for (const LCN_RUN& r : runs.runs) {
        EXPECT_EQ(r.vcn, vcn);
        EXPECT_EQ(r.sparse, 0);
        ASSERT_GT(r.count, 0u);
        for (uint64_t c = r.lcn; c < r.lcn + r.count; ++c) from_runs.push_back(c);
        vcn += r.count;
    }
    EXPECT_EQ(from_runs, read.index);
    // Free stretches separated by allocated clusters are separate runs.
    for (size_t i = 1; i < runs.runs.size(); ++i)
        EXPECT_GT(runs.runs[i].lcn, runs.runs[i - 1].lcn + runs.runs[i - 1].count);

    // Modes outside the three known ones are no error: the walk reports success and makes no call.
    for (uint32_t mode : {0u, 4u, 7u}) {
        bool ok = false;
        const seen none = walk(image, mode, 0, &ok);
        EXPECT_TRUE(ok) << mode;
        EXPECT_EQ(none.calls, 0) << mode;
    }
}

TEST(UnallocWalk, VolumeOffsetIsAddedToEveryReadAndOffset) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    // The same volume placed 1 MiB into its file. The cluster numbers must stay those of the
    // volume, while the offsets handed over count from the start of the device.
    CARVE_IMAGE(behind, dir, 1048576);
    const seen plain = walk(image, unalloc_scan_read);
    const seen shifted = walk(behind, unalloc_scan_read, 1048576);
    // An ASSERT, because the loop below uses positions of the shifted list to read the plain one,
    // which must therefore be as long.
    ASSERT_EQ(shifted.index, plain.index);
    EXPECT_EQ(shifted.bytes, plain.bytes);
    for (size_t i = 0; i < shifted.offset.size(); ++i) EXPECT_EQ(shifted.offset[i], 1048576 + plain.offset[i]);
}

TEST(UnallocWalk, AlternativeCallbackTakesEveryCallAndTheRecordCarriesThePrimary) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    cmd_params options(0, false);
    options.progress = 0;
    seen s;
    // All calls go to keep_bytes, the alternative. The data it receives still names never_called
    // as the callback, next to the user value and label passed in here.
    ASSERT_TRUE(for_each_unalloc_cluster(&v, never_called, &options, &s, unalloc_scan_position, keep_bytes, 77,
                                         "free pass"));
    EXPECT_GT(s.calls, 200);
    EXPECT_EQ(s.primary, &never_called);
    EXPECT_EQ(s.user_value, 77u);
    EXPECT_EQ(s.label, "free pass");
}

TEST(UnallocWalk, StopsAtTheLastClusterOfTheVolume) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    // 1023 clusters: bit 1023 of $Bitmap's last byte is no cluster. Clear it,
    // and free the last cluster (1022) too.
    set_bit(image, 1022, false);
    set_bit(image, 1023, false);
    // The last cluster starts at 1022 * 4096. Were bit 1023 taken for a cluster too, index.back()
    // would be 1023.
    const seen s = walk(image, unalloc_scan_read);
    ASSERT_FALSE(s.index.empty());
    EXPECT_EQ(s.index.back(), 1022u);
    EXPECT_EQ(s.bytes.back(), file_bytes(image).substr(1022 * k_cluster, k_cluster));
    const seen runs = walk(image, unalloc_scan_runs);
    ASSERT_FALSE(runs.runs.empty());
    // Start plus count is the first cluster after the run, so a run that ends with cluster 1022
    // gives 1023.
    EXPECT_EQ(runs.runs.back().lcn + runs.runs.back().count, 1023u);
}

TEST(UnallocWalk, ShortDeviceGivesTheBytesReallyReadAndSaysWhatWasNotRead) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    // Frees the volume's last four clusters, so the walk has to reach the cut made below. It must
    // come before the file is shortened, and whole keeps the bytes to compare with.
    for (uint64_t c = 1019; c <= 1022; ++c) set_bit(image, c, false);
    const std::string whole = file_bytes(image);
    // The cut is 100 bytes into cluster 1021: clusters 1019 and 1020 are whole, 1021 has 100 bytes
    // and 1022 has none.
    std::filesystem::resize_file(image, 1021 * k_cluster + 100);
    testing::internal::CaptureStderr();
    bool ok = false;
    const seen s = walk(image, unalloc_scan_read, 0, &ok);
    const std::string err = testing::internal::GetCapturedStderr();
    // The clusters before the cut are all offered; the one past it is not
    // read, which fails the walk.
    EXPECT_FALSE(ok);
    ASSERT_GE(s.index.size(), 3u);
    const size_t n = s.index.size();
    EXPECT_EQ(std::vector<uint64_t>(s.index.end() - 3, s.index.end()), (std::vector<uint64_t>{1019, 1020, 1021}));
    EXPECT_EQ(s.length[n - 3], k_cluster);
    EXPECT_EQ(s.bytes[n - 2], whole.substr(1020 * k_cluster, k_cluster));
    // length is what was really read, 100 bytes, not the cluster size, so a callback must go by
    // it.
    EXPECT_EQ(s.length[n - 1], 100u);
    EXPECT_EQ(s.bytes[n - 1], whole.substr(1021 * k_cluster, 100));
    EXPECT_NE(err.find("1 free clusters could not be read"), std::string::npos) << err;
}

TEST(UnallocWalk, ShortTheLastReadOfAClusterLeavesNoBytesOfTheClusterBefore) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    for (uint64_t c = 1019; c <= 1022; ++c) set_bit(image, c, false);
    // The last cluster keeps 10 bytes, so each free cluster gives at least something and the walk
    // succeeds, unlike the one above where a cluster gave nothing.
    std::filesystem::resize_file(image, 1022 * k_cluster + 10);
    CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    cmd_params options(0, false);
    options.progress = 0;
    struct tail_check {
        bool zero_tail = false;
        uint32_t length = 0;
    } t;
    // A lambda without captures, as the scan takes a plain function pointer. The result goes out
    // through the context pointer. Clusters other than 1022 are ignored.
    auto check = [](scan_callback_data* d) -> int32_t {
        if (d->index != 1022) return 0;
        auto* t = static_cast<tail_check*>(d->context);
        t->length = d->length;
        // The cluster's full size in the buffer: what was not read is zeros.
        t->zero_tail = true;
        // Looks past length up to the full cluster. If the buffer is reused between clusters,
        // bytes of cluster 1021 would otherwise be left from byte 10 on and could be taken for
        // data of 1022.
        for (uint32_t i = d->length; i < k_cluster; ++i) t->zero_tail = t->zero_tail && d->data[i] == 0;
        return 0;
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(for_each_unalloc_cluster(&v, check, &options, &t, unalloc_scan_read, nullptr, 0, ""));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.length, 10u);
    EXPECT_TRUE(t.zero_tail);
}

TEST(UnallocWalk, BitmapShorterThanTheVolumeFailsThePassOnStandardError) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    const uint64_t record6 = record_offset(image, 6);
    ASSERT_NE(record6, 0u);
    // $Bitmap's $DATA cut to 16 bytes (128 bits for 1023 clusters).
    const std::string rec = file_bytes(image).substr(size_t(record6), 1024);
    // Walks the attributes: the first one's offset is at 0x14 of the record, and each has its type
    // at 0 and its length at 4. The walk stops at type 0x80, $DATA, or when fewer than 8 bytes
    // could be left.
    uint32_t at = le::u16(reinterpret_cast<const uint8_t*>(rec.data()) + 0x14);
    while (at + 8 < 1024 && le::u32(reinterpret_cast<const uint8_t*>(rec.data()) + at) != 0x80)
        at += le::u32(reinterpret_cast<const uint8_t*>(rec.data()) + at + 4);
    // The patched fields must end before byte 510. The last two bytes of the sector belong to the
    // update sequence, and a change there would make the record unreadable instead of its bitmap
    // short.
    ASSERT_LT(at + 0x40, 510u);
    std::string sixteen(8, '\0');
    sixteen[0] = 16;
    // The data size is at 0x30 and the valid-data size at 0x38 of a non-resident attribute, both 8
    // bytes, lowest byte first. They are set alike so that the bitmap is short but its sizes
    // agree.
    patch(image, record6 + at + 0x30, sixteen);
    patch(image, record6 + at + 0x38, sixteen);

    // Both modes must refuse before the first call. The run-list mode would otherwise still hand
    // over one list, covering just the first 128 clusters.
    for (uint32_t mode : {unalloc_scan_read, unalloc_scan_runs}) {
        testing::internal::CaptureStderr();
        bool ok = true;
        const seen s = walk(image, mode, 0, &ok);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_EQ(s.calls, 0);
        EXPECT_NE(err.find("$Bitmap"), std::string::npos) << err;
        EXPECT_NE(err.find("1023 clusters"), std::string::npos) << err;
    }
}

TEST(UnallocWalk, UnreadableBitmapFailsThePassOnStandardError) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    const uint64_t record6 = record_offset(image, 6);
    ASSERT_NE(record6, 0u);
    // Overwrites the FILE signature of $Bitmap's record. The volume itself still opens, as walk()
    // checks, so the failure belongs to the pass.
    patch(image, record6, "XXXX");
    testing::internal::CaptureStderr();
    bool ok = true;
    const seen s = walk(image, unalloc_scan_read, 0, &ok);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.calls, 0);
    EXPECT_NE(err.find("prob reading $Bitmap"), std::string::npos) << err;
}

// The carve volume: the boot sector in cluster 0, the $MFT's first run in
// clusters 4 to 130 (its later runs at 988, 487, 497, 1019, 381 and 277). A
// $Bitmap that calls cluster 0 or a cluster of that first run free is not
// trusted: nothing is handed on, and the line says how many it calls free.
TEST(UnallocWalk, BitmapThatCallsTheBootSectorOrTheMftsFirstRunFreeIsNotTrusted) {
    // The row with 0, 4 and 130 frees the boot sector and both ends of the first run, which makes
    // 3. The last row frees 131, just past that run, and 988, in a later one: neither counts, so
    // the bitmap is used.
    struct row {
        std::vector<uint64_t> freed;
        uint64_t called_free;
    } rows[] = {{{0}, 1}, {{4}, 1}, {{0, 4, 130}, 3}, {{131, 988}, 0}};
    for (const row& r : rows) {
        // A new folder and image for each row, as bits freed for one row would otherwise count in
        // the next.
        vok_test::temp_dir dir;
        CARVE_IMAGE(image, dir, 0);
        for (uint64_t c : r.freed) set_bit(image, c, false);
        testing::internal::CaptureStderr();
        bool ok = false;
        const seen s = walk(image, unalloc_scan_position, 0, &ok);
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(r.called_free);
        if (r.called_free == 0) {
            EXPECT_TRUE(ok);
            EXPECT_GT(s.calls, 0);
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(s.calls, 0);
        // The line follows the status line's wipe.
        const size_t line = err.find("prob ");
        ASSERT_NE(line, std::string::npos) << err;
        EXPECT_EQ(err.substr(line), "prob reading $Bitmap (MFT record 6): it calls " + std::to_string(r.called_free) +
                           " of the clusters of the boot sector and the $MFT's first run free, so it cannot be "
                           "trusted; free clusters not scanned\n");
    }
}

TEST(UnallocWalk, FullBitmapCallsNothingButTheEmptyRunList) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    // 128 bytes of 0xFF set 1024 bits, enough for the 1023 clusters. Read mode then has nothing to
    // hand on, but the run-list mode still makes its one call, with an empty list, so a callback
    // must accept that.
    patch(image, bitmap_position(image), std::string(128, '\xFF'));
    EXPECT_EQ(walk(image, unalloc_scan_read).calls, 0);
    const seen runs = walk(image, unalloc_scan_runs);
    ASSERT_EQ(runs.calls, 1);
    EXPECT_TRUE(runs.runs.empty());
    EXPECT_EQ(runs.length[0], 0u);
}

// ---------------------------------------------------------------- MFT records

namespace {

// Runs one pass over the MFT records and returns what was handed over. A count of 0 means up to
// the end. Only the decoded mode uses keep_decoded; the others hand raw records, which keep_bytes
// copies.
seen scan(const std::string& image, uint32_t mode, uint64_t first = 0, uint64_t count = 0, uint64_t lead = 0,
          bool* result = nullptr) {
    CNtfs v(image, lead, false, false, ntfs_source_path);
    EXPECT_TRUE(v.is_valid());
    cmd_params options(0, false);
    options.progress = 0;
    seen s;
    const bool ok = for_each_mft_entry(&v, mode == entry_scan_decoded ? keep_decoded : keep_bytes, &options, first,
                                       count, &s, mode, nullptr, 0, "");
    if (result) *result = ok;
    return s;
}

}  // namespace

TEST(EntryScan, RawModeHandsEveryRecordAtItsTrueOffsetPastTheFirstRun) {
    NEED_TOOL("istat");
    vok_test::temp_dir dir;
    for (uint64_t lead : {uint64_t(0), uint64_t(65536)}) {
        CARVE_IMAGE(image, dir, lead);
        bool ok = false;
        const seen s = scan(image, entry_scan_raw, 0, 0, lead, &ok);
        ASSERT_TRUE(ok);
        const std::string whole = file_bytes(image);
        // In the pass with a lead, istat reads carve.img, the image without one, and the lead is
        // added to its offsets afterwards.
        const auto expected = istat_record_offsets(lead ? dir.file("carve.img") : image, lead);
        // istat lists the clusters of $MFT's 656384 data bytes (641 records)
        // and zeros for the two allocated clusters past them, which the scan
        // reads too (their stale bytes hold no record here).
        ASSERT_EQ(expected.size(), 652u);
        // 656384 / 1024 is 641. The scan may also hand over something from the two clusters past
        // the data, so only a lower bound is asked for.
        ASSERT_GE(s.calls, 641);
        bool past_first_run = false;
        for (size_t i = 0; i < 641; ++i) {
            const uint64_t n = s.index[i];
            ASSERT_EQ(n, i);
            EXPECT_EQ(s.offset[i], expected[n]) << n;
            EXPECT_EQ(s.length[i], 1024u);
            // The record as stored there, but for the update-sequence words.
            EXPECT_EQ(s.bytes[i].substr(0, 510), whole.substr(size_t(s.offset[i]), 510)) << n;
            // True once a record is not where it would be if $MFT were one run. The first run's
            // 127 clusters hold 127 * 4 = 508 records, so this happens from record 508 on.
            if (s.offset[i] != expected[0] + n * 1024) past_first_run = true;
        }
        // Without this the offsets could all match on an image whose $MFT is in one piece, and
        // following the runs would not be tested.
        EXPECT_TRUE(past_first_run);
    }
}

TEST(EntryScan, NotInUseRecordsAreThoseFlsListsAsDeleted) {
    NEED_TOOL("fls");
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    const seen s = scan(image, entry_scan_raw);
    std::set<uint64_t> not_in_use, in_use;
    for (size_t i = 0; i < s.bytes.size(); ++i) {
        const auto* r = reinterpret_cast<const uint8_t*>(s.bytes[i].data());
        // Slots without the FILE signature have no flags to go by. In the others, bit 0 of the
        // word at 0x16 says that the record is in use.
        if (std::memcmp(r, "FILE", 4) != 0) continue;
        (le::u16(r + 0x16) & 1 ? in_use : not_in_use).insert(s.index[i]);
    }
    const std::set<uint64_t> deleted = fls_deleted(ntfs_test::run_tool("fls", {"-r", "-d", image}));
    ASSERT_GT(deleted.size(), 20u);
    // Checked one way only: what fls lists as deleted must be not in use. The other way is not
    // asked, as a record not in use need not be in that listing.
    for (uint64_t n : deleted) EXPECT_TRUE(not_in_use.count(n)) << n;
    for (uint64_t n : ntfs_test::fls_allocated_records(ntfs_test::run_tool("fls", {"-r", image})))
        EXPECT_TRUE(in_use.count(n)) << n;
    // The deleted $I files keep their data in their records, past $MFT's first run.
    VOK_NEED_FIXTURE(i_file, "recycle/dir-sample1/$I0JGHX7");
    const std::string content = file_bytes(i_file);
    size_t found = 0;
    for (size_t i = 0; i < s.bytes.size(); ++i)
        if (not_in_use.count(s.index[i]) && s.bytes[i].find(content) != std::string::npos) found = s.index[i];
    // The first run holds records 0 to 507, so 508 or more means that the contents were found
    // through a later run.
    EXPECT_GE(found, 508u);
}

TEST(EntryScan, DecodedModeHandsTheAttributeMapOfTheScannedTypes) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    const seen raw = scan(image, entry_scan_raw);
    const seen s = scan(image, entry_scan_decoded);
    // Records without any attribute of those types (never-used slots) give no call.
    ASSERT_GT(s.calls, 550);
    EXPECT_LE(s.calls, raw.calls);
    // Attribute lists, file names, data, index roots and bitmaps. Any other type in the map, such
    // as 0x10, fails the check.
    const std::set<uint32_t> allowed{0x20, 0x30, 0x80, 0x90, 0xB0};
    for (size_t i = 0; i < s.index.size(); ++i) {
        EXPECT_EQ(s.offset[i], 0u);
        // In decoded mode length is the number of entries in the attribute map and offset is 0, so
        // neither can be used to find the record on the device.
        EXPECT_EQ(s.length[i], s.data_end[i]);
        EXPECT_FALSE(s.types[i].empty());
        for (uint32_t t : s.types[i]) EXPECT_TRUE(allowed.count(t)) << std::hex << t;
        EXPECT_EQ(s.records[i], "FILE");
    }
    // A deleted $I keeps its resident $DATA.
    VOK_NEED_FIXTURE(i_file, "recycle/dir-sample1/$I0JGHX7");
    bool met = false;
    for (const std::string& v : s.bytes) met = met || v == file_bytes(i_file);
    EXPECT_TRUE(met);
}

TEST(EntryScan, RangesAndMissingInputs) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    // The last two arguments are the first record and how many to read.
    EXPECT_EQ(scan(image, entry_scan_raw, 600, 3).index, (std::vector<uint64_t>{600, 601, 602}));
    // A count past the end reads what is there.
    EXPECT_EQ(scan(image, entry_scan_raw, 639, 10).index, (std::vector<uint64_t>{639, 640}));
    bool ok = false;
    // Record 641 is the first past the end. Starting there is an empty scan, which succeeds
    // without a call.
    EXPECT_EQ(scan(image, entry_scan_raw, 641, 0, 0, &ok).calls, 0);
    EXPECT_TRUE(ok);
    // Modes other than 5 and 6 hand raw records.
    EXPECT_EQ(scan(image, 9, 0, 2).index, (std::vector<uint64_t>{0, 1}));

    CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
    cmd_params options(0, false);
    options.progress = 0;
    seen s;
    // A null volume or null options make the scans return false before any callback, which the
    // count of 0 below confirms.
    EXPECT_FALSE(for_each_mft_entry(nullptr, keep_bytes, &options, 0, 0, &s, entry_scan_raw, nullptr, 0, ""));
    EXPECT_FALSE(for_each_mft_entry(&v, keep_bytes, nullptr, 0, 0, &s, entry_scan_raw, nullptr, 0, ""));
    EXPECT_FALSE(for_each_mft_entry_slack(nullptr, keep_bytes, &options, 0, 0, &s, ""));
    EXPECT_EQ(s.calls, 0);
}

// Record 0 claims 1 TiB of $MFT (2^30 records) on a small volume: the scan
// ends with the records its runs place, each handed once.
TEST(EntryScan, AForgedMftSizeEndsWithTheRecordsTheRunsPlace) {
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 is not installed";
    vok_test::temp_dir dir;
    const auto made = vok_test::damaged_copies(dir, {"acceptance_mft_size.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string image = dir.file("acceptance_mft_size.img");
    uint64_t records = 0;
    {
        // The volume is closed at the end of this block, before scan() opens the image for itself.
        CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
        ASSERT_TRUE(v.is_valid());
        records = v.get_record_count();
    }
    ASSERT_GT(records, 16u);
    // The bound is far below the 2^30 records claimed, so the count cannot come from the forged
    // size.
    ASSERT_LT(records, 100000u);
    bool ok = false;
    const seen s = scan(image, entry_scan_raw, 0, 0, 0, &ok);
    EXPECT_TRUE(ok);
    // The same records as a scan asked for just the runs' count (slots
    // holding no record are passed over in both).
    EXPECT_EQ(s.index, scan(image, entry_scan_raw, 0, records).index);
    // Two empty or very short lists would also be equal, so more than half of the records must
    // really have been handed over.
    EXPECT_GT(uint64_t(s.calls), records / 2);
}

TEST(EntryScan, BaadRecordReachesTheRawModeAsRead) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    const uint64_t at = record_offset(image, 616);
    ASSERT_NE(at, 0u);
    patch(image, at, "BAAD");
    const seen raw = scan(image, entry_scan_raw, 616, 1);
    ASSERT_EQ(raw.calls, 1);
    // The whole 1024 bytes match the image, the words at 510 and 1022 included. In a record with a
    // FILE signature those words are replaced when it is read, which is why the raw test above
    // compares only 510 bytes.
    EXPECT_EQ(raw.bytes[0], file_bytes(image).substr(size_t(at), 1024));
    // The decoded mode passes the same record over: with that signature its attributes are not
    // taken apart.
    EXPECT_EQ(scan(image, entry_scan_decoded, 616, 1).calls, 0);
}

TEST(EntryScan, AlternativeModeSendsToTheAlternativeCallback) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
    cmd_params options(0, false);
    options.progress = 0;
    seen s;
    // Reads 4 records from 0 on. The calls go to keep_bytes, while the data still names
    // never_called as the primary callback.
    ASSERT_TRUE(for_each_mft_entry(&v, never_called, &options, 0, 4, &s, entry_scan_alternative, keep_bytes, 5,
                                   "records"));
    EXPECT_EQ(s.calls, 4);
    EXPECT_EQ(s.primary, &never_called);
    EXPECT_EQ(s.label, "records");
}

TEST(EntrySlack, HandsTheClusterOfTheLastDataByteWithTheDataEnd) {
    NEED_TOOL("istat");
    NEED_TOOL("ifind");
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    const std::string found = ntfs_test::run_tool("ifind", {"-n", "keep/tail.bin", image});
    ASSERT_FALSE(found.empty());
    const uint64_t tail_record = std::stoull(found);
    const auto clusters = ntfs_test::istat_clusters(
        ntfs_test::run_tool("istat", {image, std::to_string(tail_record)}), "$DATA");
    // tail.bin has 6000 bytes: 4096 in its first cluster and 1904 in its second. The rest of the
    // second cluster is the slack.
    ASSERT_EQ(clusters.size(), 2u);

    CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
    cmd_params options(0, false);
    options.progress = 0;
    seen s;
    ASSERT_TRUE(for_each_mft_entry_slack(&v, keep_bytes, &options, 0, 0, &s, "slack"));
    // Finds the call for a record by its number, as the slack scan calls only for records that
    // have slack and positions in the lists are not record numbers.
    std::map<uint64_t, size_t> by_record;
    for (size_t i = 0; i < s.index.size(); ++i) by_record[s.index[i]] = i;
    ASSERT_TRUE(by_record.count(tail_record));
    const size_t i = by_record[tail_record];
    // 6000 % 4096 is 1904, where the data ends within the cluster. Slack starts there and runs to
    // length, which is the whole cluster.
    EXPECT_EQ(s.data_end[i], 6000 % 4096u);
    EXPECT_EQ(s.length[i], k_cluster);
    EXPECT_EQ(s.offset[i], clusters[1] * k_cluster);
    EXPECT_EQ(s.bytes[i], file_bytes(image).substr(size_t(clusters[1] * k_cluster), k_cluster));
    EXPECT_NE(s.user_value, 0u);
    EXPECT_EQ(s.primary, nullptr);
    EXPECT_EQ(s.label, "slack");
    // Files of whole clusters (fill_N) and resident data give nothing.
    for (const char* name : {"keep/fill_1", "keep/e_0"}) {
        const std::string r = ntfs_test::run_tool("ifind", {"-n", name, image});
        ASSERT_FALSE(r.empty()) << name;
        EXPECT_FALSE(by_record.count(std::stoull(r))) << name;
    }
}

TEST(EntrySlack, UnnamedDataRunsOfResidentAndNonResidentData) {
    vok_test::temp_dir dir;
    CARVE_IMAGE(image, dir, 0);
    CNtfs v(image, uint64_t(0), false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    std::vector<uint8_t> rec;
    uint64_t size = 1;
    std::vector<LCN_RUN_EX> runs;
    // Record 0: $MFT's own data, non-resident.
    ASSERT_TRUE(read_record_fixed_up(&v, rec, 0));
    // Gives the data size and the runs of a record's unnamed $DATA. The record must already have
    // its update sequence undone, which read_record_fixed_up does.
    ASSERT_TRUE(get_unnamed_data_runs(size, runs, rec.data(), uint32_t(rec.size()), 0, &v));
    EXPECT_EQ(size, 656384u);
    EXPECT_GT(runs.size(), 3u);
    // A deleted $I: resident data, no runs.
    ASSERT_TRUE(read_record_fixed_up(&v, rec, 616));
    ASSERT_TRUE(get_unnamed_data_runs(size, runs, rec.data(), uint32_t(rec.size()), 616, &v));
    EXPECT_EQ(size, 544u);
    // The list still held $MFT's runs from the call before, so an empty one shows that the
    // function clears it.
    EXPECT_TRUE(runs.empty());
    // Record 5, the root folder: no unnamed $DATA.
    ASSERT_TRUE(read_record_fixed_up(&v, rec, 5));
    EXPECT_FALSE(get_unnamed_data_runs(size, runs, rec.data(), uint32_t(rec.size()), 5, &v));
    // Failure sets size to 0 and does not leave the 544 of the call before.
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(get_unnamed_data_runs(size, runs, nullptr, 1024, 5, &v));
    EXPECT_FALSE(get_unnamed_data_runs(size, runs, rec.data(), 1024, 5, nullptr));
}
