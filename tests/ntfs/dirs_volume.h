#pragma once
// The directory volume of tests/data/ntfs_dirs (scripts/make_ntfs_dir_images.sh)
// unpacked and opened for each test.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>
#include <string>

#include "ntfs/volume/ntfs_volume.h"
#include "ntfs_images.h"
#include "support/test_support.h"

struct dirs_volume_test : ::testing::Test {
    vok_test::temp_dir dir;
    std::string image;
    std::unique_ptr<CNtfs> volume;

    void SetUp() override
    {
        std::string why;
        image = ntfs_test::unpack_image_in(dir, "ntfs_dirs", "dirs", 0, &why);
        if (image.empty()) VOK_SKIP() << why;
        change_image();
        volume.reset(new CNtfs(image, uint64_t(0), false, false, ntfs_source_path));
        uint64_t mft = 0;
        ASSERT_TRUE(volume->validate(&mft));
    }
    // A fixture that damages its copy of the image does it here, before the
    // volume is opened.
    virtual void change_image() {}
};

// One line of fls output: "r/r 80-128-2:\tname" or "-/r * 123-128-2:\tname".
struct fls_line {
    std::string type;  // "r/r", "d/d", ...
    bool deleted = false;
    uint64_t record = 0;
    std::string name;
};

inline std::vector<fls_line> parse_fls(const std::string& text)
{
    std::vector<fls_line> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find(":\t");
        if (tab == std::string::npos) continue;
        fls_line l;
        std::istringstream head(line.substr(0, tab));
        head >> l.type;
        std::string w;
        head >> w;
        if (w == "*") {
            l.deleted = true;
            head >> w;
        }
        if (w.empty() || !isdigit(static_cast<unsigned char>(w[0]))) continue;
        l.record = std::stoull(w);
        l.name = line.substr(tab + 2);
        l.name = l.name.substr(0, l.name.find('\t'));  // fls -l adds columns
        out.push_back(l);
    }
    return out;
}


// Allocated entries of fls -r -p output without streams and fls's own
// folders: the path (with "/") and the record number.
inline std::vector<std::pair<std::string, uint64_t>> fls_allocated_paths(const std::string& text)
{
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& l : parse_fls(text)) {
        if (l.deleted || l.type == "V/V" || l.name.find(':') != std::string::npos ||
            l.name.rfind("$OrphanFiles", 0) == 0)
            continue;
        out.emplace_back(l.name, l.record);
    }
    return out;
}
