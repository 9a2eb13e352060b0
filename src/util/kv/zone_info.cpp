/*
 * Writes a map as one report field, in key order, adding a zone's name where asked.
 */
#include "util/kv/zone_info.h"

#include "util/text/number_parse.h"

namespace {

const char* const kZoneNames[] = {" [local machine]", " [intranet]", " [trusted]", " [internet]", " [untrusted]"};

}  // namespace

void write_zone_info(std::ostream& out, const key_value_map& map, bool names)
{
    if (map.empty()) return;
    std::string field = "zone_info={";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) field += ';';
        first = false;
        field += '"';
        field += key;
        field += "\":\"";
        field += value;
        uint32_t zone = 0;
        // The key needs only to begin with "ZoneId". The limit of 5 matches the name table, so a
        // value such as 7 is written without a name.
        if (names && key.compare(0, 6, "ZoneId") == 0 && parse_uint(value, zone) && zone < 5)
            field += kZoneNames[zone];
        field += '"';
    }
    field += '}';
    out << field;
}
