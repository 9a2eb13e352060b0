#include "app/collect/record_check.h"
#include "ntfs/volume/record_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr size_t record_size = 1024;
constexpr uint64_t number = 75;
// Where the made record's attributes start: $STANDARD_INFORMATION, $FILE_NAME, $DATA.
constexpr size_t si_at = 56;
constexpr size_t fn_at = si_at + 0x18 + 72;

void put16(std::vector<uint8_t>& r, size_t at, uint16_t v) { std::memcpy(&r[at], &v, 2); }
void put32(std::vector<uint8_t>& r, size_t at, uint32_t v) { std::memcpy(&r[at], &v, 4); }

// A resident attribute of `type` holding `value`, 8-aligned; answers its end.
size_t resident(std::vector<uint8_t>& r, size_t at, uint32_t type, const std::vector<uint8_t>& value) {
    const size_t length = (0x18 + value.size() + 7) / 8 * 8;
    put32(r, at, type);
    put32(r, at + 4, static_cast<uint32_t>(length));
    put32(r, at + 16, static_cast<uint32_t>(value.size()));
    put16(r, at + 20, 0x18);
    std::memcpy(&r[at + 0x18], value.data(), value.size());
    return at + length;
}

// Update sequence number 1 at each sector's end, the bytes kept in the array
// (count 3, at 48).
void seal(std::vector<uint8_t>& r) {
    put16(r, 48, 1);
    for (int s = 1; s <= 2; ++s) {
        r[48 + 2 * s] = r[512 * s - 2];
        r[48 + 2 * s + 1] = r[512 * s - 1];
        put16(r, 512 * s - 2, 1);
    }
}

// A FILE record as stored (update sequence applied) of a file named `name`
// in use, with 14 bytes of resident data; a folder has an index root.
std::vector<uint8_t> made_record(const std::string& name, bool folder = false) {
    std::vector<uint8_t> r(record_size, 0);
    std::memcpy(r.data(), "FILE", 4);
    put16(r, 4, 48);
    put16(r, 6, 3);
    put16(r, 20, static_cast<uint16_t>(si_at));
    put16(r, 22, folder ? 3 : 1);
    put32(r, 28, record_size);
    put32(r, 44, static_cast<uint32_t>(number));
    size_t at = resident(r, si_at, 0x10, std::vector<uint8_t>(72, 1));
    std::vector<uint8_t> fn(0x42 + 2 * name.size(), 0);
    fn[0] = 5;
    fn[0x40] = static_cast<uint8_t>(name.size());
    fn[0x41] = 1;
    for (size_t i = 0; i < name.size(); ++i) fn[0x42 + 2 * i] = static_cast<uint8_t>(name[i]);
    at = resident(r, at, 0x30, fn);
    if (folder) {
        const size_t root = at;
        at = resident(r, at, 0x90, std::vector<uint8_t>(32, 0));
        r[root + 9] = 4;  // "$I30"
        put16(r, root + 10, 0x18);
        put16(r, root + 20, 0x20);
        const char* i30 = "$I30";
        for (int i = 0; i < 4; ++i) r[root + 0x18 + 2 * i] = static_cast<uint8_t>(i30[i]);
        put32(r, root + 4, 0x40);
        at = root + 0x40;
    } else {
        at = resident(r, at, 0x80, std::vector<uint8_t>(14, 7));
    }
    put32(r, at, 0xFFFFFFFFu);
    put32(r, 24, static_cast<uint32_t>(at + 8));
    seal(r);
    return r;
}

std::string problem(std::vector<uint8_t> r, bool check_number, bool& in_data) {
    return record_problem(r.data(), r.size(), number, check_number, in_data);
}

// A $FILE_NAME value of `name` in folder `parent`, of namespace `space`.
std::vector<uint8_t> file_name_value(const std::string& name, uint64_t parent, uint8_t space) {
    std::vector<uint8_t> fn(0x42 + 2 * name.size(), 0);
    std::memcpy(fn.data(), &parent, 6);
    fn[0x40] = static_cast<uint8_t>(name.size());
    fn[0x41] = space;
    for (size_t i = 0; i < name.size(); ++i) fn[0x42 + 2 * i] = static_cast<uint8_t>(name[i]);
    return fn;
}

