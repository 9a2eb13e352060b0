#include "ntfs/format/cursors.h"
#include "ntfs/format/attribute_name_place.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

void put16(bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A resident attribute: header of 24 bytes, then the name (UTF-16), then the
// value, the whole rounded up to 8 bytes.
bytes resident(uint32_t type, const std::string& value, const std::u16string& name = u"") {
    const size_t name_at = 24, value_at = (name_at + 2 * name.size() + 7) & ~size_t(7);
    bytes a((value_at + value.size() + 7) & ~size_t(7), 0);
    put32(a, 0, type);
    put32(a, 4, uint32_t(a.size()));
    a[9] = uint8_t(name.size());
    put16(a, 10, uint16_t(name_at));
    put32(a, 16, uint32_t(value.size()));
    put16(a, 20, uint16_t(value_at));
    for (size_t i = 0; i < name.size(); ++i) put16(a, name_at + 2 * i, uint16_t(name[i]));
    std::memcpy(a.data() + value_at, value.data(), value.size());
    return a;
}

// A 1024-byte FILE record holding the attributes, then the end marker.
bytes record(const std::vector<bytes>& attributes) {
    bytes r(1024, 0);
    std::memcpy(r.data(), "FILE", 4);
    put16(r, 4, 48);
    put16(r, 6, 3);
    put16(r, 20, 56);
    size_t at = 56;
    for (const bytes& a : attributes) {
        std::memcpy(r.data() + at, a.data(), a.size());
        at += a.size();
    }
    put32(r, at, ntfs_attr::end);
    put32(r, 24, uint32_t(at + 8));
    put32(r, 28, 1024);
    return r;
}

struct seen {
    uint32_t type;
    size_t offset;
    bool value_ok, name_ok;
    bool operator==(const seen&) const = default;
};

std::vector<seen> walk(const bytes& r, attribute_stop_rule rule, size_t area = SIZE_MAX) {
    std::vector<seen> out;
    const byte_view v(r.data(), area < r.size() ? area : r.size());
    auto c = attribute_cursor::of_record(v, rule);
    attribute_view a;
    byte_view value, name;
    while (c.next(a)) {
        EXPECT_LE(a.bytes().data() + a.bytes().size(), r.data() + r.size());
        out.push_back({a.type(), c.offset(), a.value(value), a.name(name)});
    }
    return out;
}

void put_name(bytes& a, size_t at, const std::u16string& name) {
    for (size_t i = 0; i < name.size(); ++i) put16(a, at + 2 * i, uint16_t(name[i]));
}

// A non-resident attribute: a header of header_size bytes (0x48 for a
// compressed one, its compressed size set), the name, then a one-run list.
bytes non_resident(uint32_t type, const std::u16string& name, size_t header_size, uint16_t flags) {
    const size_t runs_at = (header_size + 2 * name.size() + 7) & ~size_t(7);
    bytes a(runs_at + 8, 0);
    put32(a, 0, type);
    put32(a, 4, uint32_t(a.size()));
    a[8] = 1;
    a[9] = uint8_t(name.size());
    put16(a, 10, uint16_t(header_size));
    put16(a, 12, flags);
    put16(a, 32, uint16_t(runs_at));
    if (header_size == 0x48) put32(a, 0x40, 0x1000);
    put_name(a, header_size, name);
    a[runs_at] = 0x11;
    a[runs_at + 1] = 1;
    a[runs_at + 2] = 0x20;
    return a;
}

bool in_place(const bytes& a) { return attribute_name_in_place(attribute_view(byte_view(a.data(), a.size()))); }

}  // namespace

TEST(AttributeCursor, SoundRecordEndsAtTheMarker) {
    const bytes r = record({resident(0x10, std::string(72, 's')), resident(0x30, std::string(90, 'f')),
                            resident(0x80, "data", u"Zone")});
    const byte_view v(r.data(), r.size());
    auto c = attribute_cursor::of_record(v);
    attribute_view a;
    std::vector<uint32_t> types;
    while (c.next(a)) types.push_back(a.type());
    EXPECT_EQ(types, (std::vector<uint32_t>{0x10, 0x30, 0x80}));
    EXPECT_TRUE(c.at_end_marker());
    EXPECT_FALSE(c.next(a));  // stays ended

    auto again = attribute_cursor::of_record(v);
    while (again.next(a) && a.type() != 0x80) {
    }
    byte_view name, value;
    ASSERT_TRUE(a.name(name));
    EXPECT_EQ(name.size(), 8u);
    EXPECT_EQ(name.u16_or(0), u'Z');
    ASSERT_TRUE(a.value(value));
    EXPECT_TRUE(value.equals(0, "data", 4));
    EXPECT_FALSE(a.runs(value));
}

