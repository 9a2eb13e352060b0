/*
 * Exercises reading MFT records through an mft_entries_ctx whose source is a bare $MFT image
 * instead of a volume. Records are built in memory, altered field by field where damage is wanted,
 * and laid end to end, so a record's position in the image is its number. file_source wraps such
 * an image in a context that is ready to read, while the record size test goes through open_source
 * and a file on disk. Reads are checked at three levels: raw bytes, validated record, and parsed
 * entry with its attribute list followed into extension records.
 */
#include <gtest/gtest.h>

#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/record_builder.h"
#include "support/test_support.h"

namespace {

// A resident $ATTRIBUTE_LIST value naming (type, record, attribute id) entries.
std::vector<uint8_t> list_value(const std::vector<std::tuple<uint32_t, uint64_t, uint16_t>>& entries)
{
    // Each entry takes 32 bytes: type at 0, entry length at 4, name offset at 7, file reference at
    // 0x10, attribute id at 0x18. The name length at 6 stays 0, so the entries are unnamed.
    std::vector<uint8_t> v;
    for (const auto& [type, record, id] : entries) {
        std::vector<uint8_t> e(32, 0);
        recb::put32(e, 0, type);
        recb::put16(e, 4, 32);
        e[7] = 26;
        // The top 16 bits of a file reference hold the sequence number, 1 here, so record 3 is
        // stored as 0x0001000000000003.
        recb::put64(e, 0x10, record | (1ull << 48));
        recb::put16(e, 0x18, id);
        v.insert(v.end(), e.begin(), e.end());
    }
    return v;
}

// A context reading the given records as an in-memory $MFT of 1024-byte records.
struct file_source {
    mft_entries_ctx ctx;
    explicit file_source(const std::vector<recb::record>& records)
    {
        std::vector<uint8_t> image;
        for (const auto& r : records) image.insert(image.end(), r.b.begin(), r.b.end());
        // The fields are set by hand, without open_source. Each record must be exactly 1024 bytes,
        // or those after it no longer sit at their own numbers.
        ctx.mft_file = new uni::fileio(image, false, false);
        ctx.record_size = 1024;
        ctx.record_size_learned = 1;
        ctx.attached = 1;
    }
};

}  // namespace

TEST(MftReaderContext, DefaultsResetAndClose)
{
    mft_entries_ctx ctx;
    EXPECT_EQ(ctx.record_size, 1024u);
    EXPECT_EQ(ctx.sector_size, 512u);
    EXPECT_EQ(ctx.source_kind, 255u);
    EXPECT_EQ(ctx.drive_number, -1);
    EXPECT_EQ(ctx.owns_volume, 1);
    EXPECT_EQ(ctx.indx_live_only, 1);
    EXPECT_EQ(ctx.attached, 0);
    EXPECT_FALSE(ctx.is_source_open());
    ctx.record_size = 4096;
    ctx.sector_size = 4096;
    ctx.include_zone_info = 1;
    ctx.mft_file_path = L"x";
    ctx.inode_filters.emplace(5, filter_metadata(5, L"a.txt", 3));
    // Without arguments, reset keeps the two sizes and clears the filters, path and options; with
    // arguments it also replaces the sizes.
    ctx.reset();
    EXPECT_EQ(ctx.record_size, 4096u);
    EXPECT_EQ(ctx.sector_size, 4096u);
    EXPECT_EQ(ctx.include_zone_info, 0);
    EXPECT_TRUE(ctx.mft_file_path.empty());
    EXPECT_TRUE(ctx.inode_filters.empty());
    ctx.reset(2048, 512);
    EXPECT_EQ(ctx.record_size, 2048u);
    EXPECT_EQ(mft_record_size(ctx), 2048u);
    // A size of 0 counts as not set, and mft_record_size answers 1024 in its place.
    ctx.record_size = 0;
    EXPECT_EQ(mft_record_size(ctx), 1024u);
    ctx.close_source();  // not attached: nothing happens
    EXPECT_FALSE(ctx.attach_volume(nullptr, false));
    EXPECT_EQ(ctx.attached, 0);

    // An open reader is a source without any volume; close_source releases it once.
    file_source fs({recb::record(0)});
    EXPECT_TRUE(fs.ctx.is_source_open());
    fs.ctx.close_source();
    EXPECT_EQ(fs.ctx.mft_file, nullptr);
    EXPECT_EQ(fs.ctx.attached, 0);
    EXPECT_FALSE(fs.ctx.is_source_open());
}

