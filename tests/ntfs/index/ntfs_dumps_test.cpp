// Structure dumps: view-index entries, $I30 lines, INDX headers, index roots,
// record headers, object ids and versions, byte for byte; truncated bytes.
#include "ntfs/index/ntfs_dumps.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ntfs/record_builder.h"

using recb::put16;
using recb::put32;
using recb::put64;

namespace {

// A count of 100-nanosecond ticks since 1601, the NTFS time unit: one second is 10,000,000.
constexpr uint64_t k_t2024 = 133537680000000000ull;  // 2024-03-01 12:00:00 UTC

// A 16-byte entry header, the 16-byte key at 16, then the data at 0x20 with length 0x38: 32 + 56 =
// 88 bytes, which is also the entry size 0x58 stored at 8. The data is an 8-byte file reference
// followed by three 16-byte ids, so changing one size means changing the others.
std::vector<uint8_t> o_entry() {
    std::vector<uint8_t> e(88, 0);
    put16(e, 0, 0x20);
    put16(e, 2, 0x38);
    put16(e, 8, 0x58);
    put16(e, 10, 0x10);
    // Each id gets its own high digit (0x, 1x, 2x, 3x), so an id read from the wrong offset shows
    // up in the expected text.
    for (int i = 0; i < 16; ++i) {
        e[16 + i] = uint8_t(i);
        e[40 + i] = uint8_t(0x10 + i);
        e[56 + i] = uint8_t(0x20 + i);
        e[72 + i] = uint8_t(0x30 + i);
    }
    // A file reference keeps the record number in the low 48 bits and the sequence number in the
    // top 16, so this prints as 0x000000001234 and 0x0005.
    put64(e, 32, (5ull << 48) | 0x1234);
    return e;
}

// The 8-byte key (hash, id) sits at 16 and the 20 bytes of data at 0x18, ending at 44. The data
// repeats the hash and id ahead of the $SDS offset and size.
std::vector<uint8_t> sdh_entry(bool ii) {
    std::vector<uint8_t> e(48, 0);
    put16(e, 0, 0x18);
    put16(e, 2, 0x14);
    put16(e, 8, 0x30);
    put16(e, 10, 8);
    put32(e, 16, 0xAABBCCDD);
    put32(e, 20, 0x101);
    put32(e, 24, 0xAABBCCDD);
    put32(e, 28, 0x101);
    put64(e, 32, 0x40);
    put32(e, 40, 0x78);
    // The marker is two UTF-16 units in the last four bytes, after the data (24 + 20 = 44).
    // Without it those bytes stay zero and the line output ends in "no".
    if (ii) {
        e[44] = 'I';
        e[46] = 'I';
    }
    return e;
}

// Shared by the full dump and the truncated one, so the header part has to read the same in both.
const char* k_o_header =
    "---- (index entry) data ----\n"
    "m_offset_data:            0x0020\n"
    "m_size_data:              0x0038\n"
    "m_padding1:               0x0000\n"
    "m_size_index_entry:       0x00000058\n"
    "m_size_index_key:         0x0010\n"
    "m_flags:                  0x0000\n"
    "m_padding2:               0x0000\n";

}  // namespace

// The first three id fields are little-endian and the last eight bytes keep their order: bytes 00
// 01 02 03 print as 03020100, while 08 to 0f print as stored.
TEST(NtfsDumps, ObjectIdEntryBlockAndLine) {
    const auto e = o_entry();
    std::ostringstream out;
    dump_index_entry("$O", out, e.data(), 0x40, uint32_t(e.size()));
    EXPECT_EQ(out.str(), std::string(k_o_header) +
                             "m_object_id:              03020100-0504-0706-0809-0a0b0c0d0e0f\n"
                             "mft entry:                0x000000001234\n"
                             "seq num:                  0x0005\n"
                             "Birth Vol ID:             { 13121110-1514-1716-1819-1a1b1c1d1e1f }\n"
                             "Birth Obj ID:             { 23222120-2524-2726-2829-2a2b2c2d2e2f }\n"
                             "Domain ID:                { 33323130-3534-3736-3839-3a3b3c3d3e3f }\n");
    std::ostringstream line;
    // The index name is given in lower case here and in upper case above; both select the same
    // layout. The true asks for the column titles and the blank line after them.
    write_index_entry_line("$o", line, e.data(), true, uint32_t(e.size()));
    EXPECT_EQ(line.str(),
              "           Object ID,                   MFT entry,   Seq Num,            Birth Vol ID,"
              "                        Birth Obj ID,                        Domain ID\n\n"
              "03020100-0504-0706-0809-0a0b0c0d0e0f, 0x000000001234, 0x0005, "
              "13121110-1514-1716-1819-1a1b1c1d1e1f, 23222120-2524-2726-2829-2a2b2c2d2e2f, "
              "33323130-3534-3736-3839-3a3b3c3d3e3f, \n");
}

