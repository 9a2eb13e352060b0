/*
 * Checks how USN change journal records are validated, decoded into usn_entry, ordered and turned
 * into text. Apart from the stored journal image, the record bytes come from named_record and
 * v4_record: a test takes a sound record, changes one field through put16, put32 or put64, and
 * views the bytes as a record type. The bytes go to valid, which takes a record limit, or to the
 * usn_entry constructor, which reports its verdict in a field also named valid. The last test
 * walks the journal image by record length.
 */
#include "disk/usn_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "time/qe_time.h"
#include "time/time_text.h"

namespace {

// These helpers neither grow nor check the vector: at plus the width of v must stay within
// b.size(). They copy in host byte order, so the records have the little-endian disk layout on a
// little-endian host.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }

// The sequence takes the high 16 bits and the record number the low 48, so ref(30, 1) is
// 0x000100000000001E.
uint64_t ref(uint64_t record, uint16_t sequence) { return uint64_t(sequence) << 48 | record; }

// A version 2 or 3 record with the name `name` (ASCII as UTF-16LE).
std::vector<uint8_t> named_record(uint16_t major, const std::string& name) {
    // The name follows the fixed part at once: 60 bytes in version 2, 76 in version 3, whose two
    // references take 16 bytes each instead of 8.
    const size_t off = major == 2 ? 60 : 76;
    std::vector<uint8_t> b(off + name.size() * 2, 0);
    put32(b, 0, uint32_t(b.size()));
    put16(b, 4, major);
    // Offsets of the file reference, the parent reference and the USN. The later fields keep their
    // distance from the USN in both versions, so the time stamp is at 32 in version 2 and at 48 in
    // version 3.
    const size_t f = 8, p = major == 2 ? 16 : 24, u = major == 2 ? 24 : 40;
    put64(b, f, ref(30, 1));
    put64(b, p, ref(5, 5));
    put64(b, u, 112);
    put64(b, u + 8, 130933917272187500ull);  // time stamp
    put32(b, u + 16, 0x80000100);            // reason
    put32(b, u + 20, 1);                     // source
    put32(b, u + 24, 260);                   // security id
    put32(b, u + 28, 0x20);                  // attributes
    put16(b, u + 32, uint16_t(name.size() * 2));
    put16(b, u + 34, uint16_t(off));
    // The high byte of each UTF-16LE unit is already zero from the vector's construction.
    for (size_t i = 0; i < name.size(); ++i) b[off + 2 * i] = uint8_t(name[i]);
    return b;
}

// The references take 16 bytes each here, which puts the USN at 40. No time stamp or name is set,
// as the decoded entry has neither.
std::vector<uint8_t> v4_record() {
    std::vector<uint8_t> b(80, 0);
    put32(b, 0, 80);
    put16(b, 4, 4);
    put64(b, 8, ref(30, 1));
    put64(b, 24, ref(0xFFFFFFFFFFull, 2));  // the parent's record number is not tested
    put64(b, 40, 999);
    put32(b, 48, 0x2);
    put32(b, 52, 0x4);
    return b;
}

// The view copies nothing, so it is good only while the vector lives and keeps its storage.
const usn_record_type2* v2(const std::vector<uint8_t>& b) { return reinterpret_cast<const usn_record_type2*>(b.data()); }
const usn_record_type3* v3(const std::vector<uint8_t>& b) { return reinterpret_cast<const usn_record_type3*>(b.data()); }

TEST(UsnRecords, Version2And3Tests) {
    auto one = named_record(2, "a");  // length 62
    EXPECT_TRUE(v2(one)->valid(one.size(), 0xFFFFFFFF));
    // Each change breaks one field of a sound version 2 record of 62 bytes. In the last case 60 +
    // 0xFFF0 is 65580, which 16 bits would cut to 44.
    struct {
        const char* what;
        void (*change)(std::vector<uint8_t>&);
    } failing[] = {
        {"length 61", [](auto& b) { put32(b, 0, 61); }},
        {"minor 1", [](auto& b) { put16(b, 6, 1); }},
        {"major 5", [](auto& b) { put16(b, 4, 5); }},
        {"time 0", [](auto& b) { put64(b, 32, 0); }},
        {"usn 0", [](auto& b) { put64(b, 24, 0); }},
        {"sequence 0", [](auto& b) { put64(b, 8, ref(30, 0)); }},
        {"sequence F001", [](auto& b) { put64(b, 8, ref(30, 0xF001)); }},
        {"record FFFFFFFF", [](auto& b) { put64(b, 8, ref(0xFFFFFFFF, 1)); }},
        {"parent sequence F001", [](auto& b) { put64(b, 16, ref(5, 0xF001)); }},
        {"name offset 76", [](auto& b) { put16(b, 58, 76); }},
        {"attributes", [](auto& b) { put32(b, 52, 0x500001); }},
        {"name past the record", [](auto& b) { put16(b, 56, 4); }},
        // A 16-bit sum of offset and length would wrap below the record length.
        {"wrapping name length", [](auto& b) { put16(b, 56, 0xFFF0); }},
    };
    for (const auto& c : failing) {
        auto b = named_record(2, "a");
        c.change(b);
        // With 100 spare bytes on offer, a refusal can't come from too little data, so it must
        // come from the changed field.
        EXPECT_FALSE(v2(b)->valid(b.size() + 100, 0xFFFFFFFF)) << c.what;
        EXPECT_FALSE(usn_entry(v2(b), b.size() + 100, 0).valid) << c.what;
    }
    // More than the available bytes, or more than 4096.
    EXPECT_FALSE(v2(one)->valid(61, 0xFFFFFFFF));
    // 60 + 2 * 2100 gives a record of 4260 bytes, above the 4096 allowed, although it is complete.
    auto big = named_record(2, std::string(2100, 'x'));
    EXPECT_FALSE(v2(big)->valid(big.size(), 0xFFFFFFFF));
    // The record limit bounds both references.
    EXPECT_FALSE(v2(one)->valid(one.size(), 30));
    // The limit is exclusive: file record 30 fails under a limit of 30 and passes under 31.
    EXPECT_TRUE(v2(one)->valid(one.size(), 31));

    auto three = named_record(3, "abc");
    EXPECT_TRUE(v3(three)->valid(three.size(), 0xFFFFFFFF));
    // Offset 74 holds the name offset in version 3. The value 60 would be right in version 2, but
    // here it points into the fixed part.
    put16(three, 74, 60);
    EXPECT_FALSE(v3(three)->valid(three.size(), 0xFFFFFFFF));
    // A version 2 record is not read through the longer version 3 view.
    EXPECT_FALSE(v3(one)->valid(one.size(), 0xFFFFFFFF));
}

TEST(UsnRecords, Decoding) {
    auto b = named_record(3, "report.docx");
    usn_entry e(v3(b), b.size(), 0x1234);
    ASSERT_TRUE(e.valid);
    EXPECT_EQ(e.file_reference, ref(30, 1));
    EXPECT_EQ(e.parent_reference, ref(5, 5));
    EXPECT_EQ(e.usn, 112u);
    EXPECT_EQ(e.timestamp, 130933917272187500ull);
    EXPECT_EQ(e.reason, 0x80000100u);
    EXPECT_EQ(e.source_info, 1u);
    EXPECT_EQ(e.security_id, 260u);
    EXPECT_EQ(e.file_attributes, 0x20u);
    EXPECT_EQ(e.name, L"report.docx");
    EXPECT_EQ(e.caller_value, 0x1234u);

    // A name of 200 characters is kept whole, while one of 201 is cut down to ten, not to 200.
    auto n200 = named_record(2, std::string(200, 'n'));
    EXPECT_EQ(usn_entry(v2(n200), n200.size(), 0).name, std::wstring(200, L'n'));
    auto n201 = named_record(2, std::string(201, 'n'));
    EXPECT_EQ(usn_entry(v2(n201), n201.size(), 0).name, std::wstring(10, L'n'));

    auto four = v4_record();
    usn_entry e4(reinterpret_cast<const usn_record_type4*>(four.data()), four.size(), 7);
    ASSERT_TRUE(e4.valid);
    EXPECT_EQ(e4.usn, 999u);
    EXPECT_EQ(e4.parent_reference, ref(0xFFFFFFFFFFull, 2));
    EXPECT_EQ(e4.reason, 2u);
    EXPECT_EQ(e4.source_info, 4u);
    EXPECT_EQ(e4.timestamp, 0u);
    EXPECT_TRUE(e4.name.empty());
    // The smallest accepted length is 64. The constructor takes no record limit, yet refuses
    // record 0xFFFFFFFF and accepts the one below.
    struct {
        const char* what;
        void (*change)(std::vector<uint8_t>&);
        bool valid;
    } v4_cases[] = {
        {"length 63", [](auto& b) { put32(b, 0, 63); }, false},
        {"length 64", [](auto& b) { put32(b, 0, 64); }, true},
        {"usn 0", [](auto& b) { put64(b, 40, 0); }, false},
        {"record FFFFFFFF", [](auto& b) { put64(b, 8, ref(0xFFFFFFFF, 1)); }, false},
        {"record FFFFFFFE", [](auto& b) { put64(b, 8, ref(0xFFFFFFFE, 1)); }, true},
        {"parent sequence F001", [](auto& b) { put64(b, 24, ref(5, 0xF001)); }, false},
    };
    for (const auto& c : v4_cases) {
        auto r = v4_record();
        c.change(r);
        EXPECT_EQ(usn_entry(reinterpret_cast<const usn_record_type4*>(r.data()), r.size(), 0).valid, c.valid) << c.what;
    }
    // The cast names the record type, which a bare nullptr can't do.
    EXPECT_FALSE(usn_entry(static_cast<const usn_record_type2*>(nullptr), 100, 0).valid);
}

TEST(UsnRecords, Ordering) {
    usn_entry a, b;
    a.file_reference = b.file_reference = 5;
    a.timestamp = 10, b.timestamp = 20;
    EXPECT_TRUE(usn_entry_less(a, b));
    EXPECT_FALSE(usn_entry_less(b, a));
    // The file reference is compared before the time stamp: b now comes first although its time is
    // later.
    a.file_reference = 6;
    EXPECT_TRUE(usn_entry_less(b, a));
    EXPECT_FALSE(usn_entry_less(a, b));
}

TEST(UsnRecords, FlagTexts) {
    // The close flag is left out unless with_close is set or it is the sole flag. A value without
    // a known flag gives "unk", and the texts follow a fixed order.
    struct {
        uint32_t reason;
        bool with_close;
        const char* text;
    } reasons[] = {
        {0x80000000, false, "file_closed"},
        {0x80000100, false, "file_created"},
        {0x80000100, true, "file_created; file_closed"},
        {0, false, "unk"},
        {0x8, false, "unk"},
        {0x3, true, "data_overwritten; data_appended"},
        {0x200000 | 0x1000 | 0x2000, false, "file_old_name; file_new_name; ads_added_or_deleted"},
    };
    for (const auto& r : reasons) EXPECT_EQ(usn_reason_to_string(r.reason, r.with_close), r.text);
    EXPECT_EQ(usn_source_info_to_string(0), "-");
    EXPECT_EQ(usn_source_info_to_string(0x3), "os_file_change, priv_data_stream_added");
    EXPECT_EQ(usn_source_info_to_string(0x4), "update_replicated_file");
    EXPECT_EQ(usn_file_attributes_to_string(0x8), "unk");
    EXPECT_EQ(usn_file_attributes_to_string(0x12), "hidden; dir");
    EXPECT_EQ(usn_file_attributes_to_string(0x10000 | 0x4000 | 0x1), "readonly; encrypted; virtual");
}

TEST(UsnRecords, DumpFormatWritesNothingAndEndsDecimal) {
    auto b = named_record(2, "a");
    std::ostringstream os;
    usn_record_dump_format(os, b.data(), uint32_t(b.size()), false) << 255;
    EXPECT_EQ(os.str(), "255");
    EXPECT_EQ(os.fill(), '0');
    std::ostringstream untouched;
    // A length of 4 leaves the stream as it was, unless the last argument forces the change.
    usn_record_dump_format(untouched, b.data(), 4, false);
    EXPECT_EQ(untouched.fill(), ' ');
    std::ostringstream forced;
    usn_record_dump_format(forced, b.data(), 4, true) << 10;
    EXPECT_EQ(forced.str(), "10");
    std::ostringstream view;
    usn_record_dump_format(v2(b), view) << 16;
    EXPECT_EQ(view.str(), "16");
    EXPECT_EQ(view.fill(), '0');
}

TEST(UsnRecords, JournalFixture) {
    VOK_NEED_FIXTURE(path, "images/UsnJrnl.raw");
    std::string bytes = vok_test::read_file(path);
    ASSERT_EQ(bytes.size(), 1728u);
    const auto* base = reinterpret_cast<const uint8_t*>(bytes.data());
    int records = 0, valid = 0;
    for (size_t off = 0; off + 8 <= bytes.size();) {
        uint32_t length;
        std::memcpy(&length, base + off, 4);
        // A length of 0 would keep the walk at the same offset for ever.
        ASSERT_GE(length, 8u);
        const auto* r = reinterpret_cast<const usn_record_type2*>(base + off);
        EXPECT_EQ(r->header.major_version, 2);
        usn_entry e(r, bytes.size() - off, off);
        ++records;
        valid += e.valid;
        if (off == 0) {
            EXPECT_FALSE(e.valid);  // USN 0
        }
        // In this record the USN equals the record's offset in the image.
        if (off == 112) {
            ASSERT_TRUE(e.valid);
            EXPECT_EQ(reference_record(e.file_reference), 30u);
            EXPECT_EQ(reference_sequence(e.file_reference), 1);
            EXPECT_EQ(reference_record(e.parent_reference), 5u);
            EXPECT_EQ(reference_sequence(e.parent_reference), 5);
            EXPECT_EQ(e.usn, 112u);
            std::ostringstream when;
            write_date_time(when, qe::time(e.timestamp, 1u));
            EXPECT_EQ(when.str(), "2015-11-30 21:15:27.218");
            // The time counts 100 ns units, so 2187500 is .21875 s; the text above cuts it to
            // .218.
            EXPECT_EQ(e.timestamp % 10000000, 2187500u);  // .218750
            EXPECT_EQ(usn_reason_to_string(e.reason, true), "file_created; file_closed");
            EXPECT_EQ(usn_file_attributes_to_string(e.file_attributes), "archive");
            EXPECT_EQ(e.name, L"Nieuw - Tekstdocument.txt");
            EXPECT_EQ(e.caller_value, 112u);
        }
        off += length;
    }
    // The record at offset 0 has USN 0 and is the one that does not count as valid.
    EXPECT_EQ(records, 19);
    EXPECT_EQ(valid, 18);
}

}  // namespace
