/*
 * Pins a dictionary that maps text, u64 and double keys to ids through a list of typed indexes,
 * and a loader that fills one from a binary table. A schema of type codes comes first: 0 and 1
 * make text indexes, 2 a u64 index and 3 a double index, and adds are checked against it. With
 * records kept, a dictionary also remembers the keys of each id, which lets remove_record take an
 * id out of all its indexes. Searches replace the caller's id list, while an id lookup that finds
 * nothing gives 0.
 */
#include "util/store/key_dictionary.h"

#include <cmath>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

using ids = std::vector<uint64_t>;

TEST(KeyData, ConstructorsAndAppends)
{
    // The cast picks the text constructor. A null text adds nothing yet counts as success, whereas
    // an empty text is a key like others.
    key_data none(static_cast<const char*>(nullptr), 3);
    EXPECT_TRUE(none.m_strings.empty() && none.m_u64s.empty() && none.m_doubles.empty());
    EXPECT_TRUE(none.append_string(nullptr, 3));
    EXPECT_TRUE(none.m_strings.empty());
    EXPECT_TRUE(none.append_string("", 1));
    ASSERT_EQ(none.m_strings.size(), 1u);
    EXPECT_EQ(none.m_strings[0].value, "");

    // The same text under the same index is kept twice; key_data does not look for duplicates.
    key_data a("a", 0);
    a.append_string("a", 0);
    ASSERT_EQ(a.m_strings.size(), 2u);
    key_data copy = a;
    copy.append_string("b", 1);
    EXPECT_EQ(a.m_strings.size(), 2u);  // copies are independent

    key_data lists({{1, "x"}, {2, "y"}}, {{3, 7}}, {});
    EXPECT_EQ(lists.m_strings.size(), 2u);
    EXPECT_EQ(lists.m_u64s.size(), 1u);
    EXPECT_EQ(lists.m_doubles.size(), 0u);
    EXPECT_EQ(key_data(uint64_t{5}, 2).m_u64s[0].value, 5u);
    EXPECT_EQ(key_data(2.5, 4).m_doubles[0].index, 4u);
}

TEST(KeyDictionary, AddsCheckIndexAndType)
{
    key_dictionary d({2, 2}, false);
    // Two indexes exist, 0 and 1, so 2 is just past the end and -1 just before it.
    EXPECT_FALSE(d.add_u64_key(2, 5, 1));
    EXPECT_FALSE(d.add_u64_key(-1, 5, 1));
    EXPECT_TRUE(d.add_u64_key(1, 5, 1));

    key_dictionary m({0, 2}, false);
    EXPECT_FALSE(m.add_u64_key(0, 5, 1));
    std::string s = "KeepCase";
    // Lower case is written into the caller's own string, and only once the index has proved to
    // hold text; a refused add leaves the string alone.
    EXPECT_FALSE(m.add_string_key(1, s, 1));
    EXPECT_EQ(s, "KeepCase");
    s = "ReadMe";
    EXPECT_TRUE(m.add_string_key(0, s, 9));
    EXPECT_EQ(s, "readme");
    ids out;
    EXPECT_TRUE(m.find_string_in_index("readme", 0, out));
    EXPECT_EQ(out, ids{9});

    // Code 4 is no known type. The whole schema is then refused, and adds fail even for index 0,
    // whose code was valid.
    key_dictionary bad({0, 4}, false);
    EXPECT_FALSE(bad.m_schema_set);
    EXPECT_FALSE(bad.add_u64_key(0, 1, 1));
    EXPECT_FALSE(bad.set_schema({0, 4}));
    EXPECT_TRUE(bad.set_schema({}));  // a schema of no indexes
    EXPECT_TRUE(bad.m_schema_set);
}