// The damaged records every walker meets: where each rule stops and what the
// attribute it hands out still gives.
TEST(AttributeCursor, DamagedRecords) {
    const bytes si = resident(0x10, std::string(72, 's'));
    const bytes fn = resident(0x30, std::string(90, 'f'));
    const size_t second = 56 + si.size();
    struct damage_case {
        const char* what;
        void (*damage)(bytes& r, size_t second);
        std::vector<seen> inside_record, whole_header, cut_at_area;
    };
    const seen first{0x10, 56, true, true};
    const std::vector<damage_case> cases = {
        {"length 0", [](bytes& r, size_t at) { put32(r, at + 4, 0); }, {first}, {first}, {first}},
        {"length 8",
         [](bytes& r, size_t at) { put32(r, at + 4, 8); },
         // An 8-byte attribute is handed out (no value in it); the next
         // header, 8 bytes on, has length 0.
         {first, {0x30, second, false, true}},
         {first},
         {first, {0x30, second, false, true}}},
        {"length past the record",
         [](bytes& r, size_t at) { put32(r, at + 4, 0x10000); },
         {first},
         {first},
         {first, {0x30, second, true, true}}},
        {"value past the attribute",
         [](bytes& r, size_t at) { put32(r, at + 16, 0x1000); },
         {first, {0x30, second, false, true}},
         {first, {0x30, second, false, true}},
         {first, {0x30, second, false, true}}},
        {"name past the attribute",
         [](bytes& r, size_t at) {
             r[at + 9] = 200;
             put16(r, at + 10, 24);
         },
         {first, {0x30, second, true, false}},
         {first, {0x30, second, true, false}},
         {first, {0x30, second, true, false}}},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes r = record({si, fn});
        c.damage(r, second);
        EXPECT_EQ(walk(r, attribute_rules::inside_record), c.inside_record);
        EXPECT_EQ(walk(r, attribute_rules::whole_header), c.whole_header);
        attribute_stop_rule cut = attribute_rules::inside_record;
        cut.inside_area = false;
        EXPECT_EQ(walk(r, cut), c.cut_at_area);
    }
}

TEST(AttributeCursor, AreaAndMaximumBoundTheWalk) {
    const bytes r = record({resident(0x10, std::string(72, 's')), resident(0x30, std::string(90, 'f'))});
    // The area ends inside the second attribute's header: only the first.
    EXPECT_EQ(walk(r, attribute_rules::inside_record, 56 + 96 + 4).size(), 1u);
    attribute_stop_rule small = attribute_rules::inside_record;
    small.max_length = 0x60;
    EXPECT_EQ(walk(r, small).size(), 1u);
    // A first-attribute offset past the record, and records too short for one.
    bytes far = r;
    put16(far, 20, 0xFFF0);
    EXPECT_TRUE(walk(far, attribute_rules::inside_record).empty());
    EXPECT_TRUE(walk(r, attribute_rules::inside_record, 20).empty());
    EXPECT_TRUE(walk(bytes(), attribute_rules::inside_record).empty());
}

TEST(AttributeView, NonResidentSizesAndRuns) {
    bytes a(0x48, 0);
    put32(a, 0, 0x80);
    put32(a, 4, 0x48);
    a[8] = 1;
    put16(a, 32, 0x40);
    put32(a, 40, 0x3000);
    put32(a, 48, 0x2345);
    put32(a, 56, 0x2000);
    a[0x40] = 0x11;
    a[0x41] = 3;
    a[0x42] = 0x20;
    const attribute_view v(byte_view(a.data(), a.size()));
    EXPECT_EQ(v.allocated_size(), 0x3000u);
    EXPECT_EQ(v.data_size(), 0x2345u);
    EXPECT_EQ(v.initialized_size(), 0x2000u);
    byte_view runs;
    ASSERT_TRUE(v.runs(runs));
    EXPECT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs.u8_or(0), 0x11);
    byte_view value;
    EXPECT_FALSE(v.value(value));
    put16(a, 32, 0x49);
    EXPECT_FALSE(attribute_view(byte_view(a.data(), a.size())).runs(runs));
    // A header cut short reads its missing fields as 0 and gives no runs.
    const attribute_view cut(byte_view(a.data(), 0x30));
    EXPECT_EQ(cut.data_size(), 0u);
    EXPECT_FALSE(cut.runs(runs));
}

