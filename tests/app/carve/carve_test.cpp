// The carvers over byte-built clusters: FILE records at 1024-byte steps and
// INFO2 databases at the start of a window, cut at the bytes given.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "app/app_test_util.h"
#include "app/carve/carving.h"
#include "app/options/trash_options.h"
#include "disk/raw_disk_io.h"
#include "ntfs/record_builder.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace {

using app_test::bytes;
using app_test::info2_rec;

constexpr uint64_t base_offset = 0x40000;  // absolute offset of every test buffer
constexpr uint64_t recycle_folder = 0x28 | (1ull << 48);

// A run whose results go to a file, over an open (empty) device.
struct carve_run {
    vok_test::temp_dir tmp;
    trash_options o;
    std::ostringstream results;
    carve_run(uint32_t cluster = 4096) {
        o.m_source = new RAW_DISK_IO(tmp.write("device.img", std::string(4096, '\0')));
        o.m_owns_source = 1;
        o.m_results_stream = &results;
        o.m_cluster_bytes = cluster;
        o.m_record_size = 1024;
        o.m_tag = "info2";
        o.m_source_label = "unalloc scan";
        o.m_append = 0;
    }
    int32_t carve(bytes& buffer, uint32_t length, uint64_t cluster_number = 0x40) {
        carve_context c{};
        c.volume = o.m_source;
        c.context = &o;
        c.data = buffer.data();
        c.length = length;
        c.offset = base_offset;
        c.index = cluster_number;
        return carve_from_cluster(&c);
    }
};

// The FILE record of a $I file in the recycle folder (record 0x28).
bytes i_record(uint32_t number, uint16_t usa_count = 3, uint16_t sequence = 5) {
    recb::record r(number, 1);
    r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
    r.resident(0x30, 1, u"", recb::fn_value(recycle_folder, u"$IABC" + std::u16string(1, char16_t('0' + number % 10)) + u".txt", 1));
    r.resident(0x80, 2, u"", app_test::make_i_v2("C:\\Users\\x\\a.txt"));
    recb::put16(r.b, 6, usa_count);
    recb::put16(r.b, 16, sequence);
    return r.b;
}

bytes info2_bytes(const std::string& path = "C:\\Docs\\Report.DOC") {
    info2_rec r;
    r.wide_path = path;
    r.rec_num = 5;
    return app_test::make_info2({r});
}

void put(bytes& buffer, size_t at, const bytes& what) {
    std::copy(what.begin(), what.begin() + std::min(what.size(), buffer.size() - at), buffer.begin() + at);
}

}  // namespace