TEST(KeyDictionary, DuplicatePairsAndEntryRemoval)
{
    key_dictionary d({2}, false);
    EXPECT_TRUE(d.add_u64_key(0, 7, 1));
    EXPECT_TRUE(d.add_u64_key(0, 7, 1));
    EXPECT_TRUE(d.add_u64_key(0, 7, 2));
    // The second add of the same pair also returned true, yet one removal leaves nothing of it.
    // The entry for id 2 under the same key must survive.
    EXPECT_TRUE(d.remove_u64_entry(0, 7, 1));
    EXPECT_FALSE(d.remove_u64_entry(0, 7, 1));
    ids out;
    EXPECT_TRUE(d.find_u64(7, out));
    EXPECT_EQ(out, ids{2});
    EXPECT_FALSE(d.remove_string_entry(0, "7", 2));  // wrong type
}

TEST(KeyDictionary, RecordsRemoveEveryKeyOfAnId)
{
    key_dictionary d({0, 1, 2, 2}, true);
    const std::string name = "Name";
    const std::vector<std::string> aliases{"A", "B"};
    // Name and aliases are const here, so the lower-case forms go into the dictionary and its
    // record, not back to the caller.
    EXPECT_TRUE(d.insert_name_aliases_u64x2(name, aliases, 10, 20, 42));
    EXPECT_EQ(name, "Name");
    EXPECT_EQ(aliases[0], "A");
    const key_data& rec = d.m_records.at(42);
    // One name and two aliases make three texts, the aliases sharing index 1; 10 and 20 go to
    // indexes 2 and 3.
    ASSERT_EQ(rec.m_strings.size(), 3u);
    EXPECT_EQ(rec.m_strings[0].value, "name");
    EXPECT_EQ(rec.m_strings[1].index, 1u);
    EXPECT_EQ(rec.m_strings[2].value, "b");
    ASSERT_EQ(rec.m_u64s.size(), 2u);
    EXPECT_EQ(rec.m_u64s[1].index, 3u);
    EXPECT_EQ(rec.m_u64s[1].value, 20u);
    // Id 43 shares alias a and key 10 with id 42, so the removal has to match key and id together.
    // Erasing by key alone would lose 43 as well.
    EXPECT_TRUE(d.insert_name_aliases_u64x2("Other", {"a"}, 10, 30, 43));
    EXPECT_TRUE(d.remove_record(42));
    EXPECT_FALSE(d.remove_record(42));
    for (const auto& idx : d.m_indexes)
        std::visit(
            [](const auto& m) {
                for (const auto& kv : m) EXPECT_NE(kv.second, 42u);
            },
            idx);
    ids out;
    EXPECT_TRUE(d.find_u64(10, out));
    EXPECT_EQ(out, ids{43});
}

TEST(KeyDictionary, TextKeyWithNulLeavesNoOrphan)
{
    key_dictionary d({0}, true);
    // The length keeps the NUL inside the string. Index and record must agree on the key: if one
    // held three bytes and the other stopped at the NUL, remove_record would miss the index entry.
    std::string k("a\0b", 3);
    EXPECT_TRUE(d.add_string_key(0, k, 5));
    EXPECT_TRUE(d.remove_record(5));
    EXPECT_TRUE(std::get<key_dictionary::text_index>(d.m_indexes[0]).empty());
}

TEST(KeyDictionary, RecordKeepingOnlyThroughTheSchemaConstructor)
{
    // The flag alone, given without a schema, keeps no records, so the insert works but there is
    // nothing to remove by id.
    key_dictionary d(true);
    EXPECT_TRUE(d.set_schema_u64x3());
    EXPECT_TRUE(d.insert_u64x3(1, 2, 3, 7));
    EXPECT_FALSE(d.remove_record(7));
    key_dictionary k({2}, true);
    EXPECT_TRUE(k.add_u64_key(0, 1, 1));
    // Clearing also turns record keeping off, so a cleared dictionary is not back in its first
    // state.
    k.clear();
    EXPECT_FALSE(k.m_keep_records);
}

