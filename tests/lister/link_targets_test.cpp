// The targets of reparse points (scripts/make_lister_link_images.sh: links
// written by ntfs-3g as Windows writes them) in the lister's compact and CSV
// forms: relative and absolute symbolic links, either name first in the
// path buffer, a junction, a volume mount point and a link whose attributes
// lie behind an attribute list, each as the walker reads the same record,
// each row the record sleuthkit names.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

vok_test::process_result lister(const std::vector<std::string>& args)
{
    return vok_test::run_process(VOK_LISTER_DRIVER, args, "", "", {"TZ=UTC"});
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct link_case {
    const char* fls_path;     // as fls -p names it
    const char* listed_path;  // as the lister's forms name it
    const char* target;       // the print name, or the substitute name where that is empty
};

// What each reparse point holds: a relative link's Flags word (1) is never
// part of its target.
const link_case k_links[] = {
    {"docs/rel_link.txt", "/docs\\rel_link.txt", "..\\docs\\target.txt"},
    {"docs/rel_sub_first.txt", "/docs\\rel_sub_first.txt", "..\\docs\\target.txt"},
    {"docs/up_link", "/docs\\up_link\\", ".."},
    {"docs/listed_link.txt", "/docs\\listed_link.txt", "target.txt"},
    {"abs_link.txt", "/abs_link.txt", "C:\\docs\\target.txt"},
    {"junction", "/junction\\", "C:\\docs"},
    {"mount_point", "/mount_point\\", "\\??\\Volume{0b5d3c6e-1f2a-4c3b-9d8e-7a6b5c4d3e2f}\\"},
};

// fls -r -p: path to record number.
std::map<std::string, std::string> records_by_fls(const std::string& image)
{
    std::map<std::string, std::string> out;
    const auto fls = vok_test::run_process("fls", {"-r", "-p", image});
    for (const std::string& line : lines_of(fls.out)) {
        const size_t tab = line.find('\t'), dash = line.find('-', 4);
        if (tab == std::string::npos || dash == std::string::npos || dash > tab) continue;
        const std::string number = line.substr(4, dash - 4);
        out.emplace(line.substr(tab + 1), number);
    }
    return out;
}

}  // namespace

TEST(ListerLinkTargets, CompactAndCsvFormsGiveEachLinksTarget)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = vok_test::unpack_xz(dir, "tests/data/lister/links.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    const auto compact = lister({image, "0", "/", "3", "compact"});
    ASSERT_EQ(compact.status, 0) << compact.err;
    EXPECT_EQ(compact.err, "");
    const auto csv = lister({image, "0", "/", "3", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const std::vector<std::string> compact_lines = lines_of(compact.out), csv_lines = lines_of(csv.out);
    for (const link_case& link : k_links) {
        SCOPED_TRACE(link.listed_path);
        const std::string arrow = std::string(link.listed_path) + " -> " + link.target;
        int found = 0;
        for (const std::string& line : compact_lines)
            if (ends_with(line, arrow)) ++found;
        EXPECT_EQ(found, 1) << compact.out;
        // The CSV form's third column; the path holds no comma.
        const std::string cells = "," + std::string(link.listed_path) + "," + link.target + ",";
        found = 0;
        for (const std::string& line : csv_lines)
            if (line.find(cells) != std::string::npos) ++found;
        EXPECT_EQ(found, 1) << csv.out;
    }
    // Rows of no link carry no target, and no control byte shows anywhere.
    for (const std::string& line : compact_lines) {
        EXPECT_EQ(line.find("[SOH]"), std::string::npos) << line;
        if (line.find("target.txt") != std::string::npos && line.find(" -> ") == std::string::npos)
            EXPECT_TRUE(ends_with(line, "/docs\\target.txt")) << line;
    }
    EXPECT_EQ(csv.out.find("[SOH]"), std::string::npos);
}

TEST(ListerLinkTargets, TheWalkerReadsTheSameTargetsOfTheRecordsFlsNames)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = vok_test::unpack_xz(dir, "tests/data/lister/links.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    if (!vok_test::comparison_tool("fls")) return;
    const std::map<std::string, std::string> records = records_by_fls(image);
    const auto csv = lister({image, "0", "/", "3", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    for (const link_case& link : k_links) {
        SCOPED_TRACE(link.fls_path);
        const auto record = records.find(link.fls_path);
        ASSERT_NE(record, records.end());
        // The lister's row of that name carries fls's record number.
        char entry[16];
        std::snprintf(entry, sizeof entry, "0x%08llx", std::stoull(record->second));
        const std::string cells = "," + std::string(link.listed_path) + "," + link.target + ",";
        bool row = false;
        for (const std::string& line : lines_of(csv.out))
            if (line.find(cells) != std::string::npos) row = line.find(std::string(",") + entry + ",") != std::string::npos;
        EXPECT_TRUE(row) << entry;
        // The walker's entry lines of that record name the same target.
        const auto walked = vok_test::run_process(
            VOK_WALKER_DRIVER, {"-image", image, "-mftstart", record->second, "-mftrange", "1"}, "", "", {"TZ=UTC"});
        ASSERT_EQ(walked.status, 0) << walked.err;
        EXPECT_NE(walked.out.find(std::string("symlink: [") + link.target + "]"), std::string::npos) << walked.out;
    }
}
