/*
 * Keeps several ordered indexes from keys to 64-bit ids, one per schema position, and finds ids by
 * exact key, range, floor or substring. A schema must be set before an add can succeed; index_of
 * and for_each_index check this and pick the indexes of the fitting type. With record keeping on,
 * each add also notes its key under the id, and remove_record follows those notes to take the id
 * out of the indexes again. The single-key adds, remove_record and dump_index hold m_lock. Finds
 * clear their output first and return whether they collected any id.
 */
#include "util/store/key_dictionary.h"

#include <cstring>
#include <iomanip>
#include <iterator>

#include "util/text/case_trim.h"

namespace {

// Texts enter an index as zero-terminated texts, so the index and the kept
// record hold exactly the same key.
std::string up_to_nul(const std::string& s)
{
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

// Only pairs with this id go; other ids under the same key stay. A pair that was entered twice
// goes in one call, so a second call for it finds nothing and does no harm.
template <class Map, class Key>
bool erase_pairs(Map& map, const Key& key, uint64_t id)
{
    bool removed = false;
    auto [it, end] = map.equal_range(key);
    while (it != end) {
        if (it->second == id) {
            // erase gives the next position, because the erased iterator can no longer be
            // advanced.
            it = map.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

template <class Map, class Key>
void append_equal(const Map& map, const Key& key, std::vector<uint64_t>& ids)
{
    auto [it, end] = map.equal_range(key);
    for (; it != end; ++it) ids.push_back(it->second);
}

// Both ends belong to the range: with keys 10, 20 and 30, the range 10 to 20 gives the ids of 10
// and 20. Only "<" is used to compare, as in the map's own order.
template <class Map, class Key>
void append_range(const Map& map, const Key& lo, const Key& hi, std::vector<uint64_t>& ids)
{
    if (hi < lo) return;
    for (auto it = map.lower_bound(lo); it != map.end() && !(hi < it->first); ++it) ids.push_back(it->second);
}

// With keys 10, 20 and 30, the value 20 gives every id under 20, while 25 lands on 30 and steps
// back to a single id of 20, the last one stored there. 5 and 35 give nothing, since a lower key
// is taken only when the value lies between two existing keys.
template <class Map, class Key>
void append_floor(const Map& map, const Key& value, std::vector<uint64_t>& ids)
{
    auto it = map.lower_bound(value);
    if (it == map.end()) return;
    if (it->first == value) {
        append_equal(map, value, ids);
    } else if (it != map.begin()) {
        ids.push_back(std::prev(it)->second);
    }
}

// Goes through the whole index, because the key order is no help for a match in the middle of a
// key. ids and texts grow together, so equal positions belong to one match. An empty text is found
// in every key.
void append_containing(const key_dictionary::text_index& map, const std::string& text, std::vector<uint64_t>& ids,
                       std::vector<std::string>* texts)
{
    const char* needle = text.c_str();  // seen up to its first zero byte
    for (const auto& [key, id] : map) {
        if (key.find(needle) == std::string::npos) continue;
        ids.push_back(id);
        if (texts) texts->push_back(key);
    }
}

}  // namespace

key_dictionary::key_dictionary(bool keep_records) : m_keep_records(keep_records) {}

key_dictionary::key_dictionary(const std::vector<int>& schema, bool keep_records)
{
    set_schema(schema);
    // set_schema starts with clear(), which turns record keeping off, so the flag has to be set
    // after it.
    if (keep_records) m_keep_records = true;
}

key_dictionary::~key_dictionary() { clear(); }

// Record keeping goes off too, so a later set_schema starts with plain indexes unless the flag is
// set again.
void key_dictionary::clear()
{
    m_key_types.clear();
    m_indexes.clear();
    m_records.clear();
    m_schema_set = false;
    m_keep_records = false;
}

// The position of a code becomes the index number used by the adds and finds: {0, 1, 2, 2} makes
// indexes 0 to 3. All codes are checked before an index is built, but the old content is gone by
// then, so a refused schema leaves the dictionary empty.
bool key_dictionary::set_schema(const std::vector<int>& codes)
{
    clear();
    for (int c : codes)
        if (c < key_type_name || c > key_type_double) return false;
    try {
        m_indexes.reserve(codes.size());
        for (int c : codes) {
            if (c == key_type_u64)
                m_indexes.emplace_back(u64_index());
            else if (c == key_type_double)
                m_indexes.emplace_back(double_index());
            else
                m_indexes.emplace_back(text_index());
        }
        // Copying the codes can throw as well, so it stays inside the try block, where clear()
        // undoes the indexes already built.
        m_key_types = codes;
    } catch (...) {
        clear();
        return false;
    }
    // Set last, so that index_of and for_each_index accept the indexes only once the two lists
    // match in length and order.
    m_schema_set = true;
    return true;
}

bool key_dictionary::set_schema_name_alias_u64x2() { return set_schema({0, 1, 2, 2}); }
bool key_dictionary::set_schema_name_u64x2() { return set_schema({0, 2, 2}); }
bool key_dictionary::set_schema_u64x3() { return set_schema({2, 2, 2}); }
bool key_dictionary::set_schema_u64x4() { return set_schema({2, 2, 2, 2}); }
bool key_dictionary::set_schema_u64x5() { return set_schema({2, 2, 2, 2, 2}); }

template <class Map>
Map* key_dictionary::index_of(int index, int type_a, int type_b)
{
    // The cast only takes back the const added for the shared lookup; the object itself is not
    // const here.
    return const_cast<Map*>(static_cast<const key_dictionary*>(this)->index_of<Map>(index, type_a, type_b));
}

// Gives null without a schema, for a number out of range or for another key type. The negative
// test has to come before the cast to size_t. The type code is compared because names and aliases
// share one map type, which get_if cannot tell apart.
template <class Map>
const Map* key_dictionary::index_of(int index, int type_a, int type_b) const
{
    if (!m_schema_set || index < 0 || static_cast<size_t>(index) >= m_indexes.size()) return nullptr;
    const int t = m_key_types[static_cast<size_t>(index)];
    if (t != type_a && t != type_b) return nullptr;
    return std::get_if<Map>(&m_indexes[static_cast<size_t>(index)]);
}

// Visits the fitting indexes in schema order, which decides the order of the ids found. True only
// means that there are indexes, not that one was visited, so the finds look at ids instead.
template <class Map, class Visit>
bool key_dictionary::for_each_index(int type_a, int type_b, Visit visit) const
{
    if (!m_schema_set || m_indexes.empty()) return false;
    for (size_t i = 0; i < m_indexes.size(); ++i) {
        if (m_key_types[i] != type_a && m_key_types[i] != type_b) continue;
        if (const Map* map = std::get_if<Map>(&m_indexes[i])) visit(*map);
    }
    return true;
}

// The pair enters the index first and is then noted in the record of the id. If id 7 gets 5 in
// index 0 and 9 in index 1, the first call makes the record and the second appends to it. Without
// record keeping, remove_record cannot take the id out later.
bool key_dictionary::add_u64_key(int index, uint64_t value, uint64_t id)
{
    AutoLock hold(&m_lock);
    u64_index* map = index_of<u64_index>(index, key_type_u64, key_type_u64);
    if (!map) return false;
    map->emplace(value, id);
    if (!m_keep_records) return true;
    auto rec = m_records.find(id);
    if (rec != m_records.end())
        rec->second.m_u64s.push_back({static_cast<uint32_t>(index), value});
    else
        m_records.emplace(id, key_data(value, static_cast<uint32_t>(index)));
    return true;
}

bool key_dictionary::add_double_key(int index, double value, uint64_t id)
{
    AutoLock hold(&m_lock);
    // NaN compares false with everything, which would break the order the map relies on, so it
    // never gets in.
    if (std::isnan(value)) return false;
    double_index* map = index_of<double_index>(index, key_type_double, key_type_double);
    if (!map) return false;
    map->emplace(value, id);
    if (!m_keep_records) return true;
    auto rec = m_records.find(id);
    if (rec != m_records.end())
        rec->second.m_doubles.push_back({static_cast<uint32_t>(index), value});
    else
        m_records.emplace(id, key_data(value, static_cast<uint32_t>(index)));
    return true;
}

bool key_dictionary::add_string_key(int index, std::string& value, uint64_t id)
{
    AutoLock hold(&m_lock);
    text_index* map = index_of<text_index>(index, key_type_name, key_type_alias);
    if (!map) return false;
    // Changes the caller's string, which is why the insert methods pass a copy. The finds that
    // lowercase their text the same way rely on keys being stored like this.
    to_lower(value);
    const std::string key = up_to_nul(value);
    map->emplace(key, id);
    if (!m_keep_records) return true;
    auto rec = m_records.find(id);
    if (rec != m_records.end())
        rec->second.append_string(key.c_str(), static_cast<uint32_t>(index));
    else
        m_records.emplace(id, key_data(key.c_str(), static_cast<uint32_t>(index)));
    return true;
}

// Keys go in from index 0 upwards, each add taking the lock for itself. The first add that does
// not fit the schema ends the chain, and keys entered before it stay. The longer variants build on
// this one.
bool key_dictionary::insert_u64x3(uint64_t k0, uint64_t k1, uint64_t k2, uint64_t id)
{
    return add_u64_key(0, k0, id) && add_u64_key(1, k1, id) && add_u64_key(2, k2, id);
}

bool key_dictionary::insert_u64x4(uint64_t k0, uint64_t k1, uint64_t k2, uint64_t k3, uint64_t id)
{
    return insert_u64x3(k0, k1, k2, id) && add_u64_key(3, k3, id);
}

bool key_dictionary::insert_u64x5(uint64_t k0, uint64_t k1, uint64_t k2, uint64_t k3, uint64_t k4, uint64_t id)
{
    return insert_u64x4(k0, k1, k2, k3, id) && add_u64_key(4, k4, id);
}

bool key_dictionary::insert_name_u64x2(const std::string& name, uint64_t k1, uint64_t k2, uint64_t id)
{
    std::string copy = name;
    return add_string_key(0, copy, id) && add_u64_key(1, k1, id) && add_u64_key(2, k2, id);
}

bool key_dictionary::insert_name_aliases_u64x2(const std::string& name, const std::vector<std::string>& aliases,
                                               uint64_t k2, uint64_t k3, uint64_t id)
{
    return insert_name_aliases_u64_list(name, aliases, k2, {k3}, id);
}

// Fits a schema of name, alias and two u64 indexes. All aliases share index 1 and all values share
// index 3, so one id can have many keys in each, and an empty list adds none.
bool key_dictionary::insert_name_aliases_u64_list(const std::string& name, const std::vector<std::string>& aliases,
                                                  uint64_t k2, const std::vector<uint64_t>& values, uint64_t id)
{
    std::string copy = name;
    if (!add_string_key(0, copy, id)) return false;
    for (const std::string& alias : aliases) {
        copy = alias;
        if (!add_string_key(1, copy, id)) return false;
    }
    if (!add_u64_key(2, k2, id)) return false;
    for (uint64_t v : values)
        if (!add_u64_key(3, v, id)) return false;
    return true;
}

// The entry methods below take no lock of their own and run under the one held here. The record is
// erased last, because the loops read the keys from it.
bool key_dictionary::remove_record(uint64_t id)
{
    AutoLock hold(&m_lock);
    if (!m_keep_records) return false;
    auto rec = m_records.find(id);
    if (rec == m_records.end()) return false;
    for (const auto& e : rec->second.m_strings) remove_string_entry(static_cast<int>(e.index), e.value, id);
    for (const auto& e : rec->second.m_u64s) remove_u64_entry(static_cast<int>(e.index), e.value, id);
    for (const auto& e : rec->second.m_doubles) remove_double_entry(static_cast<int>(e.index), e.value, id);
    m_records.erase(rec);
    return true;
}

bool key_dictionary::remove_string_entry(int index, const std::string& text, uint64_t id)
{
    text_index* map = index_of<text_index>(index, key_type_name, key_type_alias);
    return map && erase_pairs(*map, text, id);
}

bool key_dictionary::remove_u64_entry(int index, uint64_t value, uint64_t id)
{
    u64_index* map = index_of<u64_index>(index, key_type_u64, key_type_u64);
    return map && erase_pairs(*map, value, id);
}

bool key_dictionary::remove_double_entry(int index, double value, uint64_t id)
{
    double_index* map = index_of<double_index>(index, key_type_double, key_type_double);
    // NaN is kept away from the map's comparisons here too.
    return map && !std::isnan(value) && erase_pairs(*map, value, id);
}

bool key_dictionary::dump_index(int index, std::ostream& out)
{
    AutoLock hold(&m_lock);
    if (!m_schema_set || index < 0 || static_cast<size_t>(index) >= m_indexes.size()) return false;
    out << "dictionary #" << index << std::endl;
    // A fill character set earlier on the stream would otherwise show up in the padding. setw
    // holds for one output only, so it is repeated for key and id.
    out.fill(' ');
    std::visit(
        [&out](const auto& map) {
            for (const auto& [key, id] : map)
                out << std::left << std::setw(15) << key << " : " << std::setw(15) << id << std::endl;
        },
        m_indexes[static_cast<size_t>(index)]);
    return true;
}

// An id is listed once for each match, so an id with the same value in two u64 indexes appears
// twice.
bool key_dictionary::find_u64(uint64_t value, std::vector<uint64_t>& ids) const
{
    ids.clear();
    for_each_index<u64_index>(key_type_u64, key_type_u64, [&](const u64_index& m) { append_equal(m, value, ids); });
    return !ids.empty();
}

bool key_dictionary::find_u64_range(uint64_t lo, uint64_t hi, std::vector<uint64_t>& ids) const
{
    ids.clear();
    for_each_index<u64_index>(key_type_u64, key_type_u64, [&](const u64_index& m) { append_range(m, lo, hi, ids); });
    return !ids.empty();
}

// Each u64 index gives its own floor, so the result can mix ids found under different keys.
bool key_dictionary::find_u64_floor(uint64_t value, std::vector<uint64_t>& ids) const
{
    ids.clear();
    for_each_index<u64_index>(key_type_u64, key_type_u64, [&](const u64_index& m) { append_floor(m, value, ids); });
    return !ids.empty();
}

bool key_dictionary::find_double(double value, std::vector<uint64_t>& ids) const
{
    ids.clear();
    // No stored key is NaN, and equal_range with one would have no usable order to search by.
    if (std::isnan(value)) return false;
    for_each_index<double_index>(key_type_double, key_type_double,
                                 [&](const double_index& m) { append_equal(m, value, ids); });
    return !ids.empty();
}

bool key_dictionary::find_double_range(double lo, double hi, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (std::isnan(lo) || std::isnan(hi)) return false;
    for_each_index<double_index>(key_type_double, key_type_double,
                                 [&](const double_index& m) { append_range(m, lo, hi, ids); });
    return !ids.empty();
}

// The text is lowercased in the caller's string to match the stored form, but stays unchanged when
// there is no schema. Names and aliases are both searched for the whole key.
bool key_dictionary::find_string(std::string& text, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (!m_schema_set || m_indexes.empty()) return false;
    to_lower(text);
    for_each_index<text_index>(key_type_name, key_type_alias, [&](const text_index& m) { append_equal(m, text, ids); });
    return !ids.empty();
}

bool key_dictionary::find_alias(std::string& text, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (!m_schema_set || m_indexes.empty()) return false;
    to_lower(text);
    for_each_index<text_index>(key_type_alias, key_type_alias,
                               [&](const text_index& m) { append_equal(m, text, ids); });
    return !ids.empty();
}

bool key_dictionary::find_name_substring(std::string& text, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (!m_schema_set || m_indexes.empty()) return false;
    to_lower(text);
    for_each_index<text_index>(key_type_name, key_type_name,
                               [&](const text_index& m) { append_containing(m, text, ids, nullptr); });
    return !ids.empty();
}

bool key_dictionary::find_string_substring(std::string& text, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (!m_schema_set || m_indexes.empty()) return false;
    to_lower(text);
    for_each_index<text_index>(key_type_name, key_type_alias,
                               [&](const text_index& m) { append_containing(m, text, ids, nullptr); });
    return !ids.empty();
}

// Tells which alias matched: if id 7 has the aliases "ab" and "abc", searching for "ab" gives ids
// 7, 7 and the two texts in the same order.
bool key_dictionary::find_alias_substring(std::string& text, std::vector<uint64_t>& ids,
                                          std::vector<std::string>& texts) const
{
    ids.clear();
    texts.clear();
    if (!m_schema_set || m_indexes.empty()) return false;
    to_lower(text);
    for_each_index<text_index>(key_type_alias, key_type_alias,
                               [&](const text_index& m) { append_containing(m, text, ids, &texts); });
    return !ids.empty();
}

// The text is compared as given, without lowercasing, so it must already have the stored form. A
// wrong index number or type looks the same as no match.
bool key_dictionary::find_string_in_index(const std::string& text, int index, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (const text_index* m = index_of<text_index>(index, key_type_name, key_type_alias)) append_equal(*m, text, ids);
    return !ids.empty();
}

bool key_dictionary::find_u64_in_index(uint64_t value, int index, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (const u64_index* m = index_of<u64_index>(index, key_type_u64, key_type_u64)) append_equal(*m, value, ids);
    return !ids.empty();
}

bool key_dictionary::find_u64_range_in_index(uint64_t lo, uint64_t hi, int index, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (const u64_index* m = index_of<u64_index>(index, key_type_u64, key_type_u64)) append_range(*m, lo, hi, ids);
    return !ids.empty();
}

bool key_dictionary::find_u64_floor_index3(uint64_t value, std::vector<uint64_t>& ids) const
{
    ids.clear();
    if (const u64_index* m = index_of<u64_index>(3, key_type_u64, key_type_u64)) append_floor(*m, value, ids);
    return !ids.empty();
}

// 0 also stands for nothing found, so a stored id of 0 cannot be told from a miss. With several
// matches, the lowest fitting index decides.
uint64_t key_dictionary::first_id_by_u64(uint64_t value) const
{
    std::vector<uint64_t> ids;
    return find_u64(value, ids) ? ids.front() : 0;
}

uint64_t key_dictionary::first_id_by_double(double value) const
{
    std::vector<uint64_t> ids;
    return find_double(value, ids) ? ids.front() : 0;
}

uint64_t key_dictionary::first_id_by_string(std::string& text) const
{
    std::vector<uint64_t> ids;
    return find_string(text, ids) ? ids.front() : 0;
}

// Fills the store from a table of 28-byte little-endian records at the start of the stream.
// Setting the schema empties the store and turns record keeping off. False means that the schema
// or the first record failed; a table that breaks off later keeps the records read so far and
// still gives true.
bool load_range_records(key_dictionary& store, std::istream& in)
{
    if (!store.set_schema_u64x5()) return false;
    // An earlier read may have left the stream in a failed state, in which seekg would do nothing.
    in.clear();
    in.seekg(0);
    auto read_record = [&in](uint8_t (&rec)[28]) {
        in.read(reinterpret_cast<char*>(rec), sizeof rec);
        return in.gcount() == static_cast<std::streamsize>(sizeof rec);
    };
    auto u64_at = [](const uint8_t* p) {
        uint64_t v = 0;
        // Starts at the highest byte, so the bytes 01 02 followed by zeros give 0x0201, or 513.
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    };
    auto u32_at = [](const uint8_t* p) {
        // Each byte is widened before the shift, since a byte shifted by 24 as a signed int could
        // reach the sign bit.
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    };
    auto index_record = [&](const uint8_t* rec, uint64_t n) {
        const uint64_t packed = u64_at(rec);
        // The first eight bytes hold two keys: the low 60 bits go to index 1 and bit 60 goes to
        // index 4 as 0 or 1, so 0x1000000000000005 gives 5 and 1. The id is the record's byte
        // offset in the stream, such as 84 for n = 3.
        store.insert_u64x5(n, packed & 0x0FFFFFFFFFFFFFFFull, u64_at(rec + 8), u32_at(rec + 16), (packed >> 60) & 1,
                           28 * n);
    };
    uint8_t rec[28];
    if (!read_record(rec)) return false;
    // The first record also carries the table size in bytes. Values from 2^31 up turn negative
    // and, like sizes below one record, end the load with an empty store.
    const int32_t table_size = static_cast<int32_t>(u32_at(rec + 20));
    if (table_size < 28) return true;
    // A partial record at the end is not counted: a size of 100 gives 3 records and leaves 16
    // bytes unread.
    const uint64_t count = static_cast<uint64_t>(table_size) / 28;
    index_record(rec, 0);
    for (uint64_t n = 1; n < count; ++n) {
        if (!read_record(rec)) break;
        index_record(rec, n);
    }
    return true;
}
