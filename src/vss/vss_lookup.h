#pragma once
// Name lookups in "System Volume Information" that the catalog and store
// readers need.
#include <cstdint>
#include <string>

class CNtfs;

// Record number of the child of directory `dir` named `name` (no regard to
// ASCII case); false when none is found.
bool vss_find_child(CNtfs* volume, uint64_t dir, const std::string& name, uint64_t& out);