TEST(KeyDictionary, InsertsStopAtTheFirstFailingKey)
{
    key_dictionary d(false);
    ASSERT_TRUE(d.set_schema_u64x4());
    // Five keys meet four indexes: the fifth add fails and the earlier ones are not rolled back.
    EXPECT_FALSE(d.insert_u64x5(1, 2, 3, 4, 5, 9));
    ids out;
    EXPECT_TRUE(d.find_u64_in_index(4, 3, out));  // the first four stay
    ASSERT_TRUE(d.set_schema_name_alias_u64x2());
    EXPECT_TRUE(d.insert_name_aliases_u64_list("n", {}, 7, {}, 1));
    size_t entries = 0;
    for (const auto& idx : d.m_indexes) std::visit([&](const auto& m) { entries += m.size(); }, idx);
    // Just n and 7: the empty lists add nothing, and the four keys from before went when the new
    // schema was set.
    EXPECT_EQ(entries, 2u);
    EXPECT_TRUE(d.set_schema_name_u64x2());
    EXPECT_TRUE(d.insert_name_u64x2("x", 1, 2, 3));
}

TEST(KeyDictionary, DumpIndex)
{
    key_dictionary d({2, 2}, false);
    d.add_u64_key(0, 5, 3);
    std::ostringstream out;
    EXPECT_TRUE(d.dump_index(0, out));
    // Key and id are each padded to 15 characters, one digit and 14 blanks here, with a colon
    // between them.
    EXPECT_EQ(out.str(), "dictionary #0\n5" + std::string(14, ' ') + " : 3" + std::string(14, ' ') + "\n");
    std::ostringstream empty;
    EXPECT_TRUE(d.dump_index(1, empty));
    EXPECT_EQ(empty.str(), "dictionary #1\n");
    std::ostringstream none;
    // An index out of range writes nothing, not even the heading that an empty index gets.
    EXPECT_FALSE(d.dump_index(2, none));
    EXPECT_EQ(none.str(), "");

    key_dictionary seq({2}, false);
    for (uint64_t id : {1, 2, 3}) seq.add_u64_key(0, 7, id);
    std::ostringstream s;
    seq.dump_index(0, s);
    const std::string pad(14, ' ');
    EXPECT_EQ(s.str(), "dictionary #0\n7" + pad + " : 1" + pad + "\n7" + pad + " : 2" + pad + "\n7" + pad + " : 3" +
                           pad + "\n");
}

TEST(KeyDictionarySearch, FloorAndRange)
{
    key_dictionary d({2}, false);
    d.add_u64_key(0, 10, 1);
    d.add_u64_key(0, 20, 2);
    d.add_u64_key(0, 20, 3);
    d.add_u64_key(0, 30, 4);
    // An exact hit gives all its ids, but a value between keys gives only the last id of the key
    // below: 25 falls to 20 and returns 3. A value above the greatest key finds nothing, so 35
    // does not fall to 30.
    const std::pair<uint64_t, ids> floors[] = {{20, {2, 3}}, {25, {3}}, {5, {}}, {35, {}}, {30, {4}}};
    for (const auto& [v, want] : floors) {
        ids out{99};
        EXPECT_EQ(d.find_u64_floor(v, out), !want.empty()) << v;
        EXPECT_EQ(out, want) << v;
    }
    ids out;
    // Both ends belong to the range, so key 30 is found; a range with its ends swapped is refused.
    EXPECT_TRUE(d.find_u64_range(15, 30, out));
    EXPECT_EQ(out, (ids{2, 3, 4}));
    EXPECT_FALSE(d.find_u64_range(30, 15, out));
    EXPECT_EQ(d.first_id_by_u64(20), 2u);
    // A result of 0 means absent, so this call cannot tell that from a stored id 0, which
    // load_range_records does give out.
    EXPECT_EQ(d.first_id_by_u64(21), 0u);
    // This search needs a u64 index at place 3: d has no such place, and in t it holds text.
    EXPECT_FALSE(d.find_u64_floor_index3(20, out));
    key_dictionary t({2, 2, 2, 0}, false);
    EXPECT_FALSE(t.find_u64_floor_index3(20, out));
}

