// Byte-driven adds, removals and searches on a store that keeps records: a
// removed id must leave no entry behind in any index.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "util/store/key_dictionary.h"

namespace {

// Visits every entry of every index and compares the mapped value, not the key, so an id filed
// under several keys or in several indexes is found wherever one entry is left.
bool id_present(const key_dictionary& d, uint64_t id)
{
    for (const auto& idx : d.m_indexes) {
        bool found = false;
        std::visit(
            [&](const auto& m) {
                for (const auto& kv : m)
                    if (kv.second == id) found = true;
            },
            idx);
        if (found) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    key_dictionary d({0, 1, 2, 3}, true);
    std::vector<uint64_t> ids;
    std::vector<std::string> texts;
    size_t i = 0;
    // Reads big-endian and stops at the end of the input: bytes 01 02 give 0x0102 = 258, a lone
    // last byte 05 gives 5, and nothing left gives 0.
    auto take = [&](size_t n) {
        uint64_t v = 0;
        for (size_t k = 0; k < n && i < size; ++k) v = (v << 8) | data[i++];
        return v;
    };
    while (i < size) {
        const uint8_t op = data[i++];
        const int index = static_cast<int>(take(1) % 6) - 1;  // -1 and 4 are out of range
        // Only sixteen ids exist, so separate operations often hit the same record and the sweep
        // after the loop can cover them all.
        const uint64_t id = take(1) % 16;
        switch (op % 8) {
        case 0: d.add_u64_key(index, take(2), id); break;
        case 1: {
            double v;
            const uint64_t bits = take(8);
            // Copying the bit pattern lets NaN, infinities and negative zero become keys.
            std::memcpy(&v, &bits, sizeof v);
            d.add_double_key(index, v, id);
            break;
        }
        case 2: {
            const size_t n = take(1) % 8;
            std::string s;
            for (size_t k = 0; k < n && i < size; ++k) s.push_back(static_cast<char>(data[i++]));
            d.add_string_key(index, s, id);
            break;
        }
        case 3:
            if (d.remove_record(id) && id_present(d, id)) __builtin_trap();
            break;
        case 4: d.find_u64_floor(take(2), ids); break;
        case 5: {
            std::string s(1, static_cast<char>(take(1)));
            d.find_string_substring(s, ids);
            d.find_alias_substring(s, ids, texts);
            // The two result vectors are parallel, one text for each id.
            if (ids.size() != texts.size()) __builtin_trap();
            break;
        }
        case 6: d.find_double_range(-1e9, 1e9, ids); break;
        default: d.find_u64_range(take(1), take(1), ids); break;
        }
    }
    // Removes whatever the input left in place, so adds that no removal followed are tested too.
    for (uint64_t id = 0; id < 16; ++id)
        if (d.remove_record(id) && id_present(d, id)) __builtin_trap();
    return 0;
}
