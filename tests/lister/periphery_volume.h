#pragma once
// The volumes the periphery tests read: the small one of
// scripts/make_lister_periphery_images.sh and the fixtures' raw images, with
// the outside readers' answers about them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lister/dir_entry.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/text/uni.h"
#include "support/test_support.h"

namespace lister_test {

// A committed image unpacked into dir, "" (and why) when xz fails.
inline std::string unpack_image(const vok_test::temp_dir& dir, const std::string& rel, std::string& why) {
    const auto unpacked = vok_test::run_process("xz", {"-dc", vok_test::source_path(rel)});
    if (unpacked.status != 0 || unpacked.out.empty()) {
        why = "xz could not unpack " + rel + ": " + unpacked.err;
        return "";
    }
    return dir.write("volume.img", unpacked.out);
}
inline std::string unpack_periphery(const vok_test::temp_dir& dir, std::string& why) {
    return unpack_image(dir, "tests/data/lister_periphery/periphery.img.xz", why);
}
// The directory volume of tests/data/ntfs_dirs.
inline std::string unpack_dirs(const vok_test::temp_dir& dir, std::string& why) {
    return unpack_image(dir, "tests/data/ntfs_dirs/dirs.img.xz", why);
}

// Byte offset of $MFT in a volume image's bytes (from its boot sector).
inline size_t mft_byte_offset(const std::string& image) {
    const size_t cluster = size_t(uint8_t(image[11]) | uint8_t(image[12]) << 8) * uint8_t(image[13]);
    uint64_t lcn = 0;
    for (int i = 7; i >= 0; --i) lcn = (lcn << 8) | uint8_t(image[48 + i]);
    return size_t(lcn) * cluster;
}

inline std::unique_ptr<CNtfs> open_volume(const std::string& image) {
    auto volume = std::make_unique<CNtfs>(image, uint64_t(0), false, false, 33u);
    if (!volume->is_valid()) volume.reset();
    return volume;
}

// At the top of a test: the image unpacked by `unpack` into a scratch folder
// and opened as `volume`; skips when it cannot be unpacked.
#define LISTER_NEED_VOLUME(image, volume, unpack)                                   \
    vok_test::temp_dir image##_dir;                                                 \
    std::string image##_why;                                                        \
    const std::string image = ::lister_test::unpack(image##_dir, image##_why);      \
    if (image.empty()) VOK_SKIP() << image##_why;                                   \
    auto volume = ::lister_test::open_volume(image);                                \
    ASSERT_TRUE(volume)

inline std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// What istat says about one record.
struct istat_record {
    bool read = false;
    uint16_t sequence = 0;
    bool allocated = false;
    bool directory = false;
    uint32_t links = 0;
    std::set<std::pair<std::string, uint64_t>> names;  // lower-case name, parent record
    std::vector<uint64_t> data_clusters;               // of the unnamed non-resident $DATA
};

inline istat_record parse_istat(const vok_test::process_result& out) {
    istat_record r;
    if (out.status != 0) return r;
    r.read = true;
    std::istringstream lines(out.out);
    std::string line, name;
    bool in_data = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Entry: ", 0) == 0) {
            const size_t at = line.find("Sequence: ");
            if (at != std::string::npos) r.sequence = uint16_t(std::stoul(line.substr(at + 10)));
        } else if (line == "Allocated File" || line == "Allocated Directory" || line == "Not Allocated File" ||
                   line == "Not Allocated Directory") {
            r.allocated = line.rfind("Allocated", 0) == 0;
            r.directory = line.find("Directory") != std::string::npos;
        } else if (line.rfind("Links: ", 0) == 0) {
            r.links = uint32_t(std::stoul(line.substr(7)));
        } else if (line.rfind("Name: ", 0) == 0) {
            name = lower(line.substr(6));
        } else if (line.rfind("Parent MFT Entry: ", 0) == 0) {
            r.names.emplace(name, std::stoull(line.substr(18)));
        } else if (line.rfind("Type: ", 0) == 0) {
            in_data = line.rfind("Type: $DATA (128-", 0) == 0 && line.find("Name: N/A") != std::string::npos &&
                      line.find("Non-Resident") != std::string::npos;
        } else if (in_data && !line.empty() && line[0] >= '0' && line[0] <= '9') {
            std::istringstream numbers(line);
            uint64_t c;
            while (numbers >> c) r.data_clusters.push_back(c);
        }
    }
    return r;
}

// What istat says about each record, read at once.
inline std::map<uint64_t, istat_record> run_istats(const std::string& image, const std::vector<uint64_t>& records) {
    std::vector<std::vector<std::string>> requests;
    for (const uint64_t n : records) requests.push_back({"istat", image, std::to_string(n)});
    const auto outs = vok_test::run_readers_cached(requests, image);
    std::map<uint64_t, istat_record> by_record;
    for (size_t i = 0; i < records.size(); ++i) by_record.emplace(records[i], parse_istat(outs[i]));
    return by_record;
}