TEST(NtfsDumps, EntryEdges) {
    auto e = o_entry();
    // Truncated: the header fields only, nothing of the $O part.
    std::ostringstream cut;
    // The buffer still holds 88 bytes, but the length passed in is what counts. 40 bytes would
    // cover the key and the file reference, yet the $O part is all or nothing: it needs 32 + 56 =
    // 88.
    dump_index_entry("$O", cut, e.data(), 0, 40);
    EXPECT_EQ(cut.str(), k_o_header);
    std::ostringstream short_line;
    // Unlike the block dump, the line form writes nothing at all for a cut entry, not even the
    // requested column titles.
    write_index_entry_line("$O", short_line, e.data(), true, 40);
    EXPECT_EQ(short_line.str(), "");
    // Data offset 0: the header fields only.
    put16(e, 0, 0);
    std::ostringstream zero;
    dump_index_entry("$O", zero, e.data(), 0, uint32_t(e.size()));
    // The text can't be compared with k_o_header here, because the first field now prints as
    // 0x0000. The search checks that the last header field is there and the first $O field is not.
    EXPECT_EQ(zero.str().find("m_object_id"), std::string::npos);
    EXPECT_NE(zero.str().find("m_padding2:"), std::string::npos);
    // $I30 shows nothing; fewer than 16 bytes show nothing.
    std::ostringstream i30, tiny;
    dump_index_entry("$i30", i30, e.data(), 0, uint32_t(e.size()));
    // 15 is one byte short of the entry header.
    dump_index_entry("$O", tiny, e.data(), 0, 15);
    EXPECT_EQ(i30.str(), "");
    EXPECT_EQ(tiny.str(), "");
}