TEST(KeyDictionarySearch, AcrossIndexesAndTexts)
{
    key_dictionary d({2, 2}, false);
    d.add_u64_key(0, 7, 5);
    d.add_u64_key(1, 7, 5);
    ids out;
    // An id is reported once for each index that holds it, not once overall.
    EXPECT_TRUE(d.find_u64(7, out));
    EXPECT_EQ(out, (ids{5, 5}));

    key_dictionary n({0, 1}, false);
    for (auto [name, id] : std::vector<std::pair<std::string, uint64_t>>{{"import", 1}, {"report", 2}, {"reports", 3}})
        n.add_string_key(0, name, id);
    std::string alias = "Rep";
    n.add_string_key(1, alias, 9);
    std::string q = "PORT";
    EXPECT_TRUE(n.find_name_substring(q, out));
    EXPECT_EQ(out, (ids{1, 2, 3}));
    EXPECT_EQ(q, "port");
    // The exact search in one index compares the text as given, so a capital misses the lower-case
    // key. The searches that take q turn it to lower case first, in the caller's string.
    EXPECT_FALSE(n.find_string_in_index("Report", 0, out));
    EXPECT_TRUE(n.find_string_in_index("report", 0, out));
    q = "REP";
    EXPECT_TRUE(n.find_string_substring(q, out));
    EXPECT_EQ(out, (ids{2, 3, 9}));
    std::vector<std::string> texts;
    q = "e";
    // Only index 1 is searched, so report does not appear although it contains an e.
    EXPECT_TRUE(n.find_alias_substring(q, out, texts));
    EXPECT_EQ(out, ids{9});
    EXPECT_EQ(texts, std::vector<std::string>{"rep"});
    q = "REPORT";
    EXPECT_EQ(n.first_id_by_string(q), 2u);
    q = "";
    EXPECT_TRUE(n.find_string_substring(q, out));  // the empty text matches everything
    EXPECT_EQ(out.size(), 4u);
    q = "rep";
    EXPECT_TRUE(n.find_alias(q, out));
    EXPECT_EQ(out, ids{9});
}