TEST(Carve, ClusterTable) {
    struct row {
        const char* what;
        uint32_t cluster;
        uint32_t length;
        std::vector<uint32_t> records;  // FILE records at these offsets
        int64_t info2 = -1;             // INFO2 data at this offset
        uint16_t usa_count = 3;
        size_t entries;                 // records carved
        size_t windows;                 // INFO2 windows carved
        size_t window_bytes = 0;
    } rows[] = {
        {"record at byte 0", 4096, 4096, {0}, -1, 3, 1, 0},
        {"a record at every 1024-byte slot", 4096, 4096, {0, 1024, 2048, 3072}, -1, 3, 4, 0},
        {"record at 3072 of a 4096-byte window", 4096, 4096, {3072}, -1, 3, 1, 0},
        {"2048-byte window: record at 1024", 2048, 4096, {1024}, -1, 3, 1, 0},
        {"2048-byte window: nothing at 1536", 2048, 4096, {1536}, -1, 3, 0, 0},
        {"update-sequence count 10", 4096, 4096, {0}, -1, 10, 0, 0},
        {"update-sequence count 3", 4096, 4096, {0}, -1, 3, 1, 0},
        // Counts that cover no sector of the record, or one of its two.
        {"update-sequence count 1", 4096, 4096, {0}, -1, 1, 0, 0},
        {"update-sequence count 0", 4096, 4096, {0}, -1, 0, 0, 0},
        {"update-sequence count 2", 4096, 4096, {0}, -1, 2, 0, 0},
        {"512-byte clusters carve no record", 512, 4096, {0}, -1, 3, 0, 0},
        {"512-byte clusters still find INFO2", 512, 4096, {}, 0, 3, 0, 1, 4096},
        {"512-byte clusters: INFO2 at byte 1024 of a 4096-byte read", 512, 4096, {}, 1024, 3, 0, 1, 3072},
        {"INFO2 816 bytes from the end", 1024, 1024 + 816, {}, 1024, 3, 0, 1, 816},
        {"INFO2 815 bytes from the end", 1024, 1024 + 815, {}, 1024, 3, 0, 0},
        {"record in a last window of 1500 bytes", 4096, 4096 + 1500, {4096}, -1, 3, 1, 0},
        {"record in a last window of 1000 bytes", 4096, 4096 + 1000, {4096}, -1, 3, 0, 0},
        {"record at 1024 of a 2047-byte buffer", 4096, 2047, {1024}, -1, 3, 0, 0},
        {"INFO2 in the second window", 4096, 8192, {}, 4096, 3, 0, 1, 4096},
        {"INFO2 at a window's start behind a record", 4096, 8192, {0}, 4096, 3, 1, 1, 4096},
        {"INFO2 not at a window's start", 4096, 8192, {}, 2048, 3, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        carve_run run(r.cluster);
        bytes buffer(r.length, 0);
        for (uint32_t at : r.records) put(buffer, at, i_record(0x41 + at / 1024, r.usa_count));
        if (r.info2 >= 0) put(buffer, size_t(r.info2), info2_bytes());
        // A raw walk hands at most one cluster and skips the carver where
        // its test says there is nothing: never where it would find a thing.
        const bool may_find = carve_cluster_may_find(buffer.data(), r.length);
        EXPECT_EQ(run.carve(buffer, r.length), 0);
        EXPECT_EQ(run.o.m_entries.size(), r.entries);
        if (r.length <= r.cluster && (r.entries || r.windows)) {
            EXPECT_TRUE(may_find);
        }
        for (const _inode_attributes& e : run.o.m_entries) {
            EXPECT_EQ(e.record_offset, base_offset + (e.inode - 0x41) * 1024);
            EXPECT_EQ(e.name.substr(0, 5), "$IABC");
            // Named by the pass that carved it, for its rows to say.
            EXPECT_EQ(e.tag, "unalloc scan");
            EXPECT_EQ(e.parse_flags, 0x4au);
            EXPECT_FALSE(e.file_data.empty());
            EXPECT_EQ(run.o.m_ref_map.count(mft_inode_t(5, e.inode)), 1u);
            EXPECT_EQ(run.o.m_inode_map.count(e.inode), 1u);
        }
        ASSERT_EQ(run.o.m_carved.size(), r.windows);
        if (r.windows == 1) {
            const trash_entry& w = run.o.m_carved[0];
            EXPECT_EQ(w.carved, 1);
            EXPECT_EQ(w.carved_data.size(), r.window_bytes);
            EXPECT_TRUE(std::equal(w.carved_data.begin(), w.carved_data.end(), buffer.begin() + r.info2));
            EXPECT_EQ(w.offset, base_offset + r.info2);
            EXPECT_EQ(w.src, "carve from cluster");
            EXPECT_EQ(w.other_info, "unalloc scan");
            EXPECT_EQ(w.index_inode.inode, 0x40u);
            EXPECT_EQ(w.index_inode.name, "carve from cluster");
            EXPECT_EQ(w.index_inode.record_offset, base_offset + r.info2);
            EXPECT_EQ(w.index_inode.tag, "unalloc scan");
            EXPECT_EQ(run.o.m_source_path, "carve from cluster");
            EXPECT_EQ(run.o.m_append, 1);
        }
    }
}

// The test of a cluster beside the carver: true where a "FILE" starts at a
// 1024-byte step or the window starts with the size of an INFO2 record.
TEST(Carve, ClusterTestLooksWhereTheCarverLooks) {
    struct row {
        const char* what;
        uint32_t length;
        int64_t file_at;   // "FILE" at this offset
        int64_t info2_at;  // INFO2 data at this offset
        bool may_find;
    } rows[] = {
        {"zeros", 4096, -1, -1, false},
        {"FILE at 0", 4096, 0, -1, true},
        {"FILE at 3072", 4096, 3072, -1, true},
        {"FILE at 512, between the steps", 4096, 512, -1, false},
        {"FILE whose signature ends the bytes", 3076, 3072, -1, false},
        {"FILE with one byte after its signature", 3077, 3072, -1, true},
        {"INFO2 at the start", 4096, -1, 0, true},
        {"INFO2 at the start of 816 bytes", 816, -1, 0, true},
        {"INFO2 at the start of 815 bytes", 815, -1, 0, false},
        {"INFO2 not at the start", 4096, -1, 1024, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        bytes buffer(r.length, 0);
        if (r.file_at >= 0) put(buffer, size_t(r.file_at), {'F', 'I', 'L', 'E'});
        if (r.info2_at >= 0) put(buffer, size_t(r.info2_at), info2_bytes());
        EXPECT_EQ(carve_cluster_may_find(buffer.data(), r.length), r.may_find);
    }
    EXPECT_FALSE(carve_cluster_may_find(nullptr, 4096));
}

TEST(Carve, RecordAtByteZeroIsNeverReadAsInfo2) {
    // Whether or not the record decodes, a window that starts with "FILE"
    // is an MFT window.
    for (const char* head : {"FILE", "FILX"}) {
        carve_run run;
        bytes buffer(4096, 0);
        put(buffer, 0, info2_bytes());
        std::copy(head, head + 4, buffer.begin());
        run.carve(buffer, 4096);
        EXPECT_EQ(run.o.m_carved.size(), head[3] == 'E' ? 0u : 1u) << head;
    }
}

TEST(Carve, Info2NeedsADriveLetterPath) {
    carve_run run;
    bytes buffer(4096, 0);
    put(buffer, 0, info2_bytes("\\\\server\\share\\a.txt"));
    run.carve(buffer, 4096);
    EXPECT_TRUE(run.o.m_carved.empty());
}

TEST(Carve, SameRecordTwiceIsAddedOnce) {
    carve_run run;
    bytes first(4096, 0), second(4096, 0);
    put(first, 0, i_record(0x41));
    put(second, 2048, i_record(0x41));
    run.carve(first, 4096);
    run.carve(second, 4096);
    ASSERT_EQ(run.o.m_entries.size(), 1u);
    EXPECT_EQ(run.o.m_entries[0].record_offset, base_offset);
    // Another sequence number is another file.
    bytes third(4096, 0);
    put(third, 0, i_record(0x41, 3, 6));
    run.carve(third, 4096);
    EXPECT_EQ(run.o.m_entries.size(), 2u);
}

TEST(Carve, NothingWithoutAResultsFileOrBytes) {
    bytes buffer(4096, 0);
    put(buffer, 0, info2_bytes());
    put(buffer, 1024, i_record(0x42));
    struct row {
        const char* what;
        void (*change)(carve_run&);
        uint32_t length;
    } rows[] = {
        {"results on standard output", [](carve_run& r) { r.o.m_results_stream = nullptr; }, 4096},
        {"results stream failed", [](carve_run& r) { r.results.setstate(std::ios::badbit); }, 4096},
        {"cluster size 0", [](carve_run& r) { r.o.m_cluster_bytes = 0; }, 4096},
        {"length 0", [](carve_run&) {}, 0},
        {"everything in place", [](carve_run&) {}, 4096},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        carve_run run;
        r.change(run);
        bytes copy = buffer;
        run.carve(copy, r.length);
        const bool carves = std::string(r.what) == "everything in place";
        EXPECT_EQ(run.o.m_carved.size(), carves ? 1u : 0u);
        EXPECT_EQ(run.o.m_entries.size(), carves ? 1u : 0u);
    }
    // The cluster carver needs its source; the record carver does not.
    carve_run run;
    bytes copy = buffer;
    carve_context c{};
    c.context = &run.o;
    c.data = copy.data();
    c.length = 4096;
    EXPECT_EQ(carve_from_cluster(&c), 0);
    EXPECT_TRUE(run.o.m_carved.empty());
    c.data = copy.data() + 1024;
    c.length = 3072;
    c.index = 0x42;
    EXPECT_EQ(carve_mft_record(&c), 1);
    EXPECT_EQ(carve_mft_record(&c), 0);  // already collected
}

TEST(Carve, RecordThatFailsTheFilterIsRemoved) {
    carve_run run;
    run.o.m_use_index_lookup = 1;  // files are kept only below known recycle folders
    bytes buffer(4096, 0);
    put(buffer, 0, i_record(0x41));
    run.carve(buffer, 4096);
    EXPECT_TRUE(run.o.m_entries.empty());
    EXPECT_TRUE(run.o.m_ref_map.empty());
    run.o.m_lookup_dirs.insert(0x28);
    run.carve(buffer, 4096);
    EXPECT_EQ(run.o.m_entries.size(), 1u);
}

TEST(Carve, ProgressCarverCarvesEachBuffer) {
    carve_run run;
    run.o.progress = 0;
    run.o.progress_total = 1 << 20;
    bytes buffer(4096, 0);
    put(buffer, 0, info2_bytes());
    EXPECT_EQ(carve_buffer_with_progress(run.o.m_source, &run.o, buffer.data(), 4096, 0x3000), 0);
    ASSERT_EQ(run.o.m_carved.size(), 1u);
    EXPECT_EQ(run.o.m_carved[0].offset, 0x3000u);
    EXPECT_EQ(run.o.m_carved[0].index_inode.inode, 0u);
    EXPECT_EQ(carve_buffer_with_progress(run.o.m_source, nullptr, buffer.data(), 4096, 0), 0);
}

// The shadow-copy pass on a volume of 512-byte clusters, over store runs laid
// on a fresh volume byte by byte: each store cluster is carved with the
// store's bytes from it on, 4096 of them, through the store's next run and
// never past its end; one database met by several reads is filed once.
TEST(Carve, StoreClustersOfASmallClusterVolume) {
    if (!vok_test::have_program("mkntfs")) VOK_SKIP() << "mkntfs is not installed";
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("c512.img", std::string(8u << 20, '\0'));
    const auto made = vok_test::run_process("mkntfs", {"-q", "-F", "-Q", "-s", "512", "-c", "512", image});
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<info2_rec> recs(4);
    for (size_t i = 0; i < recs.size(); ++i) {
        recs[i].wide_path = "C:\\Docs\\file" + std::to_string(i) + ".txt";
        recs[i].rec_num = uint32_t(i + 1);
    }
    const bytes info2 = app_test::make_info2(recs);  // 3220 bytes
    // Free clusters of the fresh volume (16384 of them) in its last quarter.
    constexpr uint64_t a = 13000, b = 13100, b2 = 14000, c = 15000;
    std::string disk = vok_test::read_file(image);
    auto lay = [&](uint64_t cluster, const bytes& what, size_t from, size_t count) {
        std::copy(what.begin() + from, what.begin() + from + count, disk.begin() + cluster * 512);
    };
    lay(a + 2, info2, 0, info2.size());           // byte 1024 of the read of the store's first cluster
    lay(b + 1, info2, 0, 512);                    // the last cluster of a run ...
    lay(b2, info2, 512, info2.size() - 512);      // ... and the store's next run
    lay(c + 1, info2, 0, info2.size());           // two clusters before the store's end
    const std::string laid = tmp.write("c512-laid.img", disk);

    struct row {
        const char* what;
        std::vector<LCN_RUN_EX> runs;
        uint64_t clusters, at;
        size_t bytes, records;
    } rows[] = {
        {"INFO2 in the store's third cluster", {{a, 0, 16, false}}, 16, a + 2, 4096, 4},
        {"INFO2 across two runs of the store", {{b, 0, 2, false}, {b2, 2, 14, false}}, 16, b + 1, 4096, 4},
        {"INFO2 two clusters before the store's end", {{c, 0, 3, false}}, 3, c + 1, 1024, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        CNtfs volume(laid, 0, false, false, ntfs_source_path);
        ASSERT_TRUE(volume.is_valid());
        ASSERT_EQ(volume.m_cluster_size, 512);
        carve_run run(512);
        run.o.m_source_label = "\"VSS Store\":\"k\"";
        EXPECT_EQ(carve_store_clusters(&volume, &run.o, r.runs), r.clusters);
        ASSERT_EQ(run.o.m_carved.size(), 1u);
        const trash_entry& w = run.o.m_carved[0];
        EXPECT_EQ(w.offset, r.at * 512);
        ASSERT_EQ(w.carved_data.size(), r.bytes);
        const size_t same = std::min(r.bytes, info2.size());
        EXPECT_TRUE(std::equal(info2.begin(), info2.begin() + same, w.carved_data.begin()));
        std::vector<trash_entry> decoded;
        const _inode_attributes index_file = inode_entry_of(w.index_inode);
        ASSERT_TRUE(add_info2_records(decoded, w.carved_data.data(), int32_t(w.carved_data.size()), false,
                                      &index_file, true));
        EXPECT_EQ(decoded.size(), r.records);
    }
}

namespace {

// n INFO2 records numbered from 1.
bytes numbered_info2(size_t n) {
    std::vector<info2_rec> recs(n);
    for (size_t i = 0; i < n; ++i) {
        recs[i].wide_path = "C:\\Docs\\f" + std::to_string(i) + ".txt";
        recs[i].rec_num = uint32_t(i + 1);
    }
    return app_test::make_info2(recs);
}

}  // namespace

// A database whose records pass to the end of the buffer that held its header
// is read on from the source behind it while its records go on passing.
TEST(Carve, Info2IsReadOnPastItsFirstCluster) {
    const bytes whole30 = numbered_info2(30);  // 24020 bytes
    bytes junk_behind = whole30;
    junk_behind.resize(whole30.size() + 8192, 0x41);
    struct row {
        const char* what;
        const bytes* source;  // what lies at base_offset on
        bool reader;          // a reader is set
        bool failing;         // it fails
        size_t bytes_kept, records;
        uint64_t asked_from;  // first offset the reader is asked for; 0: never asked
    } rows[] = {
        {"30 records, the clusters behind read", &whole30, true, false, 24020, 30, base_offset + 4096},
        {"30 records, then other bytes: cut after the last record", &junk_behind, true, false, 24020, 30,
         base_offset + 4096},
        {"no reader: the first cluster only", &whole30, false, false, 4096, 5, 0},
        {"a reader that fails: the first cluster only", &whole30, true, true, 4096, 5, base_offset + 4096},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        carve_run run;
        uint64_t first_asked = 0;
        if (r.reader) {
            const bytes& src = *r.source;
            const bool failing = r.failing;
            run.o.m_carve_read_on = [&src, &first_asked, failing](uint64_t offset, uint8_t* out, uint32_t& length) {
                if (first_asked == 0) first_asked = offset;
                if (failing || offset < base_offset || offset - base_offset >= src.size()) return false;
                const uint64_t at = offset - base_offset;
                length = static_cast<uint32_t>(std::min<uint64_t>(length, src.size() - at));
                std::copy(src.begin() + at, src.begin() + at + length, out);
                return true;
            };
        }
        bytes cluster(r.source->begin(), r.source->begin() + 4096);
        EXPECT_EQ(run.carve(cluster, 4096), 0);
        ASSERT_EQ(run.o.m_carved.size(), 1u);
        const trash_entry& w = run.o.m_carved[0];
        EXPECT_EQ(w.carved_data.size(), r.bytes_kept);
        EXPECT_EQ(first_asked, r.asked_from);
        std::vector<trash_entry> decoded;
        const _inode_attributes index_file = inode_entry_of(w.index_inode);
        ASSERT_TRUE(add_info2_records(decoded, w.carved_data.data(), int32_t(w.carved_data.size()), false,
                                      &index_file, true));
        ASSERT_EQ(decoded.size(), r.records);
        EXPECT_EQ(decoded.back().rec_num, r.records);
    }
}

// A database that ends inside its first cluster is not read on, and no
// database is read past the 16 MiB the INFO2 readers take.
TEST(Carve, Info2ReadOnStopsAtItsEndAndAt16MiB) {
    {
        carve_run run;
        bool asked = false;
        run.o.m_carve_read_on = [&asked](uint64_t, uint8_t*, uint32_t&) { return asked = true; };
        bytes cluster = numbered_info2(3);
        cluster.resize(4096, 0);
        run.carve(cluster, 4096);
        ASSERT_EQ(run.o.m_carved.size(), 1u);
        EXPECT_FALSE(asked);
        EXPECT_EQ(run.o.m_carved[0].carved_data.size(), 4096u);
    }
    carve_run run;
    const bytes record = numbered_info2(1);
    uint64_t reads = 0;
    // Endless records: every 800 bytes the same passing record.
    run.o.m_carve_read_on = [&record, &reads](uint64_t offset, uint8_t* out, uint32_t& length) {
        ++reads;
        for (uint32_t i = 0; i < length; ++i) out[i] = record[20 + (offset - base_offset + i + 780) % 800];
        return true;
    };
    bytes cluster(4096);
    for (uint32_t i = 0; i < 4096; ++i) cluster[i] = i < 20 ? record[i] : record[20 + (i + 780) % 800];
    run.carve(cluster, 4096);
    ASSERT_EQ(run.o.m_carved.size(), 1u);
    const size_t most = 16u << 20;
    EXPECT_LE(run.o.m_carved[0].carved_data.size(), most);
    EXPECT_EQ(run.o.m_carved[0].carved_data.size(), 20 + (most - 20) / 800 * 800);
    EXPECT_GT(reads, 0u);
}
