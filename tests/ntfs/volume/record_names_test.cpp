// The checks that tell a FILE record whose attributes frame what they hold
// from one a damaged field has turned: each row breaks one thing in a sound
// record and says whether the attribute's header is still sound, whether the
// record still reads whole, and what type no attribute has it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ntfs/records/damage_text.h"
#include "ntfs/volume/record_names.h"
#include "ntfs/record_builder.h"

namespace {

// A record of $STANDARD_INFORMATION, $FILE_NAME, $INDEX_ROOT and a
// non-resident $INDEX_ALLOCATION, their offsets in `at`.
struct sound_record {
    recb::record r{77, 3};
    uint32_t at[4] = {};

    sound_record()
    {
        at[0] = r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
        at[1] = r.resident(0x30, 1, u"", recb::fn_value(5, u"folder", 1));
        std::vector<uint8_t> root(0x30, 0);
        recb::put32(root, 0, 0x30);
        recb::put32(root, 8, 4096);
        at[2] = r.resident(0x90, 2, u"$I30", root);
        at[3] = r.non_resident(0xA0, 3, u"$I30", {0x11, 0x01, 0x20}, 0, 0, 4096, 4096);
    }
};

bool sound_at(const std::vector<uint8_t>& b, uint32_t at)
{
    uint32_t length = 0;
    std::memcpy(&length, b.data() + at + 4, 4);
    return attribute_header_sound(byte_view(b.data() + at, length));
}

struct soundness_case {
    const char* label;
    int attribute;  // whose header is judged
    std::function<void(sound_record&)> damage;
    bool sound;
    bool whole;
    uint32_t unknown_type;
};

}  // namespace

TEST(RecordSoundness, EachDamagedFieldIsToldFromASoundRecord)
{
    const std::vector<soundness_case> cases = {
        {"sound", 1, [](sound_record&) {}, true, true, 0},
        // $FILE_NAME's length grown by 0x200: it swallows the attributes
        // behind it, which the walk no longer meets.
        {"a resident attribute longer than its value", 1,
         [](sound_record& s) {
             uint32_t length = 0;
             std::memcpy(&length, s.r.b.data() + s.at[1] + 4, 4);
             recb::put32(s.r.b, s.at[1] + 4, length + 0x200);
         },
         false, false, 0},
        {"a name of no namespace", 1, [](sound_record& s) { s.r.b[s.at[1] + 0x18 + 0x41] = 0x82; }, false, false, 0},
        {"a namespace of the four", 1, [](sound_record& s) { s.r.b[s.at[1] + 0x18 + 0x41] = 3; }, true, true, 0},
        // A name length with no offset: a name that lost its place, not an
        // unnamed attribute.
        {"a name length without its offset", 1,
         [](sound_record& s) {
             s.r.b[s.at[1] + 9] = 2;
             recb::put16(s.r.b, s.at[1] + 10, 0);
         },
         false, false, 0},
        {"$INDEX_ALLOCATION resident", 3, [](sound_record& s) { s.r.b[s.at[3] + 8] = 0; }, false, false, 0},
        {"$INDEX_ROOT non-resident", 2, [](sound_record& s) { s.r.b[s.at[2] + 8] = 1; }, false, false, 0},
        // One byte of $STANDARD_INFORMATION's type changed: a sound header of
        // a type no attribute has.
        {"a type code past every attribute's", 0, [](sound_record& s) { s.r.b[s.at[0] + 1] = 0x01; }, true, true, 0x110},
        // A known type turned into an index's, which is always named.
        {"$STANDARD_INFORMATION made an unnamed $INDEX_ROOT", 0, [](sound_record& s) { s.r.b[s.at[0]] = 0x90; },
         false, false, 0},
        {"an $INDEX_ROOT without its name", 2, [](sound_record& s) { s.r.b[s.at[2] + 9] = 0; }, false, false, 0},
        {"an $INDEX_ALLOCATION without its name", 3, [](sound_record& s) { s.r.b[s.at[3] + 9] = 0; }, false, false, 0},
        {"the end marker past the bytes in use", 1, [](sound_record& s) { recb::put32(s.r.b, 0x18, s.r.pos); }, true,
         false, 0},
        {"bytes in use past the end marker", 1, [](sound_record& s) { recb::put32(s.r.b, 0x18, s.r.pos + 16); }, true,
         false, 0},
        // Writers that count four bytes after the marker, or eight.
        {"bytes in use four past the marker", 1, [](sound_record& s) { recb::put32(s.r.b, 0x18, s.r.pos + 4); }, true,
         true, 0},
    };
    for (const soundness_case& c : cases) {
        SCOPED_TRACE(c.label);
        sound_record s;
        c.damage(s);
        EXPECT_EQ(sound_at(s.r.b, s.at[c.attribute]), c.sound);
        attributes_whole_check check;
        EXPECT_EQ(record_attributes_whole(s.r.b.data(), uint32_t(s.r.b.size()), check), c.whole);
        EXPECT_EQ(record_attributes_whole(s.r.b.data(), uint32_t(s.r.b.size())), c.whole);
        EXPECT_EQ(check.unknown_type(), c.unknown_type);
        EXPECT_FALSE(check.listed());
    }
}