TEST(AttributeListCursor, EntriesAndDamage) {
    bytes list(3 * 32, 0);
    for (int i = 0; i < 3; ++i) {
        put32(list, 32 * i, 0x10 * (i + 1));
        put16(list, 32 * i + 4, 32);
        list[32 * i + 6] = 1;
        list[32 * i + 7] = 26;
        put32(list, 32 * i + 16, 100 + i);
        put16(list, 32 * i + 26, uint16_t('A' + i));
    }
    auto types = [](const bytes& l, list_stop_rule rule) {
        std::vector<uint32_t> out;
        attribute_list_cursor c(byte_view(l.data(), l.size()), rule);
        attribute_list_entry_view e;
        while (c.next(e)) out.push_back(e.type());
        return out;
    };
    EXPECT_EQ(types(list, list_rules::lenient), (std::vector<uint32_t>{0x10, 0x20, 0x30}));
    {
        attribute_list_cursor c(byte_view(list.data(), list.size()));
        attribute_list_entry_view e;
        byte_view name;
        ASSERT_TRUE(c.next(e) && c.next(e));
        EXPECT_EQ(c.offset(), 32u);
        EXPECT_EQ(e.record_reference(), 101u);
        ASSERT_TRUE(e.name(name));
        EXPECT_EQ(name.u16_or(0), 'B');
    }
    struct list_case {
        const char* what;
        size_t at;
        uint16_t length;
        std::vector<uint32_t> lenient, whole;
    };
    for (const list_case& c : {list_case{"length 0", 32, 0, {0x10}, {0x10}},
                               {"length 8", 32, 8, {0x10, 0x20}, {0x10}},
                               {"length past the list", 64, 40, {0x10, 0x20}, {0x10, 0x20}}}) {
        SCOPED_TRACE(c.what);
        bytes l = list;
        put16(l, c.at + 4, c.length);
        EXPECT_EQ(types(l, list_rules::lenient), c.lenient);
        EXPECT_EQ(types(l, list_rules::whole_entries), c.whole);
    }
    bytes marked = list;
    put32(marked, 32, ntfs_attr::end);
    EXPECT_EQ(types(marked, list_rules::lenient), (std::vector<uint32_t>{0x10}));
    EXPECT_EQ(types(marked, list_rules::whole_entries), (std::vector<uint32_t>{0x10, ntfs_attr::end, 0x30}));
    // A name past its entry is refused by the entry view.
    bytes named = list;
    named[7] = 31;
    attribute_list_cursor c(byte_view(named.data(), named.size()));
    attribute_list_entry_view e;
    ASSERT_TRUE(c.next(e));
    byte_view name;
    EXPECT_FALSE(e.name(name));
}