// A base record in use (a folder when `flags` says so) of the given resident
// attributes (type, value) after its $STANDARD_INFORMATION, as stored.
std::vector<uint8_t> record_of(uint16_t flags, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& attributes) {
    std::vector<uint8_t> r(record_size, 0);
    std::memcpy(r.data(), "FILE", 4);
    put16(r, 4, 48);
    put16(r, 6, 3);
    put16(r, 20, static_cast<uint16_t>(si_at));
    put16(r, 22, flags);
    put32(r, 28, record_size);
    put32(r, 44, static_cast<uint32_t>(number));
    size_t at = resident(r, si_at, 0x10, std::vector<uint8_t>(72, 1));
    for (const auto& [type, value] : attributes) at = resident(r, at, type, value);
    put32(r, at, 0xFFFFFFFFu);
    put32(r, 24, static_cast<uint32_t>(at + 8));
    seal(r);
    return r;
}

}  // namespace

TEST(RecordCheck, EachDamageWithItsReason) {
    struct damage_case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string why;
        bool in_data;
    };
    const std::string si = "the $STANDARD_INFORMATION attribute header of record 75 is damaged (";
    const std::string fn = "the $FILE_NAME attribute header of record 75 is damaged (";
    const std::string data = "the $DATA attribute header of record 75 is damaged (";
    const size_t data_at = fn_at + (0x18 + 0x42 + 2 * 12 + 7) / 8 * 8;
    const std::vector<damage_case> cases = {
        {"intact", [](std::vector<uint8_t>&) {}, "", false},
        {"magic", [](std::vector<uint8_t>& r) { put32(r, 0, 0); }, "its record is damaged (no FILE signature)", false},
        {"usa-offset-0", [](std::vector<uint8_t>& r) { put16(r, 4, 0); }, "its record is damaged (its update sequence)",
         false},
        {"usa-count-ffff", [](std::vector<uint8_t>& r) { put16(r, 6, 0xFFFF); },
         "its record is damaged (its update sequence)", false},
        {"first-attribute-48", [](std::vector<uint8_t>& r) { put16(r, 20, 48); },
         "its record is damaged (its first attribute)", false},
        {"first-attribute-ffff", [](std::vector<uint8_t>& r) { put16(r, 20, 0xFFFF); },
         "its record is damaged (its first attribute)", false},
        {"flags-ffff", [](std::vector<uint8_t>& r) { put16(r, 22, 0xFFFF); }, "its record is damaged (its flags)", false},
        {"flags-folder", [](std::vector<uint8_t>& r) { put16(r, 22, 3); }, "its record is damaged (its flags)", false},
        {"bytes-in-use-0", [](std::vector<uint8_t>& r) { put32(r, 24, 0); },
         "its record is damaged (its bytes in use)", false},
        {"si-length-0", [](std::vector<uint8_t>& r) { put32(r, si_at + 4, 0); }, si + "its length)", false},
        {"si-type-end", [](std::vector<uint8_t>& r) { put32(r, si_at, 0xFFFFFFFFu); },
         "the attribute headers of record 75 are damaged (an end marker before their end)", false},
        {"si-form-1", [](std::vector<uint8_t>& r) { r[si_at + 8] = 1; }, si + "its form)", false},
        {"si-value-offset-0", [](std::vector<uint8_t>& r) { put16(r, si_at + 20, 0); }, si + "its value's offset)", false},
        {"si-value-length-8", [](std::vector<uint8_t>& r) { put32(r, si_at + 16, 8); }, si + "its value's length)",
         false},
        {"fn-type-0", [](std::vector<uint8_t>& r) { put32(r, fn_at, 0); },
         "the attribute header of type 0x0 of record 75 is damaged (its type)", false},
        {"fn-name-offset-past", [&](std::vector<uint8_t>& r) {
             r[fn_at + 9] = 4;
             put16(r, fn_at + 10, 0x3F0);
         }, fn + "its name lies past it)", false},
        {"fn-value-length-past", [](std::vector<uint8_t>& r) { put32(r, fn_at + 16, 0x10000); },
         fn + "its value lies past it)", false},
        {"data-length-8", [&](std::vector<uint8_t>& r) { put32(r, data_at + 4, 8); }, data + "its length)", true},
        {"data-form-1", [&](std::vector<uint8_t>& r) { r[data_at + 8] = 1; }, data + "too short for its form)", true},
        {"data-value-length-0", [&](std::vector<uint8_t>& r) { put32(r, data_at + 16, 0); }, data + "its value's length)",
         true},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> r = made_record("$IABCDEF.txt");
        c.damage(r);
        bool in_data = !c.in_data;
        EXPECT_EQ(problem(r, true, in_data), c.why);
        EXPECT_EQ(in_data, c.in_data);
    }
}

