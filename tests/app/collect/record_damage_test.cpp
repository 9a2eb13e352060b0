// Why a FILE record on the road to the rows cannot be read as it stands:
// one field of a sound record changed per case, and the text said of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/collect/record_check.h"

namespace {

void put16(std::vector<uint8_t>& r, size_t at, uint16_t v) { std::memcpy(r.data() + at, &v, 2); }
void put32(std::vector<uint8_t>& r, size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); }
void put64(std::vector<uint8_t>& r, size_t at, uint64_t v) { std::memcpy(r.data() + at, &v, 8); }

// Offsets of the attributes in the record below.
constexpr size_t si_at = 56, fn_at = si_at + 96, data_at = fn_at + 112, end_at = data_at + 72;

// A 1024-byte record in use: a 72-byte $STANDARD_INFORMATION, a $FILE_NAME
// of 8 units and a non-resident $DATA of one run, then the end marker.
std::vector<uint8_t> sound_record() {
    std::vector<uint8_t> r(1024, 0);
    std::memcpy(r.data(), "FILE", 4);
    put16(r, 4, 48);
    put16(r, 6, 3);
    put16(r, 16, 1);
    put16(r, 20, si_at);
    put16(r, 22, 1);
    put32(r, 24, uint32_t(end_at + 8));
    put32(r, 28, 1024);
    // $STANDARD_INFORMATION: resident, value of 72 at 24.
    put32(r, si_at, 0x10);
    put32(r, si_at + 4, 96);
    put32(r, si_at + 16, 72);
    put16(r, si_at + 20, 24);
    // $FILE_NAME: resident, value of 66 + 16 at 24 (82, in 112 aligned).
    put32(r, fn_at, 0x30);
    put32(r, fn_at + 4, 112);
    put32(r, fn_at + 16, 82);
    put16(r, fn_at + 20, 24);
    r[fn_at + 24 + 64] = 8;
    for (size_t i = 0; i < 8; ++i) r[fn_at + 24 + 66 + 2 * i] = uint8_t("$IABCDEF"[i]);
    // $DATA: non-resident, VCNs 0 to 0, runs at 64, one cluster of 4096.
    put32(r, data_at, 0x80);
    put32(r, data_at + 4, 72);
    r[data_at + 8] = 1;
    put64(r, data_at + 24, 0);
    put16(r, data_at + 32, 64);
    put64(r, data_at + 40, 4096);
    put64(r, data_at + 48, 100);
    put64(r, data_at + 56, 100);
    r[data_at + 64] = 0x11;
    r[data_at + 65] = 1;
    r[data_at + 66] = 9;
    put32(r, end_at, 0xFFFFFFFFu);
    return r;
}

std::string damage_of(const std::vector<uint8_t>& r) {
    std::vector<uint8_t> copy = r;
    bool in_data = false;
    return record_attribute_problem(copy.data(), copy.size(), 75, in_data);
}

}  // namespace

TEST(RecordDamage, SoundRecordsSayNothing) {
    EXPECT_EQ(damage_of(sound_record()), "");
    // $Extend and view-index flags are a file system's own; a record out of
    // use is not damaged by that; an empty non-resident value ends its VCNs
    // at -1 and holds no run.
    for (const uint16_t flags : {0x0, 0xD}) {
        std::vector<uint8_t> r = sound_record();
        put16(r, 22, flags);
        EXPECT_EQ(damage_of(r), "") << flags;
    }
    std::vector<uint8_t> empty = sound_record();
    put64(empty, data_at + 24, ~0ULL);
    put64(empty, data_at + 40, 0);
    put64(empty, data_at + 48, 0);
    put64(empty, data_at + 56, 0);
    empty[data_at + 64] = 0;
    EXPECT_EQ(damage_of(empty), "");
}

