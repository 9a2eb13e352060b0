/*
 * Pins down, byte for byte, the text that the dump functions of a sparse VMDK disk write to a
 * stream: header, descriptor, grain directory and grain table. The tests draw on a fixture image,
 * whose expected text stands in the constants below, and on small extents that build_extent lays
 * out in a scratch directory. The helpers rebuild the layout of the entry lines on their own, so
 * expected tables do not come from the code under test. The same dumps are then checked over a
 * linked chain of disks and from raw bytes or an input stream. Refused calls must return false and
 * leave the output empty.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "disk/vmdk_builder.h"
#include "disk/vmware_disk.h"
#include "support/test_support.h"

using namespace vmdk_test;

namespace {

// The numbers hang together: capacity 0xc8 is 200 sectors of 512 bytes, 0x19000 bytes in all, and
// the directory at sector 0x1a starts at byte 0x3400. The last field begins at 0x4f, and 79 + 433
// bytes fill one sector.
const char* const k_image_header =
    "0x00000000 : magic number:            0x564d444b [KDMV]\n"
    "0x00000004 : version:                 0x00000001\n"
    "0x00000008 : flags:                   0x00000003\n"
    "\t- valid new line detection\n"
    "\t- redundant grain table present\n"
    "0x0000000c : capacity:                0x00000000000000c8 sectors, 0x0000000000019000 bytes\n"
    "0x00000014 : grain size:              0x0000000000000080 sectors, 0x0000000000010000 bytes\n"
    "0x0000001c : descriptor offset:       0x0000000000000001 sectors, 0x0000000000000200 abs offset\n"
    "0x00000024 : descriptor size:         0x0000000000000014 sectors, 0x0000000000002800 bytes\n"
    "0x0000002c : grain entries per table: 0x00000200\n"
    "0x00000030 : dup grain dir offset:    0x0000000000000015 sectors, 0x0000000000002a00 abs offset\n"
    "0x00000038 : grain dir offset:        0x000000000000001a sectors, 0x0000000000003400 abs offset\n"
    "0x00000040 : overhead for metadata:   0x0000000000000080 sectors, 0x0000000000010000 abs offset\n"
    "0x00000048 : unclean shutdown:        0x00\n"
    "0x00000049 : signal EOL character:    0x0a\n"
    "0x0000004a : non EOL character:       0x20\n"
    "0x0000004b : double EOL char (1st):   0x0d\n"
    "0x0000004c : double EOL char (2nd):   0x0a\n"
    "0x0000004d : compression algorithm:   0x0000\n"
    "0x0000004f : pad for 433 (0x1b1) bytes\n";

// Expected with hexadecimal line indices, as the full disk dump prints them: the fourteenth line
// is 0d.
const char* const k_image_descriptor_hex =
    "00 : # Disk DescriptorFile\n"
    "01 : version=1\n"
    "02 : CID=53554ac6\n"
    "03 : parentCID=ffffffff\n"
    "04 : createType=\"monolithicSparse\"\n"
    "05 : # Extent description\n"
    "06 : RW 200 SPARSE \"image.vmdk\"\n"
    "07 : # The Disk Data Base\n"
    "08 : #DDB\n"
    "09 : ddb.virtualHWVersion = \"4\"\n"
    "0a : ddb.geometry.cylinders = \"0\"\n"
    "0b : ddb.geometry.heads = \"16\"\n"
    "0c : ddb.geometry.sectors = \"63\"\n"
    "0d : ddb.adapterType = \"ide\"\n";

const std::string k_title = "---- Grain Directory [offsets in sectors] ----\n";

// Pads to at least eight hex digits. A wider value is printed whole, and 32 bytes have room for
// the sixteen digits a 64-bit value can need.
std::string hex8(uint64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%08llx", static_cast<unsigned long long>(v));
    return b;
}

// Entry lines as laid out: eight to a line, labels from `label(first index)`.
template <typename Label>
std::string entry_lines(const std::vector<uint32_t>& e, Label label) {
    // The first label is written before the loop, so an empty list would still give a label and a
    // line end.
    std::string s = "0x" + hex8(label(0)) + " : ";
    for (size_t i = 0; i < e.size(); ++i) {
        s += hex8(e[i]) + " ";
        // A line closes after its eighth entry, and a new label follows only if entries remain:
        // nine entries give a second line with one entry, eight leave no dangling label.
        if (i % 8 == 7) {
            s += "\n";
            if (i + 1 < e.size()) s += "0x" + hex8(label(i + 1)) + " : ";
        }
    }
    // This line end is added even after a full line, so 8 or 512 entries end in an empty line,
    // while 9 end in a single line break.
    return s + "\n";
}

// The size test must come first: with a shorter text the unsigned subtraction would wrap and
// compare would throw std::out_of_range.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// compare clips its range to the text, so a text shorter than the head is simply unequal.
bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

}  // namespace

TEST(VmwareDump, HeaderOfTheFixture) {
    VOK_NEED_FIXTURE(image, "images/image.vmdk");
    VMWARE_DISK d;
    ASSERT_TRUE(d.open(image, false));
    std::ostringstream os;
    vmdk_dump_header(d.header, os);
    EXPECT_EQ(os.str(), k_image_header);
}

TEST(VmwareDump, HeaderFlagLinesFollowTheirOrder) {
    vmdk_sparse_header h;
    h.magic = k_vmdk_magic;
    // Bits 16 and 17 alone. The expected text runs on to the capacity line, so a line for some
    // other flag in between would break the match.
    h.flags = 0x30000;
    std::ostringstream os;
    vmdk_dump_header(h, os);
    const std::string s = os.str();
    EXPECT_NE(s.find("0x00000008 : flags:                   0x00030000\n"
                     "\t- grains are compressed\n"
                     "\t- markers exist\n"
                     "0x0000000c : "),
              std::string::npos);
    EXPECT_TRUE(ends_with(s, "\n0x0000004f : pad for 433 (0x1b1) bytes\n"));
}

TEST(VmwareDump, DiskDumpOfTheFixture) {
    VOK_NEED_FIXTURE(image, "images/image.vmdk");
    VMWARE_DISK d;
    ASSERT_TRUE(d.open(image, false));
    std::ostringstream os;
    ASSERT_TRUE(d.dump(os));
    // The MBR offset is the byte position of grain 0: its table entry is sector 0x80, and 0x80 *
    // 512 = 0x10000.
    EXPECT_EQ(os.str(), std::string(k_image_header) + "\n" + k_image_descriptor_hex + "\nMBR offset: 00010000\n");

    std::ostringstream dir;
    ASSERT_TRUE(d.dump_grain_directory(dir));
    // One table maps 512 grains of 128 sectors, far more than the 200 sectors of the disk, so the
    // directory has a single entry. Sector 0x1b puts that table at byte 0x3600.
    EXPECT_EQ(dir.str(), k_title + "0x00003400 : 0000001b \n");

    // Table 0: grain 0 at sector 0x80, the rest not allocated.
    std::vector<uint32_t> table(512, 0);
    table[0] = 0x80;
    std::ostringstream t;
    ASSERT_TRUE(d.dump_grain_table(t, 0));
    // Labels are absolute byte offsets in the image, four bytes to an entry, so they rise by 0x20
    // from line to line.
    const std::string expect = entry_lines(table, [](size_t i) { return 0x3600 + 4 * i; });
    EXPECT_TRUE(starts_with(t.str(), "0x00003600 : 00000080 00000000 00000000 00000000 00000000 00"));
    EXPECT_EQ(t.str(), expect);
    EXPECT_TRUE(ends_with(t.str(), "\n\n"));  // 512 entries end with an empty line
    std::ostringstream none;
    // The directory holds table 0 alone, so index 1 is out of range.
    EXPECT_FALSE(d.dump_grain_table(none, 1));
    EXPECT_EQ(none.str(), "");
}

TEST(VmwareDump, DescriptorIndexFollowsTheStreamBase) {
    VOK_NEED_FIXTURE(image, "images/image.vmdk");
    VMWARE_DISK d;
    ASSERT_TRUE(d.open(image, false));
    std::ostringstream os;
    ASSERT_TRUE(d.dump_descriptor(os));
    const std::string s = os.str();
    // A fresh stream is decimal and the indices are padded with a space: the adapter line is 13
    // here but 0d in the full dump.
    EXPECT_TRUE(starts_with(s, " 0 : # Disk DescriptorFile\n 1 : version=1\n"));
    EXPECT_NE(s.find("\n13 : ddb.adapterType = \"ide\"\n"), std::string::npos);
}

// Checks the line break at eight entries. The expected rows imply 64 sectors to a table: 512 / 64
// = 8 and 576 / 64 = 9. The directory starts at byte 0x600, so the ninth entry, 8 * 4 bytes
// further on, is labelled 0x620.
TEST(VmwareDump, DirectoriesOfEightAndNineEntries) {
    vok_test::temp_dir dir;
    const struct {
        uint64_t capacity;
        std::string expect;
    } cases[] = {
        {512, k_title + "0x00000600 : 00000004 00000005 00000006 00000007 00000008 00000009 0000000a 0000000b \n\n"},
        {576, k_title + "0x00000600 : 00000004 00000005 00000006 00000007 00000008 00000009 0000000a 0000000b \n"
                        "0x00000620 : 0000000c \n"},
    };
    for (const auto& c : cases) {
        extent_spec s;
        s.capacity = c.capacity;
        s.grains = {{0, filled(1, 1)}};
        // Local to the loop body, so this disk is gone before the next pass writes d.vmdk again.
        VMWARE_DISK d;
        ASSERT_TRUE(d.open(dir.write("d.vmdk", build_extent(s)), false));
        std::ostringstream os;
        ASSERT_TRUE(d.dump_grain_directory(os));
        EXPECT_EQ(os.str(), c.expect);
    }
}

TEST(VmwareDump, DiskWithoutGrainZeroEndsAfterTheDescriptor) {
    vok_test::temp_dir dir;
    extent_spec s;
    // Only grain 3 is stored. Without grain 0 there is no MBR offset to give, and the dump stops
    // at the last descriptor line.
    s.grains = {{3, filled(1, 1)}};
    VMWARE_DISK d;
    ASSERT_TRUE(d.open(dir.write("d.vmdk", build_extent(s)), false));
    std::ostringstream os;
    ASSERT_TRUE(d.dump(os));
    const std::string out = os.str();
    EXPECT_TRUE(ends_with(out, "\n04 : createType=\"monolithicSparse\"\n"));
    VMWARE_DISK empty;
    std::ostringstream nothing;
    EXPECT_FALSE(empty.dump(nothing));
    EXPECT_FALSE(empty.dump_grain_directory(nothing));
    EXPECT_FALSE(empty.dump_grain_table(nothing, 0));
    EXPECT_EQ(nothing.str(), "");
}

TEST(VmwareDump, ChainDumpsEveryDiskFromTheBase) {
    vok_test::temp_dir dir;
    extent_spec base;
    base.grains = {{0, filled(1, 1)}};
    extent_spec child;
    child.cid = "0000000c";
    // This id ties the child to the base when the chain is linked; the base keeps the ids that the
    // builder gives by default.
    child.parent_cid = "0000000a";
    child.grains = {{1, filled(1, 2)}};
    const std::string pb = dir.write("b.vmdk", build_extent(base));
    const std::string pc = dir.write("c.vmdk", build_extent(child));
    VMWARE_DISK_CHAIN chain;
    // The child is passed first, yet the dumps below list the base first: their order comes from
    // the links, not from the list of paths.
    ASSERT_TRUE(vmdk_open_files(chain, std::vector<std::string>{pc, pb}));

    // Not linked yet: nothing is written.
    std::ostringstream nothing;
    EXPECT_FALSE(vmdk_chain_dump(chain, nothing));
    EXPECT_FALSE(vmdk_chain_dump_descriptors(chain, nothing));
    EXPECT_FALSE(vmdk_chain_dump_grain_directories(chain, nothing));
    EXPECT_FALSE(vmdk_chain_dump_grain_tables(chain, nothing, 0));
    EXPECT_EQ(nothing.str(), "");

    ASSERT_TRUE(vmdk_link_parents(chain));
    // In the directory and table dumps, a disk's part is this rule of 55 dashes, the path, the
    // dump and one empty line.
    const std::string sep = " " + std::string(55, '-') + " \n";
    std::ostringstream os;
    ASSERT_TRUE(vmdk_chain_dump_grain_directories(chain, os));
    const std::string dir_lines = k_title + "0x00000600 : 00000004 00000005 \n";
    EXPECT_EQ(os.str(), sep + pb + "\n" + dir_lines + "\n" + sep + pc + "\n" + dir_lines + "\n");

    std::ostringstream tables;
    ASSERT_TRUE(vmdk_chain_dump_grain_tables(chain, tables, 1));
    // Tables have four entries here, and grains 0 and 1 both fall in table 0, so table 1 is all
    // zeros in both disks.
    EXPECT_EQ(tables.str(), sep + pb + "\n" + "0x00000810 : 00000000 00000000 00000000 00000000 \n\n" + sep + pc +
                                "\n" + "0x00000810 : 00000000 00000000 00000000 00000000 \n\n");

    std::ostringstream whole;
    ASSERT_TRUE(vmdk_chain_dump(chain, whole));
    std::ostringstream one;
    chain.base->dump(one);
    // Compares the base's part alone; the 1 counts the line break after the path.
    EXPECT_EQ(whole.str().substr(0, sep.size() + pb.size() + 1 + one.str().size()), sep + pb + "\n" + one.str());
}

TEST(VmwareDump, GrainDirectoryFromBytesAndStreams) {
    VOK_NEED_FIXTURE(image, "images/image.vmdk");
    const std::string bytes = vok_test::read_file(image);
    // Points into bytes, which must stay unchanged while p is in use; the corrupted image further
    // down is a copy.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    std::vector<uint32_t> entries;
    ASSERT_TRUE(vmdk_grain_directory_from_buffer(p, 0x10000, entries));
    // Bytes 0x3400 to 0x3600 are 512 bytes, or 128 entries of four bytes, though the 200-sector
    // disk needs just one.
    ASSERT_EQ(entries.size(), 128u);  // from the directory up to the first table
    EXPECT_EQ(entries[0], 0x1bu);
    EXPECT_EQ(entries[1], 0u);
    // Lines labelled by entry index.
    std::ostringstream os;
    ASSERT_TRUE(vmdk_dump_grain_directory_buffer(p, 0x10000, os));
    EXPECT_EQ(os.str(), k_title + entry_lines(entries, [](size_t i) { return i; }));
    EXPECT_TRUE(starts_with(os.str(), k_title + "0x00000000 : 0000001b 00000000 0000"));
    EXPECT_NE(os.str().find("\n0x00000008 : 00000000 "), std::string::npos);

    std::istringstream in(bytes);
    std::ostringstream from_stream;
    ASSERT_TRUE(vmdk_dump_grain_directory_stream(in, from_stream));
    EXPECT_EQ(from_stream.str(), os.str());

    // Too few bytes, a wrong magic number, a metadata region the bytes lack.
    std::ostringstream quiet;
    // One byte short of the 0x10000-byte metadata region. The entries of the earlier call are
    // cleared, so stale ones cannot pass for a result.
    EXPECT_FALSE(vmdk_grain_directory_from_buffer(p, 0xFFFF, entries));
    EXPECT_TRUE(entries.empty());
    // These bytes end right where the directory would begin.
    EXPECT_FALSE(vmdk_dump_grain_directory_buffer(p, 0x3400, quiet));
    std::istringstream short_in(bytes.substr(0, 512));
    EXPECT_FALSE(vmdk_dump_grain_directory_stream(short_in, quiet));
    std::string wrong = bytes;
    wrong[0] = 'X';
    std::istringstream wrong_in(wrong);
    EXPECT_FALSE(vmdk_dump_grain_directory_stream(wrong_in, quiet));
    // Half of the metadata region: header and directory are present, yet the whole region is
    // demanded.
    std::istringstream cut_in(bytes.substr(0, 0x8000));
    EXPECT_FALSE(vmdk_dump_grain_directory_stream(cut_in, quiet));
    EXPECT_FALSE(vmdk_dump_grain_directory_buffer(nullptr, 0, quiet));
    EXPECT_EQ(quiet.str(), "");
}
