// A raw scan of a whole disk (scripts/make_vok_disk_images.sh: an MBR disk
// with an extended chain and a GPT disk, three NTFS volumes and a FAT one
// each, their record numbers repeating from volume to volume) joins the
// records of each volume only with each other: its rows are the rows of
// -image -offset on each volume, each under its own volume's folders and
// SIDs, as sleuthkit lists them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/e2e_util.h"

using namespace e2e;

namespace {

struct made_disks {
    vok_test::temp_dir tmp;
    std::string why;
    std::string path(const std::string& name) const { return tmp.path() + "/" + name; }

    made_disks() {
        if (!vok_test::have_program("xz") || !vok_test::have_program("tar")) {
            why = "xz or tar is not installed";
            return;
        }
        const auto r = vok_test::run_process(
            "tar", {"-xJf", vok_test::source_path("tests/data/vok_disks/disks.tar.xz"), "-C", tmp.path()});
        if (r.status != 0) why = "cannot unpack the disks: " + r.err;
    }
};

const made_disks& disks() {
    static made_disks made;
    return made;
}

struct disk_case {
    const char* name;
    // Byte offsets of the NTFS volumes, and the SID each one's rows carry.
    std::vector<std::pair<uint64_t, std::string>> volumes;
};

// The rows of a vok run, each line after the banner and the header.
std::vector<std::string> rows_of(const vok_test::process_result& r) {
    std::vector<std::string> lines = lines_of(r.out);
    if (lines.size() < 2) return {};
    return std::vector<std::string>(lines.begin() + 2, lines.end());
}

// A row without the byte offset of its record, which the roads count from
// different places (the image's start on a raw scan, the $MFT's on a volume).
std::string without_offset(const std::string& row) {
    const std::string key = ";\"offset\":\"";
    const size_t at = row.find(key);
    if (at == std::string::npos) return row;
    const size_t end = row.find('"', at + key.size());
    return end == std::string::npos ? row : row.substr(0, at) + row.substr(end + 1);
}

std::vector<std::string> csv_run(const std::vector<std::string>& args) {
    const vok_test::process_result r = vok_csv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> rows;
    for (const std::string& row : rows_of(r)) rows.push_back(without_offset(row));
    return rows;
}

// The name and record number of a row's file ("{[root]\...\$RABC.txt=
// ["inode":"0x43";..."); false for a cell of another form.
bool payload_of(const std::string& cell, std::string& name, uint64_t& number) {
    const std::string mark = "=[\"inode\":\"0x";
    const size_t end = cell.find(mark);
    if (end == std::string::npos) return false;
    const size_t start = cell.rfind('\\', end);
    if (start == std::string::npos) return false;
    name = cell.substr(start + 1, end - start - 1);
    number = std::stoull(cell.substr(end + mark.size()), nullptr, 16);
    return true;
}

// The record numbers of the files fls lists on the volume at `offset`, by name.
std::map<std::string, uint64_t> fls_records(const std::string& disk, uint64_t offset) {
    std::map<std::string, uint64_t> out;
    const auto r = vok_test::run_process("fls", {"-r", "-p", "-o", std::to_string(offset / 512), disk});
    for (const std::string& line : lines_of(r.out)) {
        const size_t colon = line.find(":\t");
        const size_t number = line.find(' ');
        if (colon == std::string::npos || number == std::string::npos || line.find("*") != std::string::npos) continue;
        const std::string name = line.substr(colon + 2);
        out[name.substr(name.rfind('/') + 1)] = std::stoull(line.substr(number + 1));
    }
    return out;
}

}  // namespace

TEST(RawScanDisk, EachVolumeJoinedApart) {
    const made_disks& d = disks();
    if (!d.why.empty()) VOK_SKIP() << d.why;
    const std::vector<disk_case> cases = {
        {"mbr.img",
         {{1048576, "S-1-5-21-5555-1001"}, {5242880, "S-1-5-21-6666-1002"}, {10485760, "S-1-5-21-7777-1003"}}},
        {"gpt.img",
         {{1048576, "S-1-5-21-6666-1002"}, {4194304, "S-1-5-21-5555-1001"}, {6291456, "S-1-5-21-7777-1003"}}},
    };
    for (const disk_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string disk = d.path(c.name);
        // Into a results file, so that the raw scan carves the INFO2's
        // clusters (it reads them no other way) as the volume road reads them.
        const std::string results = d.path(std::string(c.name) + ".csv");
        csv_run({"-rawscan", "-image", disk, "-out", results});
        std::vector<std::string> raw = rows_of({0, vok_test::read_file(results), ""});
        for (std::string& row : raw) row = without_offset(row);
        std::vector<std::string> by_volume;
        for (const auto& [offset, sid] : c.volumes) {
            SCOPED_TRACE(offset);
            const std::vector<std::string> rows = csv_run({"-image", disk, "-offset", std::to_string(offset)});
            EXPECT_FALSE(rows.empty());
            const std::map<std::string, uint64_t> listed =
                vok_test::comparison_tool("fls") ? fls_records(disk, offset) : std::map<std::string, uint64_t>();
            for (const std::string& row : rows) {
                // Every row of a volume carries its own user's SID, and its
                // payload the record sleuthkit lists for that name there.
                const std::vector<std::string> cells = split_fields(row, ',');
                ASSERT_GT(cells.size(), 9u) << row;
                EXPECT_EQ(cells[8], sid) << row;
                std::string name;
                uint64_t number = 0;
                if (listed.empty() || !payload_of(cells[9], name, number)) continue;
                ASSERT_TRUE(listed.count(name)) << name;
                EXPECT_EQ(number, listed.at(name)) << row;
            }
            by_volume.insert(by_volume.end(), rows.begin(), rows.end());
        }
        // Three volumes: two rows of the first, one of the second, three of
        // the third (two INFO2 records and a $I).
        EXPECT_EQ(by_volume.size(), 6u);
        std::sort(raw.begin(), raw.end());
        std::sort(by_volume.begin(), by_volume.end());
        EXPECT_EQ(raw, by_volume);
    }
}