TEST(RecordDamage, EachDamagedFieldIsSaidWithItsReason) {
    struct field_case {
        const char* what;
        size_t at;
        int width;  // 1, 2, 4 or 8 bytes
        uint64_t value;
        std::string said;
    };
    const std::string si = "the $STANDARD_INFORMATION attribute header of record 75 is damaged (";
    const std::string fn = "the $FILE_NAME attribute header of record 75 is damaged (";
    const std::string data = "the $DATA attribute header of record 75 is damaged (";
    const std::vector<field_case> cases = {
        {"flags no file system sets", 22, 2, 0xFFFF, "its record is damaged (its flags)"},
        // A folder's flag on a record that holds no folder index.
        {"folder flag on a file", 22, 2, 0x3, "its record is damaged (its flags)"},
        {"$SI type 0", si_at, 4, 0, "the attribute header of type 0x0 of record 75 is damaged (its type)"},
        {"$SI type off the 16s", si_at, 4, 0x11, "the attribute header of type 0x11 of record 75 is damaged (its type)"},
        {"$SI non-resident", si_at + 8, 1, 1, si + "its form)"},
        {"$SI form 0xFF", si_at + 8, 1, 0xFF, si + "its form)"},
        {"$SI value of 0", si_at + 16, 4, 0, si + "its value's length)"},
        {"$SI value past it", si_at + 16, 4, 0xFFFFFFFF, si + "its value lies past it)"},
        {"$SI value in its header", si_at + 20, 2, 0, si + "its value's offset)"},
        {"$FN value of 56", fn_at + 16, 4, 56, fn + "its value's length)"},
        {"$DATA length 0", data_at + 4, 4, 0, data + "its length)"},
        {"$DATA length 8", data_at + 4, 4, 8, data + "its length)"},
        {"$DATA length past the record", data_at + 4, 4, 0xFFFFFFF0, data + "its length)"},
        {"$DATA length off the 8s", data_at + 4, 4, 68, data + "its length)"},
        {"$DATA runs in its header", data_at + 32, 2, 0, data + "its run list lies past it)"},
        {"$DATA runs past it", data_at + 32, 2, 0x100, data + "its run list lies past it)"},
        {"$DATA VCNs backwards", data_at + 16, 8, 5, data + "its VCNs)"},
        {"$DATA size past its allocation", data_at + 48, 8, 8192, data + "its sizes)"},
        {"$DATA type the end marker", data_at, 4, 0xFFFFFFFF,
         "the attribute headers of record 75 are damaged (an end marker before their end)"},
        {"bytes in use past the marker", 24, 4, 1024,
         "the attribute headers of record 75 are damaged (an end marker before their end)"},
        // A name whose place is inside the header (or none, 0).
        {"$DATA name of 4 at 0", data_at + 9, 1, 4, data + "its name's offset)"},
        {"$SI name of 1 at 8", si_at + 9, 2, 0x0801, si + "its name's offset)"},
        // $STANDARD_INFORMATION stands only in a base record, and every base
        // record holds it.
        {"a base record named", 32, 8, 0x0001000000000009ull, "its record is damaged (its base record reference)"},
        {"$SI typed as a list", si_at, 4, 0x20,
         "the $STANDARD_INFORMATION attribute header of record 75 is damaged (none is left)"},
        // The values of $FILE_NAME: an empty name, a short name with no long
        // name beside it in its folder.
        {"$FN name of 0 units", fn_at + 24 + 64, 1, 0, fn + "its value's name is empty)"},
        {"$FN the only name a short one", fn_at + 24 + 65, 1, 2, fn + "a short name with no long name in its folder)"},
        // No namespace lets a name hold a NUL or a slash.
        {"$FN name with a NUL", fn_at + 24 + 66, 2, 0, fn + "its value's name holds a NUL or a slash)"},
        {"$FN name with a slash", fn_at + 24 + 68, 2, '/', fn + "its value's name holds a NUL or a slash)"},
        // A name laid over the run list reads its first bytes as a name.
        {"$DATA name of 1 over its run list", data_at + 8, 4, 0x00400101, data + "its name's length)"},
        // A run list that places other VCNs than its header's, or a cluster
        // before the volume's first, or none where clusters are allocated.
        {"$DATA run past its VCNs", data_at + 65, 1, 2, data + "its run list)"},
        {"$DATA run of 0 clusters", data_at + 65, 1, 0, data + "its run list)"},
        {"$DATA run before cluster 0", data_at + 66, 1, 0xF7, data + "its run list)"},
        {"$DATA run length of 9 bytes", data_at + 64, 1, 0x19, data + "its run list)"},
        {"$DATA runs at its end", data_at + 32, 2, 72, data + "its run list)"},
        // Valid data past the data's size; an index without a name; a second
        // unnamed $DATA (a name or a type lost).
        {"$DATA valid past its size", data_at + 56, 8, 200, data + "its sizes)"},
        {"$DATA typed as an index", data_at, 4, 0xA0,
         "the $INDEX_ALLOCATION attribute header of record 75 is damaged (its name)"},
        {"$FN typed as $DATA", fn_at, 4, 0x80, data + "a second unnamed one)"},
        // Attributes stand in the order of their types, and a record holds
        // one $STANDARD_INFORMATION: a type changed against either.
        {"$SI typed as an object id", si_at, 4, 0x40, fn + "its type, out of the types' order)"},
        {"$DATA typed as a list", data_at, 4, 0x20,
         "the $ATTRIBUTE_LIST attribute header of record 75 is damaged (its type, out of the types' order)"},
        {"$FN typed as $SI", fn_at, 4, 0x10, si + "a second one)"},
    };
    for (const field_case& c : cases) {
        std::vector<uint8_t> r = sound_record();
        switch (c.width) {
        case 1: r[c.at] = uint8_t(c.value); break;
        case 2: put16(r, c.at, uint16_t(c.value)); break;
        case 4: put32(r, c.at, uint32_t(c.value)); break;
        default: put64(r, c.at, c.value); break;
        }
        EXPECT_EQ(damage_of(r), c.said) << c.what;
    }
    // A record without an unnamed $DATA shows its long name's sizes: a size
    // past the room allocated is said.
    std::vector<uint8_t> no_data = sound_record();
    put32(no_data, data_at, 0x100);
    EXPECT_EQ(damage_of(no_data), "");
    put64(no_data, fn_at + 24 + 0x30, 0xB9000000);
    EXPECT_EQ(damage_of(no_data), fn + "its value's sizes)");
    // Two fields at once: a name that reaches past its attribute, and a
    // $STANDARD_INFORMATION of 40 bytes in an attribute that fits them.
    std::vector<uint8_t> named = sound_record();
    named[si_at + 9] = 0xFF;
    put16(named, si_at + 10, 24);
    EXPECT_EQ(damage_of(named), si + "its name lies past it)");
    std::vector<uint8_t> short_si = sound_record();
    put32(short_si, si_at + 4, 64);
    put32(short_si, si_at + 16, 40);
    EXPECT_EQ(damage_of(short_si), si + "its value is too short)");
    // A $DATA header shortened below its form's: its length is sound, the
    // header is not.
    std::vector<uint8_t> short_form = sound_record();
    put32(short_form, data_at + 4, 56);
    put32(short_form, data_at + 56, 0xFFFFFFFFu);
    put32(short_form, 24, uint32_t(data_at + 56 + 8));
    EXPECT_EQ(damage_of(short_form), data + "too short for its form)");
}
