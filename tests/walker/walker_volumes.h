#pragma once
// The NTFS volumes the INDX reader tests open: the directory volume of
// tests/data/ntfs_dirs unpacked, or a raw fixture image, with an MFT reader
// context over it; and directory listings by sleuthkit's fls.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace walker_test {

using vok_test::unpack_xz;

struct opened_volume {
    std::unique_ptr<CNtfs> volume;
    std::unique_ptr<mft_entries_ctx> ctx;

    bool open(const std::string& image)
    {
        volume.reset(new CNtfs(image, uint64_t(0), false, false, ntfs_source_path));
        uint64_t mft = 0;
        if (!volume->validate(&mft)) return false;
        ctx.reset(new mft_entries_ctx(volume.get(), false));
        return ctx->attached != 0;
    }
};

// One line of fls: its type ("d/d", "r/r", ...), deleted mark, record and name.
struct listed {
    std::string type;
    bool deleted = false;
    uint64_t record = 0;
    std::string name;
};

inline std::vector<listed> fls(const std::vector<std::string>& args)
{
    std::vector<listed> out;
    const auto r = vok_test::run_process("fls", args);
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find(":\t");
        if (tab == std::string::npos) continue;
        std::istringstream head(line.substr(0, tab));
        listed l;
        std::string word;
        head >> l.type >> word;
        if (word == "*") {
            l.deleted = true;
            head >> word;
        }
        if (word.empty() || word[0] < '0' || word[0] > '9') continue;
        l.record = std::stoull(word);
        l.name = line.substr(tab + 2);
        out.push_back(l);
    }
    return out;
}

// Record numbers of the allocated directories of the volume, root first.
inline std::vector<uint64_t> allocated_directories(const std::string& image)
{
    std::vector<uint64_t> out = {5};
    for (const auto& l : fls({"-r", "-D", image}))
        if (!l.deleted && l.type == "d/d" && l.name.find(':') == std::string::npos) out.push_back(l.record);
    return out;
}

// The allocated names in one directory as fls lists them: a name with
// named streams once, without its stream; fls's virtual folders and "." (its
// name for the directory's own streams) aside.
inline std::set<std::pair<std::string, uint64_t>> fls_names(const std::string& image, uint64_t directory)
{
    std::set<std::pair<std::string, uint64_t>> out;
    for (const auto& l : fls({image, std::to_string(directory)})) {
        const std::string name = l.name.substr(0, l.name.find(':'));
        if (!l.deleted && l.type != "V/V" && name != ".") out.emplace(name, l.record);
    }
    return out;
}

}  // namespace walker_test
