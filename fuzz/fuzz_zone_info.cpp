// Zone.Identifier streams come straight from evidence: read them as
// key=value lines and render the zone_info field, the way the reports do.
#include <cstddef>
#include <cstdint>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "util/kv/key_values.h"
#include "util/kv/zone_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    key_value_map map;
    bool any = parse_key_values(map, bytes);
    if (any != !map.empty()) __builtin_trap();
    std::ostringstream out;
    write_zone_info(out, map, true);
    if (any && out.str().compare(0, 11, "zone_info={") != 0) __builtin_trap();
    std::ostringstream pairs;
    write_quoted_map_pairs(pairs, map, ';');

    // The other small-text readers of the same family on the same bytes.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> keys, values;
    parse_url_query(keys, values, text);
    if (keys.size() != values.size()) __builtin_trap();
    std::list<std::string> objects;
    split_object_array(objects, text);
    for (const std::string& o : objects)
        if (o.empty()) __builtin_trap();
    return 0;
}