TEST(NtfsDumps, SecureAndReparseEntries) {
    const auto with_ii = sdh_entry(true);
    std::ostringstream block;
    dump_index_entry("$sdh", block, with_ii.data(), 0, 48);
    EXPECT_NE(block.str().find("SD hash (key):            0xaabbccdd\n"
                               "SD ID (key):              0x00000101\n"
                               "SD hash (data):           0xaabbccdd\n"
                               "SD ID (data):             0x00000101\n"
                               "SD offset in $SDS:        0x0000000000000040\n"
                               "SD size in $SDS:          0x00000078\n"
                               "II_wchar:                 II\n"),
              std::string::npos)
        << block.str();
    struct row {
        bool ii, header;
        std::string want;
    };
    // The two rows flip both switches, so yes and no, and output with and without titles, are
    // covered. The last column is right-aligned, which gives "no" one more leading space than
    // "yes".
    const row rows[] = {
        {true, false, "0xaabbccdd,    0x00000101,  0xaabbccdd,     0x00000101,   0x0000000000000040, 0x00000078,    yes\n"},
        {false, true,
         "SD hash (key), SD ID (key), SD hash (data), SD ID (data),    $SDS offset,     $SDS size, II present\n\n"
         "0xaabbccdd,    0x00000101,  0xaabbccdd,     0x00000101,   0x0000000000000040, 0x00000078,     no\n"},
    };
    for (const auto& r : rows) {
        const auto e = sdh_entry(r.ii);
        std::ostringstream out;
        write_index_entry_line("$SDH", out, e.data(), r.header, 48);
        EXPECT_EQ(out.str(), r.want);
    }
    // The 4-byte key is the id alone, and the data starts at 0x14 with the hash first, the reverse
    // of the $SDH order. The $SDS offset lands at 28, which is not a multiple of 8. The data size
    // at 2 and key size at 10 stay zero, and the full line is still expected.
    std::vector<uint8_t> sii(40, 0);
    put16(sii, 0, 0x14);
    put16(sii, 8, 0x28);
    put32(sii, 16, 0x102);
    put32(sii, 20, 0x11223344);
    put32(sii, 24, 0x102);
    put64(sii, 28, 0x1000);
    put32(sii, 36, 0x98);
    std::ostringstream sii_line;
    write_index_entry_line("$SII", sii_line, sii.data(), true, 40);
    EXPECT_EQ(sii_line.str(),
              "SD ID (key), SD hash (key), SD ID (data),    $SDS offset,     $SDS size\n\n"
              "0x00000102,  0x11223344,    0x00000102,   0x0000000000001000, 0x00000098, \n");
    // The key is a 4-byte tag plus an 8-byte file reference, 12 bytes from 16 to 28 (0x1C). The
    // last four bytes of the 32 print as m_padding3.
    std::vector<uint8_t> r(32, 0);
    put16(r, 0, 0x1C);
    put16(r, 8, 0x20);
    put32(r, 16, 0xA000000C);
    put64(r, 20, (2ull << 48) | 0x40);
    std::ostringstream rb, rl;
    dump_index_entry("$R", rb, r.data(), 0, 32);
    write_index_entry_line("$R", rl, r.data(), false, 32);
    EXPECT_NE(rb.str().find("m_reparse_tag:            0xa000000c\n"
                            "inode:                    0x000000000040\n"
                            "seq num:                  0x0002\n"
                            "m_padding3:               0x00000000\n"),
              std::string::npos);
    EXPECT_EQ(rl.str(), "0xa000000c, 0x000000000040, 0x0002, \n");
}

TEST(NtfsDumps, DirEntryLines) {
    // 66 fixed bytes come before the name, and five UTF-16 letters add 10, so the value is 76
    // bytes and the entry 16 + 76 + 6 = 98.
    const auto fn = recb::fn_value((1ull << 48) | 5, u"a.txt", 1, k_t2024);
    std::vector<uint8_t> e(16 + fn.size() + 6, 0);
    // In a directory entry the first eight bytes are the file reference, where the view indexes
    // above keep the data offset and size.
    put64(e, 0, (3ull << 48) | 0x42);
    put16(e, 8, uint16_t(e.size()));
    put16(e, 10, uint16_t(fn.size()));
    put16(e, 12, 1);
    std::memcpy(e.data() + 16, fn.data(), fn.size());
    std::ostringstream out;
    write_dir_entry_line("$I30", out, e.data(), true, uint32_t(e.size()));
    EXPECT_EQ(out.str(),
              "   MFT entry,    seq num, flags,      create time,         last modify time,         MFT changed,"
              "        last access time,     filename\n\n"
              "0x000000000042,  0x0003,  0x0001, 2024-03-01 12:00:00.000, 2024-03-01 12:00:00.000, "
              "2024-03-01 12:00:00.000, 2024-03-01 12:00:00.000, a.txt\n");
    // A key shorter than 67 bytes leaves the line open.
    put16(e, 10, 66);
    std::ostringstream open_line;
    // Output stops after the flags with no newline, so whatever is written next to the same stream
    // continues this line.
    write_dir_entry_line("$I30", open_line, e.data(), false, uint32_t(e.size()));
    EXPECT_EQ(open_line.str(), "0x000000000042,  0x0003,  0x0001, ");
    // A name reaching past the bytes is left out.
    put16(e, 10, uint16_t(fn.size()));
    std::ostringstream cut;
    // The name starts at 16 + 66 = 82 and needs 10 bytes, but 86 leaves room for 4. It is dropped
    // whole, while the separator and newline still come out.
    write_dir_entry_line("$I30", cut, e.data(), false, 16 + 70);
    EXPECT_EQ(cut.str().substr(cut.str().size() - 3), ", \n");
}

