#pragma once
// Where an output goes, as the output guard judged it: the folder that holds
// it, by its resolved path (no link in it) and its device and inode numbers,
// and the names below that folder, the output's own last; none is "..".
// Opening it again by these, with no link followed, opens what was judged.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct output_place {
    std::string folder;
    uint64_t dev = 0;
    uint64_t ino = 0;
    std::vector<std::string> names;
    bool empty() const { return names.empty(); }
};

// The folder `depth` names below the place's folder (0: that folder), each
// reached from the one above without following a link and made with mode
// 0755 when missing and `make` is set. -1 with errno when it cannot be had;
// ESTALE when another folder now stands where the judged one stood.
int open_place_folder(const output_place& place, size_t depth, bool make);

// The place's file (its last name) opened with `flags` (O_NOFOLLOW added:
// a link put there since the guard looked is refused) and `mode`. FIFOs and
// sockets are refused as every output open refuses them. -1 with errno.
int open_place_file(const output_place& place, int flags, int mode);

// A new narrow file stream on the file open at `fd` (the descriptor stays
// the caller's), reached through the descriptor itself so that no name
// changed since can send it elsewhere; it appends, any truncation being
// the descriptor's. Where the system offers no way to that (no /proc),
// `path` is opened and kept only when it still names the same file. Null
// when neither gives a stream.
std::ofstream* stream_on_descriptor(int fd, const std::string& path);