TEST(IndexEntryCursor, NodeEntriesUpToTheLast) {
    // Node header (16 bytes), then two entries of 0x20 bytes and a last entry
    // of 0x18 with a child pointer.
    bytes node(16 + 0x20 + 0x20 + 0x18, 0);
    put32(node, 0, 16);
    put32(node, 4, uint32_t(node.size()));
    put32(node, 8, uint32_t(node.size()));
    for (int i = 0; i < 2; ++i) {
        const size_t at = 16 + 0x20 * i;
        put32(node, at, 40 + i);
        put16(node, at + 8, 0x20);
        put16(node, at + 10, 0x10);
    }
    const size_t last = 16 + 0x40;
    put16(node, last + 8, 0x18);
    put32(node, last + 12, index_entry_view::flag_last | index_entry_view::flag_subnode);
    put32(node, last + 16, 7);
    auto walk_node = [](const bytes& n, index_stop_rule rule) {
        std::vector<uint64_t> refs;
        index_entry_cursor c(index_entry_cursor::entry_area(byte_view(n.data(), n.size())), rule);
        index_entry_view e;
        while (c.next(e)) {
            byte_view key;
            if (!e.is_last()) {
                EXPECT_TRUE(e.key(key));
            }
            uint64_t vcn = 0;
            refs.push_back(e.subnode_vcn(vcn) ? 1000 + vcn : e.file_reference());
        }
        return refs;
    };
    EXPECT_EQ(walk_node(node, index_rules::with_last), (std::vector<uint64_t>{40, 41, 1007}));
    EXPECT_EQ(walk_node(node, index_rules::keys_only), (std::vector<uint64_t>{40, 41}));
    bytes zero = node;
    put16(zero, 16 + 0x20 + 8, 0);
    EXPECT_EQ(walk_node(zero, index_rules::with_last), (std::vector<uint64_t>{40}));
    bytes past = node;
    put16(past, 16 + 0x20 + 8, 0x200);
    EXPECT_EQ(walk_node(past, index_rules::with_last), (std::vector<uint64_t>{40}));
    bytes short_length = node;
    put32(short_length, 4, 16 + 0x30);  // the index length cuts the second entry
    EXPECT_EQ(walk_node(short_length, index_rules::with_last), (std::vector<uint64_t>{40}));
    bytes reversed = node;
    put32(reversed, 0, 0x100);
    EXPECT_TRUE(walk_node(reversed, index_rules::with_last).empty());
    // A key longer than its entry is refused by the entry view.
    bytes long_key = node;
    put16(long_key, 16 + 10, 0x30);
    index_entry_cursor c(index_entry_cursor::entry_area(byte_view(long_key.data(), long_key.size())));
    index_entry_view e;
    ASSERT_TRUE(c.next(e));
    byte_view key;
    EXPECT_FALSE(e.key(key));
}

TEST(IndexEntryCursor, RuleValues) {
    // An entry area (no node header) of three 0x20-byte entries, records 1 to
    // 3, then a last entry of 0x10 naming no record, then zeros.
    bytes area(0x80, 0);
    for (int i = 0; i < 3; ++i) {
        put32(area, 0x20 * i, uint32_t(1 + i));
        put16(area, 0x20 * i + 8, 0x20);
        put16(area, 0x20 * i + 10, 0x10);
    }
    put16(area, 0x68, 0x10);
    put32(area, 0x6C, index_entry_view::flag_last);
    using last = index_stop_rule::last_entry;
    using key = index_stop_rule::key_room;
    struct rule_case {
        const char* what;
        index_stop_rule rule;
        void (*damage)(bytes& a);
        std::vector<size_t> offsets;
        size_t stop;
    };
    auto none = [](bytes&) {};
    const std::vector<rule_case> cases = {
        {"with last", index_rules::with_last, none, {0, 0x20, 0x40, 0x60}, 0x70},
        {"keys only", index_rules::keys_only, none, {0, 0x20, 0x40}, 0x60},
        {"zero reference ends", {.last = last::walk_on, .zero_reference_ends = true}, none, {0, 0x20, 0x40}, 0x60},
        // Past the unflagged end the zeros give length 0.
        {"walk on", {.last = last::walk_on}, none, {0, 0x20, 0x40, 0x60}, 0x70},
        // Entries starting before 0x41 bytes: the third reaches past it.
        {"budget", {.budget = 0x41}, none, {0, 0x20, 0x40}, 0x60},
        {"budget 0", {.budget = 0}, none, {}, 0},
        {"entry room", {.entry_room = 0x30}, none, {0, 0x20, 0x40}, 0x60},
        {"maximum length", {.max_length = 0x1F}, none, {}, 0},
        {"key past the entry, inside the area",
         {.key = key::inside_area},
         [](bytes& a) { put16(a, 0x20 + 10, 0x40); },
         {0, 0x20, 0x40, 0x60},
         0x70},
        {"key past the entry", {.key = key::inside_entry}, [](bytes& a) { put16(a, 0x20 + 10, 0x40); }, {0}, 0x20},
        {"key past the area", {.key = key::inside_area}, [](bytes& a) { put16(a, 0x40 + 10, 0x80); }, {0, 0x20}, 0x40},
        {"maximum key length", {.max_key_length = 0x0F}, none, {}, 0},
        {"any length", index_rules::any_length, [](bytes& a) { put16(a, 0x20 + 8, 8); }, {0, 0x20}, 0x28},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes a = area;
        c.damage(a);
        index_entry_cursor walk(byte_view(a.data(), a.size()), c.rule);
        index_entry_view e;
        std::vector<size_t> offsets;
        while (walk.next(e)) offsets.push_back(walk.offset());
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(walk.stop_offset(), c.stop);
    }
}