// The four times in their column order (created, modified, MFT changed,
// accessed); a name reaching past the bytes leaves the times alone.
TEST(NtfsDumps, FileNameTimesInOrder) {
    auto fn = recb::fn_value(5, u"b.txt", 1, k_t2024);
    // Seconds apart: 10,000,000 ticks each.
    for (int i = 0; i < 4; ++i) put64(fn, size_t(8 + 8 * i), k_t2024 + uint64_t(i) * 10000000ull);
    std::ostringstream out;
    write_file_name_times(out, fn.data(), uint32_t(fn.size()));
    EXPECT_EQ(out.str(), "2024-03-01 12:00:00.000, 2024-03-01 12:00:01.000, 2024-03-01 12:00:02.000, "
                         "2024-03-01 12:00:03.000, b.txt\n");
    std::ostringstream cut;
    // One missing byte is enough to lose the entire name; no shortened "b.tx" appears.
    write_file_name_times(cut, fn.data(), uint32_t(fn.size() - 1));
    EXPECT_EQ(cut.str(), "2024-03-01 12:00:00.000, 2024-03-01 12:00:01.000, 2024-03-01 12:00:02.000, "
                         "2024-03-01 12:00:03.000, \n");
    std::ostringstream short_value;
    // 65 is one less than the fixed part before the name, and then not even the times are written.
    write_file_name_times(short_value, fn.data(), 65);
    EXPECT_EQ(short_value.str(), "");
}

