/*
 * Tests the cell type qe_variant_lite, its packed byte form and the reset of variant_lists. A cell
 * is built with a type code, pack_bytes appends its record to a byte vector, and unpack_bytes
 * reads a record at an offset and returns how many bytes it took, or 0. The code and the flags
 * together decide what follows the record's six-byte start, so both directions must agree on them.
 * Whole vectors of cells are packed and read back through overloads that either append to the
 * target or replace it.
 */
#include "util/cell/qe_variant_lite.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages.
void PrintTo(const qe_variant_lite& c, std::ostream* os) {
    *os << "{type " << c.type << ", flags 0x" << std::hex << c.flags << std::dec << ", width "
        << c.width << ", value " << c.value << ", text \"" << c.text << "\", " << c.bytes.size()
        << " bytes, " << c.values.size() << " values}";
}

namespace {

using bytes = std::vector<uint8_t>;

// Packs a single cell into a new vector. A refused cell fails the test but does not stop it, and
// the caller then gets an empty record.
bytes pack_one(const qe_variant_lite& c) {
    bytes out;
    EXPECT_TRUE(pack_bytes(c, out));
    return out;
}

TEST(QeVariantLite, DefaultAndClearedCellsAreTheEmptyCell) {
    qe_variant_lite fresh;
    EXPECT_EQ(fresh.type, 0);
    EXPECT_EQ(fresh.text_limit, 20);
    EXPECT_EQ(fresh.flags, 0u);
    EXPECT_EQ(fresh.width, 0u);
    EXPECT_EQ(fresh.aux, 0u);
    EXPECT_TRUE(fresh.bytes.empty());
    EXPECT_TRUE(fresh.text.empty());
    EXPECT_EQ(fresh.value, 0u);
    EXPECT_TRUE(fresh.values.empty());

    // The fields are given values that differ from the defaults before clear() is called, because
    // a field left at its default could not show whether it was reset. The text limit goes back to
    // 20, not to 0.
    qe_variant_lite used("label", 12, 13, 0x2000000);
    used.text_limit = 5;
    used.aux = 9;
    used.value = 77;
    used.bytes = {1, 2, 3};
    used.values = {4, 5};
    used.clear();
    EXPECT_EQ(used, fresh);
}

TEST(QeVariantLite, ClearKeepsVectorStorage) {
    qe_variant_lite c;
    c.bytes.assign(100, 7);
    c.values.assign(50, 1);
    // Capacity is noted before clear() and must be the same after it, so a cell reused in a loop
    // does not allocate again for contents that already fitted.
    const auto bcap = c.bytes.capacity();
    const auto vcap = c.values.capacity();
    c.clear();
    EXPECT_EQ(c.bytes.capacity(), bcap);
    EXPECT_EQ(c.values.capacity(), vcap);
}

TEST(QeVariantLite, Constructors) {
    // The width of the integer picks the type code, 1, 2 or 4; a 64-bit value has several possible
    // codes, so the caller passes one.
    EXPECT_EQ(qe_variant_lite(uint8_t{7}).type, 1);
    EXPECT_EQ(qe_variant_lite(uint16_t{7}).type, 2);
    EXPECT_EQ(qe_variant_lite(uint32_t{7}).type, 4);
    const qe_variant_lite u64(uint64_t{0x1122334455667788}, 8);
    EXPECT_EQ(u64.type, 8);
    EXPECT_EQ(u64.value, 0x1122334455667788u);
    const qe_variant_lite text(std::string("abc"));
    EXPECT_EQ(text.type, 11);
    EXPECT_EQ(text.text, "abc");
    EXPECT_EQ(text.text_limit, 20);

    const uint8_t raw[3] = {9, 8, 7};
    const qe_variant_lite arr(raw, 3, 28);
    EXPECT_EQ(arr.type, 28);
    EXPECT_EQ(arr.bytes, (bytes{9, 8, 7}));
    // A negative count or a null pointer gives a cell with no bytes; the count must not reach the
    // copy as a huge unsigned size.
    EXPECT_TRUE(qe_variant_lite(raw, -1, 28).bytes.empty());
    EXPECT_TRUE(qe_variant_lite(nullptr, 3, 28).bytes.empty());
}

TEST(QeVariantLite, HeaderConstructors) {
    const qe_variant_lite plain("size", 8);
    EXPECT_EQ(plain.type, 0);
    // The header constructors set flag 0x80, which later decides how the cell is packed.
    EXPECT_EQ(plain.flags, 0x80u);
    EXPECT_EQ(plain.width, 8u);
    EXPECT_EQ(plain.text, "size");

    EXPECT_EQ(qe_variant_lite("t", 3, 13, 0x2000000).flags, 0x2000080u);
    EXPECT_EQ(qe_variant_lite("t", 3, 13, 0x2000000).type, 13);
    // The flag is combined by OR: passing 0x80 again leaves 0x80, where adding would give 0x100.
    EXPECT_EQ(qe_variant_lite("t", 3, 13, 0x80).flags, 0x80u);
}

TEST(QeVariantLite, CopyAndSelfAssignment) {
    qe_variant_lite a(uint64_t{5}, 13);
    a.text = "x";
    a.bytes = {1};
    a.values = {2, 3};
    a.aux = 4;
    a.width = 6;
    qe_variant_lite b(a);
    EXPECT_EQ(a, b);
    qe_variant_lite& self = b;
    // Assigning a cell to itself must keep its text and vectors, which clearing the target before
    // copying would lose.
    b = self;
    EXPECT_EQ(a, b);
}

// Byte layouts of single records.
TEST(QeVariantLitePack, ByteLayouts) {
    // A record begins with two bytes of type and four of flags, and code 0 has nothing after them.
    EXPECT_EQ(pack_one(qe_variant_lite()), (bytes{0, 0, 0, 0, 0, 0}));

    qe_variant_lite u16(uint16_t{0x1234});
    EXPECT_EQ(pack_one(u16), (bytes{0x02, 0, 0, 0, 0, 0, 0x34, 0x12}));

    qe_variant_lite u8(uint8_t{0xAB});
    u8.flags = 0x01020304;
    // The flags are stored low byte first, so 0x01020304 appears as 04 03 02 01 before the
    // one-byte value.
    EXPECT_EQ(pack_one(u8), (bytes{0x01, 0, 0x04, 0x03, 0x02, 0x01, 0xAB}));

    qe_variant_lite u32(uint64_t{0x12345678}, 3);
    // The cell holds 64 bits, but code 3 writes four bytes of them.
    EXPECT_EQ(pack_one(u32), (bytes{3, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));

    qe_variant_lite ft(uint64_t{0x0102030405060708}, 13);
    EXPECT_EQ(pack_one(ft), (bytes{13, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));

    qe_variant_lite text(std::string("hi"));
    // Text is preceded by its length in four bytes and has no terminator.
    EXPECT_EQ(pack_one(text), (bytes{11, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'}));

    const uint8_t raw[3] = {0xAA, 0xBB, 0xCC};
    const bytes arr = pack_one(qe_variant_lite(raw, 3, 28));
    EXPECT_EQ(arr, (bytes{28, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(arr.size(), 13u);

    // A list cell: its value, a 4-byte count, then the list.
    qe_variant_lite list(uint64_t{0x10}, 13);
    list.flags = 0x4000;
    list.values = {0x10, 0x20};
    // The size is 6 + 8 for the value, 4 for the count and 2 * 8 for the list, 34 bytes in all.
    // The value is written apart from the list even though it equals the first entry.
    EXPECT_EQ(pack_one(list), (bytes{13, 0, 0, 0x40, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                     0x10, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0}));
    // With any other flag beside 0x4000 the list is not written.
    list.flags = 0x4001;
    // 6 + 8 leaves no room for a count, so the flags have to equal 0x4000 exactly and not just
    // contain it.
    EXPECT_EQ(pack_one(list).size(), 14u);

    // Header cells carry a 4-byte width whatever their code.
    EXPECT_EQ(pack_one(qe_variant_lite("size", 0x0102)),
              (bytes{0, 0, 0x80, 0, 0, 0, 0x02, 0x01, 0, 0}));
}

TEST(QeVariantLitePack, RecordSizesByCode) {
    struct row {
        uint16_t code;
        size_t size;
    };
    // The size less the six leading bytes is the width of the stored value: 0, 1, 2, 4 or 8 bytes,
    // chosen by the code. A code put in the wrong group would shift the records packed after it.
    const row table[] = {{0, 6},   {1, 7},   {2, 8},   {3, 10},  {4, 10},  {15, 10}, {16, 10},
                         {25, 10}, {26, 10}, {8, 14},  {12, 14}, {13, 14}, {17, 14}, {18, 14},
                         {21, 14}, {22, 14}, {23, 14}, {24, 14}};
    for (const auto& r : table) {
        bytes out;
        ASSERT_TRUE(pack_bytes(qe_variant_lite(uint64_t{1}, r.code), out)) << r.code;
        EXPECT_EQ(out.size(), r.size) << "code " << r.code;
    }
}

TEST(QeVariantLitePack, RefusedCellsAppendNothing) {
    for (uint16_t code : {5, 6, 7, 9, 10, 14, 19, 20, 32, 0xFFFF}) {
        // The vector starts with two bytes so that a refusal can be seen to leave earlier records
        // alone and add not even the six leading bytes.
        bytes out = {1, 2};
        EXPECT_FALSE(pack_bytes(qe_variant_lite(uint64_t{1}, code), out)) << code;
        EXPECT_EQ(out, (bytes{1, 2})) << code;
    }
    // A GUID cell needs its 16 bytes.
    const uint8_t few[15] = {};
    bytes out;
    // Fifteen bytes are one short. The GUID form stores no length, so a short one could not be
    // told apart when read.
    EXPECT_FALSE(pack_bytes(qe_variant_lite(few, 15, 27), out));
    EXPECT_TRUE(out.empty());
}

TEST(QeVariantLitePack, VectorFormAndAppend) {
    bytes out = {9};
    // The last argument chooses appending. With no cells to add, the result tells whether the
    // vector holds any bytes: true for the kept 9, false once replacing has cleared it.
    EXPECT_TRUE(pack_bytes(out, {}, true));  // already held bytes
    EXPECT_EQ(out, (bytes{9}));
    EXPECT_FALSE(pack_bytes(out, {}, false));
    EXPECT_TRUE(out.empty());

    const std::vector<qe_variant_lite> cells = {qe_variant_lite(), qe_variant_lite(uint16_t{0x1234})};
    // Records follow each other without padding or separators, six bytes and then eight, so a
    // reader finds the next one only from the size of the one before.
    EXPECT_TRUE(pack_bytes(out, cells, false));
    EXPECT_EQ(out, (bytes{0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x34, 0x12}));

    // A refused cell leaves the vector as it was on entry.
    bytes keep = {7, 7};
    const std::vector<qe_variant_lite> bad = {qe_variant_lite(uint8_t{1}), qe_variant_lite(uint64_t{1}, 14)};
    // The first cell can be packed and the second, code 14, cannot, so the seven bytes of the
    // first have to be taken back.
    EXPECT_FALSE(pack_bytes(keep, bad, true));
    EXPECT_EQ(keep, (bytes{7, 7}));
}

// Every cell type that has a serialised form reads back as written.
TEST(QeVariantLiteUnpack, RoundTripEveryType) {
    std::vector<qe_variant_lite> cells;
    cells.emplace_back();
    cells.emplace_back(uint8_t{0xFE});
    cells.emplace_back(uint16_t{0xBEEF});
    for (uint16_t code : {3, 4, 15, 16, 25, 26}) cells.emplace_back(uint64_t{0xDEADBEEF}, code);
    // These codes keep the full 64 bits. The eight bytes of the value differ from each other, so a
    // swapped or lost byte shows up in the comparison.
    for (uint16_t code : {8, 12, 13, 17, 18, 21, 22, 23, 24})
        cells.emplace_back(uint64_t{0x0123456789ABCDEF}, code);
    uint8_t guid[16];
    for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(0xF0 + i);
    cells.emplace_back(guid, 16, 27);
    const uint8_t raw[5] = {1, 2, 3, 4, 5};
    cells.emplace_back(raw, 5, 28);
    cells.emplace_back(raw, 5, 29);
    // An empty array still writes its length, so the record is ten bytes long and reads back as
    // the same type with no bytes.
    cells.emplace_back(nullptr, 0, 29);  // empty byte array
    for (uint16_t code : {11, 30, 31}) {
        // Codes 11, 30 and 31 share the text form. The control byte shows that contents are copied
        // as they are, and flag 0x8000 must survive without changing the layout.
        qe_variant_lite t(std::string("text with \x01 bytes"));
        t.type = code;
        t.flags = 0x8000;
        cells.push_back(t);
    }
    // The width takes the full four bytes. Type 13 would otherwise store eight bytes of value, so
    // this checks that the header flag wins over the code.
    cells.emplace_back("header", 0x7FFFFFFF, 13, 0x2000000);
    cells.emplace_back("plain header", 8);
    // List cells keep every value.
    qe_variant_lite list(uint64_t{10}, 13);
    list.flags = 0x4000;
    list.values = {10, 20, 30};
    cells.push_back(list);
    // A list flag with no values writes a count of 0, and the cell must come back with its flag
    // and value.
    qe_variant_lite empty_list(uint64_t{42}, 24);
    empty_list.flags = 0x4000;
    cells.push_back(empty_list);

    // A header cell's record holds its type, flags and width; not its label.
    auto expected = [](qe_variant_lite c) {
        if (c.flags & 0x80) c.text.clear();
        return c;
    };

    bytes packed;
    ASSERT_TRUE(pack_bytes(packed, cells, false));
    std::vector<qe_variant_lite> back;
    ASSERT_TRUE(unpack_bytes(back, packed, false));
    // Stopping the test on a wrong count keeps the loop below from indexing past the end of back.
    ASSERT_EQ(back.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(back[i], expected(cells[i])) << "cell " << i;

    // Each cell alone too, including those shorter than 8 bytes.
    for (size_t i = 0; i < cells.size(); ++i) {
        const bytes one = pack_one(cells[i]);
        qe_variant_lite c;
        // The record ends where the input ends, so a reader that asked for a fixed minimum beyond
        // the record would fail here. The result must equal the record's size.
        EXPECT_EQ(unpack_bytes(c, one, 0), one.size()) << "cell " << i;
        EXPECT_EQ(c, expected(cells[i])) << "cell " << i;
    }
}

TEST(QeVariantLiteUnpack, FixedWidthValuesAreZeroExtended) {
    const bytes rec = {4, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    qe_variant_lite c;
    // The result is the number of bytes taken, 6 + 4, and the bits above the stored four bytes
    // read as zero.
    EXPECT_EQ(unpack_bytes(c, rec, 0), 10u);
    EXPECT_EQ(c.type, 4);
    EXPECT_EQ(c.value, 0x12345678u);

    // Only the low bits of a wide value are stored.
    qe_variant_lite wide(uint64_t{0xFFFF1234}, 2);
    // Code 2 stores two bytes, so 0xFFFF1234 comes back as 0x1234 without an error: the cut
    // happens silently when packing.
    EXPECT_EQ(unpack_bytes(c, pack_one(wide), 0), 8u);
    EXPECT_EQ(c.value, 0x1234u);
}

TEST(QeVariantLiteUnpack, ReadsAtAnOffset) {
    bytes in = {0xEE, 0xEE, 0xEE};
    const bytes rec = pack_one(qe_variant_lite(std::string("abc")));
    in.insert(in.end(), rec.begin(), rec.end());
    qe_variant_lite c;
    // The result is the record's own length, 6 + 4 + 3, and not the end position 16; a caller adds
    // it to the offset to reach the next record.
    EXPECT_EQ(unpack_bytes(c, in, 3), 13u);
    EXPECT_EQ(c.text, "abc");
}

TEST(QeVariantLiteUnpack, TruncatedOrUnknownRecordsGiveZeroAndAnEmptyCell) {
    const qe_variant_lite empty;
    struct row {
        const char* what;
        bytes in;
        uint32_t offset;
    };
    // Each row breaks one read at a different point. With offset 7 in six bytes, size minus offset
    // would wrap to a huge unsigned number. In "huge length" the stored count of 0xFFFFFFFF has to
    // be checked against the two bytes left before anything is allocated or added to it. In "list
    // values cut" the count says two and one value is present.
    const std::vector<row> table = {
        {"fewer than 6 bytes", {0, 0, 0, 0, 0}, 0},
        {"offset past the end", {0, 0, 0, 0, 0, 0}, 7},
        {"offset at the end", {0, 0, 0, 0, 0, 0}, 6},
        {"u16 payload cut", {2, 0, 0, 0, 0, 0, 0x34}, 0},
        {"u64 payload cut", {8, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"header width cut", {0, 0, 0x80, 0, 0, 0, 8, 0, 0}, 0},
        {"guid cut", {27, 0, 0, 0, 0, 0, 1, 2, 3}, 0},
        {"text length cut", {11, 0, 0, 0, 0, 0, 3, 0, 0}, 0},
        {"text bytes cut", {11, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b'}, 0},
        {"huge length", {29, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 0},
        {"list count cut", {13, 0, 0, 0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 0},
        {"list values cut", {13, 0, 0, 0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"code 14", {14, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"code 19", {19, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"code 5", {5, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 0},
        {"code 32", {32, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 0},
    };
    for (const auto& r : table) {
        // The cell starts with text in it, so the comparison below shows that a failed read
        // empties the cell and does not leave old or half-read contents.
        qe_variant_lite c(std::string("was here"));
        EXPECT_EQ(unpack_bytes(c, r.in, r.offset), 0u) << r.what;
        EXPECT_EQ(c, empty) << r.what;
    }
}

TEST(QeVariantLiteUnpack, ShortCompleteRecordsAtTheEndAreRead) {
    // A code-1 record is 7 bytes and a code-0 record 6: both stand alone.
    const bytes seven = {1, 0, 0, 0, 0, 0, 0x5A};
    qe_variant_lite c;
    EXPECT_EQ(unpack_bytes(c, seven, 0), 7u);
    EXPECT_EQ(c.value, 0x5Au);
    const bytes tail = {0xFF, 0, 0, 0, 0, 0, 0};
    // Offset 1 skips the 0xFF and leaves exactly six bytes, the shortest record there is.
    EXPECT_EQ(unpack_bytes(c, tail, 1), 6u);
    EXPECT_EQ(c.type, 0);
}

TEST(QeVariantLiteUnpack, VectorForm) {
    std::vector<qe_variant_lite> cells = {qe_variant_lite(uint8_t{1})};
    EXPECT_FALSE(unpack_bytes(cells, bytes{}, true));
    EXPECT_EQ(cells.size(), 1u);  // an appended-to vector is left as it was
    // Replacing clears the target before reading, so it is emptied even though there is nothing to
    // read and the call fails.
    EXPECT_FALSE(unpack_bytes(cells, bytes{}, false));
    EXPECT_TRUE(cells.empty());

    // Reading stops at the first record that cannot be read; earlier cells stay.
    bytes in = pack_one(qe_variant_lite(uint16_t{7}));
    // This is the low byte of a type code, and the five zeros complete a six-byte start. The
    // reader therefore stops at the unknown code, not at a lack of bytes.
    in.push_back(0x63);  // code 99 without a form
    in.insert(in.end(), {0, 0, 0, 0, 0});
    // One cell was read before the stop, so the call succeeds; true does not mean that the whole
    // input was used.
    EXPECT_TRUE(unpack_bytes(cells, in, false));
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].value, 7u);

    cells = {qe_variant_lite(uint8_t{1})};
    // Appending keeps the cell already present and puts the new one behind it.
    EXPECT_TRUE(unpack_bytes(cells, pack_one(qe_variant_lite(uint16_t{2})), true));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1].value, 2u);

    // Nothing readable: false and no cells.
    EXPECT_FALSE(unpack_bytes(cells, bytes{0x63, 0, 0, 0, 0, 0, 0, 0}, false));
    EXPECT_TRUE(cells.empty());
}

TEST(VariantLists, ResetValues) {
    variant_lists l;
    EXPECT_EQ(l.kind, 1);
    l.kind = 5;
    l.sub_kind = 2;
    l.count = 3;
    l.extra = 4;
    l.numbers = {1};
    l.words = {2};
    l.octets = {3};
    l.lists = {{1, 2}, {3}};
    l.strings = {"a"};
    l.first = 7;
    l.second = 8;
    l.reset();
    // The kind goes back to 1, as in a new object, while the other numbers go back to 0.
    EXPECT_EQ(l.kind, 1);
    EXPECT_EQ(l.sub_kind, 0);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.extra, 0u);
    EXPECT_TRUE(l.numbers.empty());
    EXPECT_TRUE(l.words.empty());
    EXPECT_TRUE(l.octets.empty());
    EXPECT_TRUE(l.lists.empty());
    EXPECT_TRUE(l.strings.empty());
    EXPECT_EQ(l.first, 0u);
    EXPECT_EQ(l.second, 0u);
}

}  // namespace
