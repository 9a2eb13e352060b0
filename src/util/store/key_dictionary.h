#pragma once
// A multi-key record store: caller-chosen 64-bit record ids found by any of
// their keys in several typed indexes at once (names, aliases, u64 and double
// values). Optionally it keeps, per id, the keys added for it, so that a
// record can be removed from every index in one call.
#include <cmath>
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "util/store/key_data.h"
#include "util/sync/locks.h"

enum key_type { key_type_name = 0, key_type_alias = 1, key_type_u64 = 2, key_type_double = 3 };

class key_dictionary {
public:
    using text_index = std::multimap<std::string, uint64_t>;
    using u64_index = std::multimap<uint64_t, uint64_t>;
    using double_index = std::multimap<double, uint64_t>;
    using index_map = std::variant<text_index, u64_index, double_index>;

    explicit key_dictionary(bool keep_records);
    key_dictionary(const std::vector<int>& schema, bool keep_records);
    ~key_dictionary();
    key_dictionary(const key_dictionary&) = delete;
    key_dictionary& operator=(const key_dictionary&) = delete;

    void clear();
    bool set_schema(const std::vector<int>& codes);
    bool set_schema_name_alias_u64x2();
    bool set_schema_name_u64x2();
    bool set_schema_u64x3();
    bool set_schema_u64x4();
    bool set_schema_u64x5();

    // Single-key adds, under the store's lock. A text key is lowercased in the
    // caller's string (only on success) and taken up to its first NUL; a NaN
    // double key is refused, it has no place in the order.
    bool add_u64_key(int index, uint64_t value, uint64_t id);
    bool add_double_key(int index, double value, uint64_t id);
    bool add_string_key(int index, std::string& value, uint64_t id);

    bool insert_u64x3(uint64_t k0, uint64_t k1, uint64_t k2, uint64_t id);
    bool insert_u64x4(uint64_t k0, uint64_t k1, uint64_t k2, uint64_t k3, uint64_t id);
    bool insert_u64x5(uint64_t k0, uint64_t k1, uint64_t k2, uint64_t k3, uint64_t k4, uint64_t id);
    bool insert_name_u64x2(const std::string& name, uint64_t k1, uint64_t k2, uint64_t id);
    bool insert_name_aliases_u64x2(const std::string& name, const std::vector<std::string>& aliases, uint64_t k2,
                                   uint64_t k3, uint64_t id);
    bool insert_name_aliases_u64_list(const std::string& name, const std::vector<std::string>& aliases, uint64_t k2,
                                      const std::vector<uint64_t>& values, uint64_t id);

    bool remove_record(uint64_t id);
    bool remove_string_entry(int index, const std::string& text, uint64_t id);
    bool remove_u64_entry(int index, uint64_t value, uint64_t id);
    bool remove_double_entry(int index, double value, uint64_t id);
    bool dump_index(int index, std::ostream& out);

    // Searches: no lock taken; text searches lowercase the caller's text.
    bool find_u64(uint64_t value, std::vector<uint64_t>& ids) const;
    bool find_u64_range(uint64_t lo, uint64_t hi, std::vector<uint64_t>& ids) const;
    bool find_u64_floor(uint64_t value, std::vector<uint64_t>& ids) const;
    bool find_double(double value, std::vector<uint64_t>& ids) const;
    bool find_double_range(double lo, double hi, std::vector<uint64_t>& ids) const;
    bool find_string(std::string& text, std::vector<uint64_t>& ids) const;
    bool find_alias(std::string& text, std::vector<uint64_t>& ids) const;
    bool find_name_substring(std::string& text, std::vector<uint64_t>& ids) const;
    bool find_string_substring(std::string& text, std::vector<uint64_t>& ids) const;
    bool find_alias_substring(std::string& text, std::vector<uint64_t>& ids, std::vector<std::string>& texts) const;
    bool find_string_in_index(const std::string& text, int index, std::vector<uint64_t>& ids) const;
    bool find_u64_in_index(uint64_t value, int index, std::vector<uint64_t>& ids) const;
    bool find_u64_range_in_index(uint64_t lo, uint64_t hi, int index, std::vector<uint64_t>& ids) const;
    bool find_u64_floor_index3(uint64_t value, std::vector<uint64_t>& ids) const;
    uint64_t first_id_by_u64(uint64_t value) const;
    uint64_t first_id_by_double(double value) const;
    uint64_t first_id_by_string(std::string& text) const;

    std::vector<int> m_key_types;
    std::vector<index_map> m_indexes;
    bool m_schema_set = false;
    bool m_keep_records = false;
    std::map<uint64_t, key_data> m_records;
    LightweightLock m_lock;

private:
    template <class Map>
    Map* index_of(int index, int type_a, int type_b);
    template <class Map>
    const Map* index_of(int index, int type_a, int type_b) const;
    template <class Map, class Visit>
    bool for_each_index(int type_a, int type_b, Visit visit) const;
};

// Fills the store from a table of 28-byte range records read from the start
// of in: five u64 indexes (record number, value, second, third, flag), record
// id = 28 x record number. False when the schema cannot be set or fewer than
// 28 bytes arrive.
bool load_range_records(key_dictionary& store, std::istream& in);
