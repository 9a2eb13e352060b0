#pragma once
// The zone_info report field of a Zone.Identifier stream.
#include <ostream>

#include "util/kv/key_values.h"

// zone_info={"key":"value";...}; with names, a ZoneId value 0-4 gets its
// zone name inside the quotes ("3 [internet]"). An empty map writes nothing.
void write_zone_info(std::ostream& out, const key_value_map& map, bool names);