// fls -r -p: the paths of every allocated entry (no streams), lower case, by record.
inline std::map<uint64_t, std::set<std::string>> fls_paths(const std::string& image) {
    std::map<uint64_t, std::set<std::string>> paths;
    const auto out = vok_test::run_reader_cached("fls", {"-r", "-p", image}, image);
    std::istringstream lines(out.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find(":\t");
        if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;
        const std::string type = line.substr(0, 3);
        if (type != "r/r" && type != "d/d") continue;
        const std::string path = line.substr(tab + 2);
        if (path.find(':') != std::string::npos) continue;
        paths[std::stoull(line.substr(4))].insert(lower(path));
    }
    return paths;
}

// fls -r's files (allocated, no streams) below a directory to a depth, by
// record; the directory given without its leading separator ("walk").
inline std::map<uint64_t, std::set<std::string>> fls_files(const std::string& image, const std::string& dir,
                                                           int depth) {
    std::map<uint64_t, std::set<std::string>> out;
    for (const auto& [n, paths] : fls_paths(image))
        for (const auto& p : paths) {
            if (p.rfind(lower(dir) + "/", 0) != 0) continue;
            const std::string rel = p.substr(dir.size() + 1);
            if (std::count(rel.begin(), rel.end(), '/') >= depth) continue;
            out[n].insert(p);
        }
    // Directories are not files.
    const auto fls = vok_test::run_reader_cached("fls", {"-r", "-D", "-p", image}, image);
    std::istringstream lines(fls.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t digits = line.find_first_of("0123456789", 4);
        if (digits != std::string::npos) out.erase(std::stoull(line.substr(digits)));
    }
    return out;
}

// search_and_list's files below dir ("walk") to a depth equal fls -r's: the
// same records, each at one of fls's paths. `found` as search_and_list left it.
inline void expect_files_of_fls(const std::map<uint64_t, std::string>& found, const std::string& image,
                                const std::string& dir, int depth) {
    const auto want = fls_files(image, dir, depth);
    std::set<uint64_t> got_records, want_records;
    for (const auto& [n, p] : found) {
        got_records.insert(n);
        std::string slashed = lower(p);
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        EXPECT_TRUE(want.count(n) && want.at(n).count(slashed.substr(1))) << n << " " << p;
    }
    for (const auto& [n, p] : want) want_records.insert(n);
    EXPECT_EQ(got_records, want_records) << dir << " depth " << depth;
}

// A byte-patched copy made by scripts/damage_ntfs_image.py into dir, opened;
// null (and a failed expectation) when it cannot be made.
inline std::unique_ptr<CNtfs> damaged_copy(const vok_test::temp_dir& dir, const std::string& name) {
    const auto made =
        vok_test::damaged_copies(dir, {name});
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0 ? open_volume(dir.file(name)) : nullptr;
}

// One entry of a recorded find: its volume path ("\walk\sub") and type.
struct found_entry {
    std::string path;
    bool directory;
};

// A recorded find below tests/data: lines "TYPE PATH" or "DEPTH TYPE RECORD ./PATH".
inline std::vector<found_entry> read_find(const std::string& rel) {
    std::vector<found_entry> out;
    std::ifstream in(vok_test::source_path(rel));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first, type, rest;
        fields >> first;
        if (first.size() == 1 && !std::isdigit(static_cast<unsigned char>(first[0]))) {
            type = first;
        } else {
            std::string record;
            fields >> type >> record;
        }
        std::getline(fields >> std::ws, rest);
        if (rest.rfind("./", 0) == 0) rest = rest.substr(2);
        std::string path = "\\" + rest;
        std::replace(path.begin(), path.end(), '/', '\\');
        out.push_back({path, type == "d"});
    }
    return out;
}

// What a walk from `start` ("\walk") to `depth` collects under the walk's
// two extension rules, from a recorded find: level 1 the extension inside
// the pattern, deeper the pattern inside the key from its last dot. Lower case.
inline std::set<std::string> walk_expected(const std::vector<found_entry>& found, const std::string& start, int depth,
                                           const std::string& pattern) {
    std::set<std::string> out;
    const std::string head = lower(start) + "\\";
    for (const auto& f : found) {
        const std::string key = lower(f.path);
        if (key.rfind(head, 0) != 0) continue;
        const int level = 1 + int(std::count(key.begin() + long(head.size()), key.end(), '\\'));
        if (level > depth) continue;
        if (pattern.empty() || pattern == "*") {
            out.insert(key);
            continue;
        }
        if (f.directory) continue;
        const size_t dot = key.rfind('.');
        if (dot == std::string::npos) continue;
        const bool hit = level == 1 ? pattern.find(key.substr(dot + 1)) != std::string::npos
                                    : key.find(pattern, dot) != std::string::npos;
        if (hit) out.insert(key);
    }
    return out;
}

// The rows a walk collected as lower-case paths (a directory row carries
// its own path, a file row its directory's), streams and the start
// directory's own rows aside.
inline std::set<std::string> walk_collected(const std::multiset<NTFS_DIR_TYPE>& rows, uint64_t start) {
    std::set<std::string> out;
    for (const auto& r : rows) {
        if (r.type == NTFS_DIR_TYPE::k_data_stream || r.mft_entry == start) continue;
        out.insert(lower(uni::to_utf8(r.is_directory() ? r.path : r.path + L"\\" + r.name)));
    }
    return out;
}

}  // namespace lister_test