TEST(StructureViews, FileNameStandardInformationAndHeader) {
    bytes fn(0x42 + 6, 0);
    put32(fn, 0, 5);
    fn[2 * 3] = 0;
    fn[0x40] = 3;
    fn[0x41] = 1;
    put16(fn, 0x42, 'a');
    put16(fn, 0x44, 'b');
    put16(fn, 0x46, 'c');
    const file_name_view f(byte_view(fn.data(), fn.size()));
    EXPECT_TRUE(f.whole());
    EXPECT_EQ(f.parent_reference(), 5u);
    EXPECT_EQ(f.name_space(), 1);
    byte_view name;
    ASSERT_TRUE(f.name(name));
    EXPECT_EQ(name.u16_or(4), 'c');
    const file_name_view cut(byte_view(fn.data(), fn.size() - 1));
    EXPECT_FALSE(cut.whole());
    EXPECT_FALSE(cut.name(name));

    bytes si(48, 0);
    put32(si, 32, 0x20);
    const standard_information_view s(byte_view(si.data(), si.size()));
    EXPECT_TRUE(s.has_times());
    EXPECT_FALSE(s.has_security());
    EXPECT_EQ(s.file_attributes(), 0x20u);
    EXPECT_EQ(s.security_id(), 0u);

    const bytes r = record({});
    const record_header_view h(byte_view(r.data(), r.size()));
    EXPECT_TRUE(h.is_file());
    EXPECT_EQ(h.first_attribute(), 56);
    byte_view usa;
    ASSERT_TRUE(h.update_sequence(usa));
    EXPECT_EQ(usa.size(), 6u);
    bytes bad = r;
    put16(bad, 4, 1020);
    EXPECT_FALSE(record_header_view(byte_view(bad.data(), bad.size())).update_sequence(usa));
}

// A data stream's name is its row's: a name length or offset that leaves the
// rest of the name before the value or run list, past the name's padding,
// would show a stream the record does not hold. Sound names, unnamed streams,
// bytes left in the padding and the compressed header's size field are in
// place; other types keep their rule.
TEST(AttributeNamePlace, DataStreamNamesEndWhereTheyEnd) {
    struct name_case {
        const char* what;
        bytes attribute;
        bool in_place;
    };
    std::vector<name_case> cases;
    cases.push_back({"resident named", resident(0x80, std::string(26, 'z'), u"Zone.Identifier"), true});
    cases.push_back({"resident unnamed", resident(0x80, std::string(12, 'v')), true});
    cases.push_back({"resident empty named value", resident(0x80, "", u"alpha"), true});
    cases.push_back({"non-resident named", non_resident(0x80, u"$SDS", 0x40, 0), true});
    cases.push_back({"non-resident unnamed", non_resident(0x80, u"", 0x40, 0), true});
    cases.push_back({"compressed unnamed", non_resident(0x80, u"", 0x48, 0x0001), true});
    cases.push_back({"sparse named", non_resident(0x80, u"big", 0x48, 0x8000), true});
    {
        // Some writers leave bytes in the padding.
        bytes a = resident(0x80, std::string(26, 's'), u"stream_07");
        a[0x2a] = '0';
        a[0x2b] = '2';
        cases.push_back({"resident padding holding bytes", a, true});
    }
    {
        bytes a = resident(0x80, std::string(26, 'z'), u"Zone.Identifier");
        a[9] = 1;
        cases.push_back({"resident name cut to one unit", a, false});
    }
    {
        bytes a = resident(0x80, std::string(26, 'z'), u"Zone.Identifier");
        put16(a, 10, 0);
        cases.push_back({"resident name offset 0", a, false});
    }
    {
        bytes a = non_resident(0x80, u"$SDS", 0x40, 0);
        a[9] = 0;
        cases.push_back({"non-resident name length 0", a, false});
    }
    {
        // Named by its first unit alone, "$Bad" keeps its run list where a
        // one-unit name puts it: the rest of the name passes for padding.
        bytes a = non_resident(0x80, u"$Bad", 0x40, 0);
        a[9] = 1;
        cases.push_back({"non-resident name cut to one unit, run list in place", a, true});
    }
    {
        bytes a = non_resident(0x80, u"Zone.Identifier", 0x40, 0);
        a[9] = 1;
        cases.push_back({"non-resident name cut to one unit", a, false});
    }
    {
        bytes a = non_resident(0x80, u"$SDS", 0x40, 0);
        put16(a, 10, 0);
        cases.push_back({"non-resident name offset 0", a, false});
    }
    {
        // Not a data stream: a shortened index name is its readers' to judge.
        bytes a = non_resident(0xA0, u"$I30", 0x40, 0);
        a[9] = 1;
        cases.push_back({"index allocation name cut", a, true});
    }
    for (const name_case& c : cases) EXPECT_EQ(in_place(c.attribute), c.in_place) << c.what;
}