TEST(MftReaderContext, StandAloneMftRecordSize)
{
    vok_test::temp_dir dir;
    // The size follows from the update-sequence count at offset 6, which is one word for the
    // sequence number plus one per 512-byte sector: 3 gives 2 * 512 = 1024. A count of 4 would
    // give 1536, not a power of two, and 0 or 1 leaves no sector at all.
    struct row { uint16_t count; bool opens; uint32_t size; } rows[] = {
        {3, true, 1024}, {5, true, 2048}, {9, true, 4096}, {2, true, 512}, {0, false, 0}, {4, false, 0}, {1, false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        recb::record rec(0);
        recb::put16(rec.b, 6, r.count);
        std::vector<uint8_t> image = rec.b;
        // A fixed 8192-byte file makes the record count depend on the size learned: 16 records of
        // 512 bytes, but only 2 of 4096.
        image.resize(8192, 0);
        const std::string path = dir.write("mft" + std::to_string(r.count), image);
        mft_entries_ctx ctx;
        ctx.mft_file_path = std::wstring(path.begin(), path.end());
        EXPECT_EQ(ctx.open_source(), r.opens);
        EXPECT_EQ(ctx.attached, r.opens ? 1 : 0);
        if (!r.opens) {
            EXPECT_EQ(ctx.mft_file, nullptr);
            continue;
        }
        EXPECT_EQ(ctx.record_size, r.size);
        EXPECT_EQ(ctx.record_count, 8192u / r.size);
        EXPECT_EQ(ctx.source_kind, 36u);
        EXPECT_EQ(ctx.source_description, ctx.mft_file_path);
        EXPECT_TRUE(ctx.open_source());  // attached: returns at once
    }
    mft_entries_ctx missing;
    missing.mft_file_path = L"/nonexistent/$MFT";
    EXPECT_FALSE(missing.open_source());
    mft_entries_ctx nothing;
    EXPECT_FALSE(nothing.open_source());
}

TEST(MftReaderContext, SignaturesAndHeaderLimits)
{
    // The numbers must run from 0 in the order the records are given to file_source below.
    recb::record file(0), baad(1), indx(2), junk(3), bad_usa(4), bad_first(5), many(6);
    std::memcpy(baad.b.data(), "BAAD", 4);
    std::memcpy(indx.b.data(), "INDX", 4);
    std::memcpy(junk.b.data(), "JUNK", 4);
    // Three words starting at 0x2A would run over the record number stored at 44.
    recb::put16(bad_usa.b, 4, 0x2A);
    recb::put16(bad_first.b, 0x14, 0x50);
    // Ten words stand for nine sectors, 4608 bytes, which a 1024-byte record cannot hold.
    recb::put16(many.b, 6, 10);
    file_source fs({file, baad, indx, junk, bad_usa, bad_first, many});
    // The two readers differ on BAAD: read_mft_record returns the record and raises the flag, but
    // read_mft_entry refuses it. Number 7 is one past the last record.
    struct row { uint64_t n; bool read; bool is_baad; bool entry; } rows[] = {
        {0, true, false, true}, {1, true, true, false}, {2, true, false, true}, {3, false, false, false},
        {4, false, false, false}, {5, false, false, false}, {6, false, false, false}, {7, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.n);
        std::vector<uint8_t> out;
        // Starts as true so that a false afterwards proves the call wrote it, even when the read
        // fails.
        bool baad_flag = true;
        EXPECT_EQ(read_mft_record(out, &baad_flag, fs.ctx, r.n), r.read);
        EXPECT_EQ(baad_flag, r.is_baad);
        MFT_metadata m;
        EXPECT_EQ(read_mft_entry(m, fs.ctx, r.n, 0), r.entry);
        if (!r.entry) {
            EXPECT_TRUE(m.record.empty());
        }
    }
    // The raw read does not look at the signature, so the record refused above still comes back.
    std::vector<uint8_t> raw;
    ASSERT_TRUE(read_raw_mft_record(fs.ctx, raw, 3));
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "JUNK");
    // Starts at a value the record does not hold; 1 is the in-use bit alone.
    uint32_t flags = 9;
    ASSERT_TRUE(mft_record_flags(fs.ctx, &flags, 0));
    EXPECT_EQ(flags, 1u);
}