TEST(KeyDictionarySearch, NoSchemaLeavesTheTextAlone)
{
    key_dictionary d(false);
    std::string q = "ABC";
    ids out{1};
    // Without a schema the search stops before it changes q, but the old id in the list is still
    // cleared.
    EXPECT_FALSE(d.find_string(q, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(q, "ABC");
    EXPECT_EQ(d.first_id_by_string(q), 0u);
    EXPECT_FALSE(d.find_u64(1, out));
}

TEST(KeyDictionarySearch, DoublesAndNaN)
{
    key_dictionary d({3}, true);
    EXPECT_TRUE(d.add_double_key(0, 1.5, 1));
    EXPECT_TRUE(d.add_double_key(0, 2.5, 2));
    // NaN compares false with every number, itself included, so it has no place in an ordered
    // index and could never be found again.
    EXPECT_FALSE(d.add_double_key(0, std::nan(""), 3));
    ids out;
    EXPECT_TRUE(d.find_double(2.5, out));
    EXPECT_EQ(out, ids{2});
    EXPECT_TRUE(d.find_double_range(1.0, 3.0, out));
    EXPECT_EQ(out, (ids{1, 2}));
    EXPECT_FALSE(d.find_double(std::nan(""), out));
    EXPECT_FALSE(d.find_double_range(std::nan(""), 3.0, out));
    EXPECT_EQ(d.first_id_by_double(std::nan("")), 0u);
    EXPECT_EQ(d.first_id_by_double(1.5), 1u);
    EXPECT_TRUE(d.remove_record(1));
    EXPECT_FALSE(d.find_double(1.5, out));
}

TEST(KeyDictionary, ConcurrentAddsUnderTheLock)
{
    key_dictionary d({2}, true);
    auto work = [&d](uint64_t base) {
        // The two threads use key ranges that do not meet, so each of the 4000 adds makes its own
        // index entry and its own record; a lower count means a lost update.
        for (uint64_t i = 0; i < 2000; ++i) d.add_u64_key(0, base + i, base + i);
    };
    std::thread a(work, 0), b(work, 100000);
    a.join();
    b.join();
    EXPECT_EQ(std::get<key_dictionary::u64_index>(d.m_indexes[0]).size(), 4000u);
    EXPECT_EQ(d.m_records.size(), 4000u);
}

std::string range_record(uint64_t packed, uint64_t second, uint32_t third, int32_t table_size)
{
    // A record is 28 bytes, numbers low byte first: packed at 0, second at 8, third at 16 and the
    // table size at 20. The last four bytes stay zero.
    std::string r(28, '\0');
    for (int i = 0; i < 8; ++i) r[i] = static_cast<char>(packed >> (8 * i));
    for (int i = 0; i < 8; ++i) r[8 + i] = static_cast<char>(second >> (8 * i));
    for (int i = 0; i < 4; ++i) r[16 + i] = static_cast<char>(third >> (8 * i));
    for (int i = 0; i < 4; ++i) r[20 + i] = static_cast<char>(static_cast<uint32_t>(table_size) >> (8 * i));
    return r;
}

size_t entries_of(const key_dictionary& d, int index)
{
    return std::get<key_dictionary::u64_index>(d.m_indexes[static_cast<size_t>(index)]).size();
}

TEST(LoadRangeRecords, TableSizes)
{
    key_dictionary d(true);
    struct row {
        int32_t table_size;
        int records_present;
        size_t indexed;
    };
    // The size in the first record bounds the load in whole records: 28 takes one of three, and
    // 100 holds three with 16 bytes over. Size 84 asks for three, but two are present and the 10
    // stray bytes are no record. Sizes under 28 load none and still succeed.
    const row rows[] = {{28, 3, 1}, {100, 3, 3}, {84, 2, 2}, {-5, 3, 0}, {27, 3, 0}};
    for (const auto& r : rows) {
        std::string table = range_record(1, 2, 3, r.table_size);
        for (int n = 1; n < r.records_present; ++n) table += range_record(10 + n, 20 + n, 30 + n, 0);
        table += std::string(10, 'x');
        std::istringstream in(table);
        EXPECT_TRUE(load_range_records(d, in)) << r.table_size;
        // The same dictionary serves every row, so exact counts also show that a load drops the
        // keys of the one before.
        EXPECT_EQ(entries_of(d, 0), r.indexed) << r.table_size;
        EXPECT_FALSE(d.m_keep_records);
    }
    // One byte less than a record is a failure, yet the five indexes are set up and emptied all
    // the same.
    std::istringstream shortin(std::string(27, '\0'));
    EXPECT_FALSE(load_range_records(d, shortin));
    EXPECT_EQ(d.m_indexes.size(), 5u);
    EXPECT_EQ(entries_of(d, 0), 0u);
}

TEST(LoadRangeRecords, KeysIdsAndFloor)
{
    // Bits 60 to 63 are all set above the value 5. Index 1 must give 5 without them, and index 4
    // must give 1 for bit 60 without the three above it.
    const uint64_t flagged = (1ull << 60) | (7ull << 61) | 5;
    std::string table = range_record(flagged, 100, 300, 84) + range_record(6, 101, 500, 0) +
                        range_record(7, 102, 300, 0);
    std::istringstream in(table);
    key_dictionary d(false);
    ASSERT_TRUE(load_range_records(d, in));
    ids out;
    EXPECT_TRUE(d.find_u64_in_index(5, 1, out));
    EXPECT_EQ(out, ids{0});
    EXPECT_TRUE(d.find_u64_in_index(1, 4, out));
    EXPECT_EQ(out, ids{0});
    EXPECT_TRUE(d.find_u64_in_index(2, 0, out));
    // An id is the record's byte offset in the table: the third record starts at 2 * 28 = 56.
    EXPECT_EQ(out, ids{56});
    // Index 3 holds 300, 500 and 300, so 400 falls to 300, the key of ids 0 and 56.
    EXPECT_TRUE(d.find_u64_floor_index3(400, out));
    EXPECT_EQ(out, ids{56});  // the last record holding 300
    std::istringstream again(range_record(9, 9, 9, 28));
    ASSERT_TRUE(load_range_records(d, again));
    EXPECT_EQ(entries_of(d, 0), 1u);
}

}  // namespace