TEST(NtfsDumps, HeadersRootsAndValues) {
    std::vector<uint8_t> block(4096, 0);
    std::memcpy(block.data(), "INDX", 4);
    put16(block, 4, 0x28);
    put16(block, 6, 9);
    put64(block, 8, 0x1122);
    put64(block, 16, 3);
    std::ostringstream h;
    dump_indx_block_header(h, block.data(), 4096);
    EXPECT_EQ(h.str(),
              "keyword:                  INDX\n"
              "offset_sequence_array:    0x0028\n"
              "size_sequence_array:      0x0009\n"
              "log_sequence_number:      0x0000000000001122\n"
              "vcn_this_blk:             0x0000000000000003\n"
              "---- (dir index) data ----\n");
    // std::hex stays set on a stream, so the dump has to put decimal back, or integers the caller
    // prints later would come out in hex.
    EXPECT_TRUE((h.flags() & std::ios::basefield) == std::ios::dec);

    // Root with three entries of 0x68, 0x70 and 0x10 bytes.
    std::vector<uint8_t> root(32 + 0x68 + 0x70 + 0x10, 0);
    // The entry offset counts from the index header at 16, so the first entry is at 16 + 16 = 32.
    // Each entry's size at its byte 8 leads to the next: 32, 136, 248, ending at 264. All entry
    // flags are zero, so the sizes alone end the walk.
    put32(root, 16, 16);
    put32(root, 20, 0x68 + 0x70 + 0x10);
    put16(root, 32 + 8, 0x68);
    put16(root, 32 + 0x68 + 8, 0x70);
    put16(root, 32 + 0x68 + 0x70 + 8, 0x10);
    std::ostringstream r;
    dump_index_root(r, root.data(), uint32_t(root.size()));
    EXPECT_EQ(r.str(),
              "---- (root) data ----\n---- (dir index) data ----\n"
              "---- (dir entry) data ----\n---- (dir entry) data ----\n---- (dir entry) data ----\n");
    // An entry reaching past the value is not walked.
    std::ostringstream rcut;
    // The second entry starts at 136 and needs 112 bytes, up to 248, but the value ends at 168.
    // Its 16-byte header fits, yet that isn't enough for it to be listed.
    dump_index_root(rcut, root.data(), 32 + 0x68 + 0x20);
    EXPECT_EQ(rcut.str(), "---- (root) data ----\n---- (dir index) data ----\n---- (dir entry) data ----\n");

    recb::record rec(0x77);
    std::ostringstream fr;
    dump_file_record_header(fr, rec.b.data(), 1024);
    EXPECT_EQ(fr.str(),
              "pad alignment:       0x0000\nmft entry:           0x00000077\nupdate seq#:         0xc3a5\n");
    // Offset 4 holds the start of the update sequence array. At 42 the array takes the place of
    // the padding and record number fields, so there is nothing to print.
    put16(rec.b, 4, 42);
    std::ostringstream fr30;
    dump_file_record_header(fr30, rec.b.data(), 1024);
    EXPECT_EQ(fr30.str(), "");

    struct version {
        uint8_t major, minor;
        const char* want;
    };
    // The major number is at byte 8 and the minor at byte 9. 3:2 shows that a known major number
    // alone does not earn a system name.
    for (const auto& v : {version{3, 1, "ver = 3:1 (WinXP)\n"}, version{3, 2, "ver = 3:2 (unk version)\n"},
                          version{1, 2, "ver = 1:2 (WinNT)\n"}}) {
        std::vector<uint8_t> vi(12, 0);
        vi[8] = v.major;
        vi[9] = v.minor;
        std::ostringstream o;
        ntfs_version_text(o, vi.data(), 12);
        EXPECT_EQ(o.str(), v.want);
    }

    // All four times are equal, so this pins the format and the attribute text, not which time
    // goes in which column.
    std::vector<uint8_t> si = recb::std_info_value(k_t2024, k_t2024, k_t2024, k_t2024, 0x20);
    std::ostringstream st;
    dump_standard_info_times(st, si.data(), uint32_t(si.size()));
    EXPECT_EQ(st.str(),
              "MACE times: 2024-03-01 12:00:00.000, 2024-03-01 12:00:00.000, 2024-03-01 12:00:00.000, "
              "2024-03-01 12:00:00.000\nfile attributes: ARCHIVE\n");

    std::vector<uint8_t> oid(64, 0);
    oid[0] = 1;
    std::ostringstream od, od16;
    dump_object_id(od, oid.data(), 64);
    // With 16 bytes there is just the object id, and the three later ids are left out without an
    // error text. All 64 bytes give four lines.
    dump_object_id(od16, oid.data(), 16);
    EXPECT_EQ(od16.str(), "obj id: { 00000001-0000-0000-0000-000000000000 }\n");
    EXPECT_EQ(od.str(), "obj id: { 00000001-0000-0000-0000-000000000000 }\n"
                        "birth vol id: { 00000000-0000-0000-0000-000000000000 }\n"
                        "birth obj id: { 00000000-0000-0000-0000-000000000000 }\n"
                        "domain id:    { 00000000-0000-0000-0000-000000000000 }\n");
}

TEST(NtfsDumps, ReparsePrintName) {
    // Symbolic link: path buffer at 20; substitute name "\??\C:\x", print name "C:\x".
    const auto sub = recb::utf16(u"\\??\\C:\\x");
    const auto print = recb::utf16(u"C:\\x");
    std::vector<uint8_t> b(20 + sub.size() + print.size(), 0);
    put32(b, 0, 0xA000000C);
    put16(b, 8, 0);
    put16(b, 10, uint16_t(sub.size()));
    // Name offsets count from the path buffer, and lengths are in bytes, not characters. The
    // substitute name takes 8 * 2 = 16 bytes, so the print name lies at 20 + 16 = 36 and its 8
    // bytes end at 44, the end of the value.
    put16(b, 12, uint16_t(sub.size()));
    put16(b, 14, uint16_t(print.size()));
    std::memcpy(b.data() + 20, sub.data(), sub.size());
    std::memcpy(b.data() + 20 + sub.size(), print.data(), print.size());
    std::ostringstream o;
    write_reparse_print_name(o, b.data(), uint32_t(b.size()));
    EXPECT_EQ(o.str(), "C:\\x\n");
    // A print name past the bytes is left out.
    std::ostringstream cut;
    // 42 bytes would still hold "C:\", but a print name that does not fit is dropped whole and the
    // newline alone remains.
    write_reparse_print_name(cut, b.data(), uint32_t(b.size() - 2));
    EXPECT_EQ(cut.str(), "\n");
}