// vok's record check and the library's (the walker's and the lister's) judge
// an attribute's framing by one rule: a record one finds damaged the other
// does too, and for the same reason vok says.
TEST(RecordCheck, FramingJudgedByTheLibrarysRule) {
    const size_t data_at = fn_at + (0x18 + 0x42 + 2 * 12 + 7) / 8 * 8;
    const std::string fn = "the $FILE_NAME attribute header of record 75 is damaged (";
    const std::string data = "the $DATA attribute header of record 75 is damaged (";
    struct framing_case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string why;
    };
    const std::vector<framing_case> cases = {
        {"intact", [](std::vector<uint8_t>&) {}, ""},
        // A name length without an offset: no unnamed $DATA (the library once
        // took it for one), a name that lost its place.
        {"data-name-length-without-offset", [&](std::vector<uint8_t>& r) { r[data_at + 9] = 2; },
         data + "its name's offset)"},
        // A name said to lie behind the value, in its padding: names stand
        // before what they name.
        {"data-name-behind-value", [&](std::vector<uint8_t>& r) {
             r[data_at + 9] = 1;
             put16(r, data_at + 10, 0x26);
         }, data + "its name's length)"},
        {"fn-namespace-5", [](std::vector<uint8_t>& r) { r[fn_at + 0x18 + 0x41] = 5; }, fn + "its value's namespace)"},
        {"fn-name-offset-in-header", [](std::vector<uint8_t>& r) {
             r[fn_at + 9] = 1;
             put16(r, fn_at + 10, 8);
         }, fn + "its name's offset)"},
    };
    for (const framing_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> r = made_record("$IABCDEF.txt");
        c.damage(r);
        bool in_data = false;
        // Fixed up in place by the check.
        EXPECT_EQ(record_problem(r.data(), r.size(), number, true, in_data), c.why);
        EXPECT_EQ(record_attributes_whole(r.data(), static_cast<uint32_t>(r.size())), c.why.empty());
    }
}

TEST(RecordCheck, OwnNumberHeldToItsPlaceOnlyWhenAsked) {
    std::vector<uint8_t> r = made_record("$IABCDEF.txt");
    put32(r, 44, 9);
    bool in_data = false;
    EXPECT_EQ(problem(r, true, in_data), "its record holds the number 9");
    EXPECT_EQ(problem(r, false, in_data), "");
}

TEST(RecordCheck, AFolderWithItsIndexIsWhole) {
    bool in_data = false;
    EXPECT_EQ(problem(made_record("$Recycle.Bin", true), true, in_data), "");
    // The folder flag cleared while its index stays.
    std::vector<uint8_t> r = made_record("$Recycle.Bin", true);
    put16(r, 22, 1);
    EXPECT_EQ(problem(r, true, in_data), "its record is damaged (its flags)");
}

// A folder that outgrew its record keeps its names and its index root in
// extension records, which its attribute list names: sound without them.
TEST(RecordCheck, ARecordWithAnAttributeListMayHoldNoNameOrIndexRoot) {
    // One list entry: the $FILE_NAME (type 0x30) in record 7008.
    std::vector<uint8_t> list(32, 0);
    put32(list, 0, 0x30);
    put16(list, 4, 32);
    const uint64_t holder = 7008;
    std::memcpy(&list[16], &holder, 6);
    bool in_data = true;
    EXPECT_EQ(problem(record_of(3, {{0x20, list}}), true, in_data), "");
    EXPECT_FALSE(in_data);
    // Without the list the same record has lost its name, and a folder
    // record without its index root its flag.
    EXPECT_EQ(problem(record_of(3, {}), true, in_data),
              "the $FILE_NAME attribute header of record 75 is damaged (none is left)");
    EXPECT_EQ(problem(record_of(3, {{0x30, file_name_value("Data", 5, 1)}}), true, in_data),
              "its record is damaged (its flags)");
}