TEST(MftReaderContext, AttributeListTable)
{
    // Record 0 holds a resident $ATTRIBUTE_LIST; records 1..4 are candidates.
    recb::record ext1(1, 1, 0);
    // Both streams sit in one extension record, so two list entries can name the same record with
    // different attribute ids.
    ext1.resident(0x80, 0, u"one", {1});
    ext1.resident(0x80, 1, u"two", {2});
    recb::record wrong_base(2, 1, 9);  // names record 9 as its base
    wrong_base.resident(0x80, 0, u"stray", {3});
    recb::record wrong_number(4, 1, 0);
    recb::put32(wrong_number.b, 44, 44);  // carries another record number
    wrong_number.resident(0x80, 0, u"misplaced", {4});
    recb::record ext3(3, 1, 0);
    ext3.resident(0x30, 0, u"", recb::fn_value(5, u"listed.txt", 1));

    struct row {
        const char* what;
        std::vector<std::tuple<uint32_t, uint64_t, uint16_t>> entries;
        uint8_t by_extension;
        std::vector<std::string> streams;
        size_t names;
        size_t merged;
    } rows[] = {
        {"list naming itself", {{0x10, 0, 0}, {0x20, 0, 1}}, 0, {}, 0, 0},
        {"extension merged once for two entries", {{0x80, 1, 0}, {0x80, 1, 1}}, 0, {"one", "two"}, 0, 1},
        {"wrong base reference", {{0x80, 2, 0}}, 0, {}, 0, 1},
        {"wrong own record number", {{0x80, 4, 0}}, 0, {}, 0, 1},
        {"file name in an extension", {{0x30, 3, 0}, {0x80, 1, 0}}, 0, {"one", "two"}, 1, 2},
        {"record beyond the $MFT", {{0x80, 77, 0}}, 0, {}, 0, 1},
        {"credited to the extension", {{0x30, 3, 0}}, 1, {}, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        recb::record base(0);
        base.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
        base.resident(0x20, 1, u"", list_value(r.entries));
        // Position decides the number here, so ext3 goes before wrong_number although it is built
        // after it.
        file_source fs({base, ext1, wrong_base, ext3, wrong_number});
        fs.ctx.attr_list_by_extension = r.by_extension;
        MFT_metadata m;
        ASSERT_TRUE(read_mft_entry(m, fs.ctx, 0, 0));
        EXPECT_EQ(m.has_attribute_list, 1);
        EXPECT_EQ(m.non_resident_list, 0);
        std::vector<std::string> streams;
        for (const auto& [k, a] : m.attributes)
            if (a.named_stream) streams.push_back(std::string(a.name.begin(), a.name.end()));
        // Sorted because the order of the attribute map is not what is being tested.
        std::sort(streams.begin(), streams.end());
        EXPECT_EQ(streams, r.streams);
        EXPECT_EQ(m.file_names.size(), r.names);
        // Counts the distinct extension records the list led to, including those that gave
        // nothing: a wrong base or a record past the end still counts as 1, the base record itself
        // as 0.
        EXPECT_EQ(m.merged_records.size(), r.merged);
        if (r.names) {
            const auto& key = m.file_names.begin()->first;
            // The key joins parent record, name and the record credited with the name. That last
            // part is the base record 0 by default, and extension record 3 when
            // attr_list_by_extension is set.
            EXPECT_EQ(key, r.by_extension ? "00000005_listed.txt_00000003" : "00000005_listed.txt_00000000");
        }
    }
}

TEST(MftReaderContext, NonResidentListOnStandAloneMft)
{
    recb::record base(0);
    // The run bytes mean one cluster at cluster 0x30: header 0x11 announces a one-byte length and
    // a one-byte offset. That cluster lies on a volume, and this context has none.
    base.non_resident(0x20, 1, u"", {0x11, 0x01, 0x30}, 0, 0, 4096, 64);
    file_source fs({base});
    MFT_metadata m;
    // A list that cannot be followed does not fail the entry; it is only marked as non-resident
    // and nothing is merged.
    ASSERT_TRUE(read_mft_entry(m, fs.ctx, 0, 0));
    EXPECT_EQ(m.has_attribute_list, 1);
    EXPECT_EQ(m.non_resident_list, 1);
    EXPECT_TRUE(m.merged_records.empty());
}

TEST(MftReaderContext, RecordCutShortAtTheEndOfTheFile)
{
    // The last record of an extracted $MFT holds only 16 bytes of a FILE header.
    recb::record whole(0);
    std::vector<uint8_t> image = whole.b;
    // The image is 1040 bytes, so record 1 starts at 1024 with a good signature but ends long
    // before its 1024 bytes do.
    image.insert(image.end(), whole.b.begin(), whole.b.begin() + 16);
    mft_entries_ctx ctx;
    // attached keeps its default of 0 here; an open mft_file is enough for these reads.
    ctx.mft_file = new uni::fileio(image, false, false);
    ctx.record_size = 1024;
    ctx.record_size_learned = 1;
    std::vector<uint8_t> out;
    bool baad = false;
    EXPECT_TRUE(read_mft_record(out, &baad, ctx, 0));
    EXPECT_FALSE(read_mft_record(out, &baad, ctx, 1));
    MFT_metadata m;
    EXPECT_FALSE(read_mft_entry(m, ctx, 1, 0));
}