// What a record walked whole places where no writer puts it, judged by
// the record's number, its base record and its in-use flag: each row
// changes the sound folder record and names the faults it makes.
TEST(MisplacedAttributes, EachIsJudgedOnTheRecordsThatCannotHoldIt)
{
    struct misplaced_case {
        const char* label;
        std::function<void(sound_record&)> damage;
        uint64_t record, base;
        bool in_use;
        std::map<uint64_t, uint32_t> volume_types;
        std::map<uint64_t, std::pair<uint32_t, std::string>> rootless;
        std::set<uint64_t> nameless;
    };
    const auto fn_made_volume_info = [](sound_record& s) { s.r.b[s.at[1]] = 0x70; };
    const auto allocation_named_dollar = [](sound_record& s) { s.r.b[s.at[3] + 9] = 1; };
    const std::vector<misplaced_case> cases = {
        {"sound", [](sound_record&) {}, 77, 77, true, {}, {}, {}},
        {"$FILE_NAME made $VOLUME_INFORMATION", fn_made_volume_info, 77, 77, true, {{77, 0x70}}, {}, {77}},
        {"$FILE_NAME made $VOLUME_NAME", [](sound_record& s) { s.r.b[s.at[1]] = 0x60; }, 77, 77, true, {{77, 0x60}},
         {}, {77}},
        // The $Volume file's own types, and its name, are its own.
        {"in the $Volume file", fn_made_volume_info, 3, 3, true, {}, {}, {3}},
        {"in a record not in use", fn_made_volume_info, 77, 77, false, {{77, 0x70}}, {}, {}},
        // Reserved records may be in use without a name.
        {"in a reserved record", fn_made_volume_info, 14, 14, true, {{14, 0x70}}, {}, {}},
        {"in the first user record", fn_made_volume_info, 24, 24, true, {{24, 0x70}}, {}, {24}},
        // An extension record holds names and index parts its base record
        // may complete.
        {"in an extension record", fn_made_volume_info, 78, 77, true, {{78, 0x70}}, {}, {}},
        {"$INDEX_ALLOCATION named $", allocation_named_dollar, 77, 77, true, {}, {{77, {0xA0, "$"}}}, {}},
        {"$INDEX_ROOT made $SECURITY_DESCRIPTOR", [](sound_record& s) { s.r.b[s.at[2]] = 0x50; }, 77, 77, true, {},
         {{77, {0xA0, "$I30"}}}, {}},
        {"an extension's $INDEX_ALLOCATION", allocation_named_dollar, 78, 77, true, {}, {}, {}},
    };
    for (const misplaced_case& c : cases) {
        SCOPED_TRACE(c.label);
        sound_record s;
        c.damage(s);
        attributes_whole_check check;
        ASSERT_TRUE(record_attributes_whole(s.r.b.data(), uint32_t(s.r.b.size()), check));
        record_faults faults;
        note_misplaced_attributes(check, c.record, c.base, c.in_use, faults);
        EXPECT_EQ(faults.volume_types_elsewhere, c.volume_types);
        EXPECT_EQ(faults.indexes_without_root, c.rootless);
        EXPECT_EQ(faults.without_file_name, c.nameless);
    }
}