// Every short name is held to a long name in its folder, however many names
// (hard links) the record holds.
TEST(RecordCheck, ShortNamesBesideAnyOfManyLongNames) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> names;
    for (uint64_t folder = 11; folder <= 16; ++folder)
        names.push_back({0x30, file_name_value("link" + std::to_string(folder), folder, 1)});
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> beside_sixth = names;
    beside_sixth.push_back({0x30, file_name_value("LINK16~1", 16, 2)});
    bool in_data = false;
    EXPECT_EQ(problem(record_of(1, beside_sixth), true, in_data), "");
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> alone = names;
    alone.push_back({0x30, file_name_value("LINK16~1", 16, 2)});
    alone.push_back({0x30, file_name_value("OTHER~1", 17, 2)});
    EXPECT_EQ(problem(record_of(1, alone), true, in_data),
              "the $FILE_NAME attribute header of record 75 is damaged (a short name with no long name in its folder)");
}

TEST(RecordCheck, NamesOfTheRecycleFoldersAndTheirFiles) {
    struct name_case {
        const char* name;
        bool found;
        bool folder;
    };
    const std::vector<name_case> cases = {
        {"$Recycle.Bin", true, true}, {"RECYCLER", true, true},     {"S-1-5-21-1111-1001", true, true},
        {"$IABCDEF.txt", true, false}, {"$R7R52EG.txt", true, false}, {"INFO2", true, false},
        {"Dc44.lnk", true, false},     {"$Reparse", false, false},   {"notes.txt", false, false},
        {"Documents", false, false},   {"$Recycle", false, false},   {"$MFT", false, false},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> r = made_record(c.name);
        std::string name;
        bool folder = false;
        bool own = false;
        EXPECT_EQ(probe_recycle_name(r.data(), r.size(), name, folder, own), c.found);
        if (!c.found) continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(folder, c.folder);
        EXPECT_TRUE(own);
        // Found as well where the signature and headers before it are gone.
        std::memset(r.data(), 0, 48);
        EXPECT_TRUE(probe_recycle_name(r.data(), r.size(), name, folder, own));
        EXPECT_EQ(name, c.name);
    }
}

// A folder's index keys are its children's names, whose parent is the
// folder itself: passed over when the record's own number is given. A short
// alias in an attribute of its own comes before a long name whose attribute
// lost its type, unless the long name is asked for first. A name of any
// text is taken where its parent is one of the folders given.
TEST(RecordCheck, NamesByTheirParentsAndKinds) {
    std::string name;
    bool folder = false;
    bool own = false;
    std::vector<uint8_t> child = made_record("$IABCDEF.txt");  // its parent is record 5
    EXPECT_TRUE(probe_recycle_name(child.data(), child.size(), name, folder, own, 6));
    EXPECT_FALSE(probe_recycle_name(child.data(), child.size(), name, folder, own, 5));

    // A short alias first (namespace 2), then the long name with the type
    // of its attribute damaged.
    std::vector<uint8_t> two = made_record("S-1-5-~1", true);
    two[fn_at + 0x18 + 0x41] = 2;
    std::vector<uint8_t> long_value(0x42 + 2 * 18, 0);
    long_value[0] = 5;
    long_value[0x40] = 18;
    long_value[0x41] = 1;
    const std::string sid = "S-1-5-21-1111-1001";
    for (size_t i = 0; i < sid.size(); ++i) long_value[0x42 + 2 * i] = static_cast<uint8_t>(sid[i]);
    const size_t at = 600;
    resident(two, at, 0x70, long_value);
    EXPECT_TRUE(probe_recycle_name(two.data(), two.size(), name, folder, own));
    EXPECT_EQ(name, "S-1-5-~1");
    EXPECT_TRUE(probe_recycle_name(two.data(), two.size(), name, folder, own, ~0ull, true));
    EXPECT_EQ(name, sid);
    EXPECT_TRUE(folder);
    EXPECT_FALSE(own);

    std::vector<uint8_t> item = made_record("inner.txt");
    EXPECT_FALSE(probe_recycle_name(item.data(), item.size(), name, folder, own));
    const std::set<uint64_t> road = {5};
    EXPECT_TRUE(probe_name(item.data(), item.size(), name, folder, own, ~0ull, false, &road));
    EXPECT_EQ(name, "inner.txt");
    const std::set<uint64_t> elsewhere = {7};
    EXPECT_FALSE(probe_name(item.data(), item.size(), name, folder, own, ~0ull, false, &elsewhere));
}
