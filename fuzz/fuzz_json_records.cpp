// Flat JSON records from outside: every value must come from the record's own
// bytes and the reader must finish in linear time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/json/json_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> keys{"name", "Size", "a", "items", ""};
    std::vector<json_object> objects;
    parse_json_records(objects, keys, text);
    for (const json_object& o : objects) {
        if (!o.values.empty() && o.values.size() != keys.size()) __builtin_trap();
        for (const std::string& v : o.values)
            if (v.size() > size) __builtin_trap();
    }
    std::vector<std::string> values;
    get_json_arrays(values, keys, text);
    return 0;
}
