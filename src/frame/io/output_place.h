#pragma once
// Where an output goes, as the output guard judged it: the folder that holds
// it, by its resolved path (no link in it) and its device and inode numbers,
// and the names below that folder, the output's own last; none is "..".
// Opening it again by these, with no link followed, opens what was judged.
#include <cstdint>
#include <string>
#include <vector>

struct output_place {
    std::string folder;
    uint64_t dev = 0;
    uint64_t ino = 0;
    std::vector<std::string> names;
    bool empty() const { return names.empty(); }
};