namespace {

// A $REPARSE_POINT value: tag, data length, reserved, the four name fields,
// the Flags word for a symbolic link, then the path buffer.
bytes reparse_value(uint32_t tag, const std::u16string& first, const std::u16string& second, bool print_first,
                    int flags)
{
    const size_t head = flags < 0 ? 16 : 20;
    bytes v(head + 2 * (first.size() + second.size()), 0);
    put32(v, 0, tag);
    put16(v, 4, uint16_t(v.size() - 8));
    const uint16_t a = uint16_t(2 * first.size()), b = uint16_t(2 * second.size());
    // first/second stand in the buffer in that order; print_first says which is the print name.
    put16(v, 8, print_first ? a : 0);
    put16(v, 10, print_first ? b : a);
    put16(v, 12, print_first ? 0 : a);
    put16(v, 14, print_first ? a : b);
    if (flags >= 0) put32(v, 16, uint32_t(flags));
    size_t at = head;
    for (const std::u16string* s : {&first, &second})
        for (char16_t c : *s) {
            put16(v, at, uint16_t(c));
            at += 2;
        }
    return v;
}

std::u16string target_of(const bytes& v)
{
    byte_view units;
    if (!reparse_point_view(byte_view(v.data(), v.size())).target(units)) return u"<none>";
    std::u16string out;
    for (size_t i = 0; i + 1 < units.size(); i += 2) out.push_back(char16_t(units.u16_or(i)));
    return out;
}

}  // namespace

// A symbolic link's path buffer starts behind its Flags, whether the link is
// relative (Flags 1) or absolute (0) and whichever name comes first; a mount
// point's target is its substitute name where its print name is empty; a
// name past the reparse data is no target.
TEST(ReparsePointView, TargetsOfEachLayout)
{
    const uint32_t link = 0xA000000C, junction = 0xA0000003;
    EXPECT_EQ(target_of(reparse_value(link, u"..\\a.txt", u"..\\a.txt", true, 1)), u"..\\a.txt");
    EXPECT_EQ(target_of(reparse_value(link, u"..\\a.txt", u"..\\b.txt", false, 1)), u"..\\b.txt");
    EXPECT_EQ(target_of(reparse_value(link, u"C:\\a", u"\\??\\C:\\a", true, 0)), u"C:\\a");
    EXPECT_EQ(target_of(reparse_value(junction, u"\\??\\C:\\d", u"C:\\d", false, -1)), u"C:\\d");
    EXPECT_EQ(target_of(reparse_value(junction, u"\\??\\Volume{x}\\", u"", false, -1)), u"\\??\\Volume{x}\\");
    // Cut: the data length reaches past the value, or a name past the data.
    bytes cut = reparse_value(link, u"..\\a.txt", u"..\\a.txt", true, 1);
    cut.resize(cut.size() - 4);
    EXPECT_EQ(target_of(cut), u"<none>");
    bytes far = reparse_value(link, u"..\\a.txt", u"..\\a.txt", true, 1);
    put16(far, 12, 0x7000);
    EXPECT_EQ(target_of(far), u"<none>");
    EXPECT_EQ(target_of(bytes(12, 0)), u"<none>");
}
