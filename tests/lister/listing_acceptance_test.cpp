// Listings of the made acceptance volumes: the walker's acceptance volume
// against sleuthkit and its manifest, a byte-patched copy whose directories
// hold each other, and a chain of 2,000 nested folders. Damaged listings end
// quickly, say what they lack and leave the image as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace {

std::string unpacked(const vok_test::temp_dir& dir, const std::string& rel, const std::string& name) {
    const auto xz = vok_test::run_process("xz", {"-dc", vok_test::source_path(rel)});
    return xz.status == 0 ? dir.write(name, xz.out) : std::string();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

vok_test::process_result driver(const std::vector<std::string>& args) {
    return vok_test::run_process(VOK_LISTER_DRIVER, args);
}

// The line for records in use that name a folder its index does not name
// them in (listed from their records, as fls lists them).
std::string unindexed(uint64_t folder, uint64_t records) {
    return "record " + std::to_string(folder) + ": " + std::to_string(records) +
           (records == 1 ? " record in use names the folder as its own, which its index does not name: listed from "
                           "its record, marked \"[no index entry]\" in the compact form"
                         : " records in use name the folder as their own, which its index does not name: listed from "
                           "their records, marked \"[no index entry]\" in the compact form");
}

}  // namespace

TEST(listing_acceptance, volume_at_full_depth_equals_sleuthkit) {
    vok_test::temp_dir dir;
    const std::string image = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (image.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    for (const char* tool : {"fls", "istat", "fsstat"})
        if (!vok_test::comparison_tool(tool)) return;
    const auto run = vok_test::run_process(
        "python3", {vok_test::source_path("tests/lister/check_full_listing.py"), VOK_LISTER_DRIVER, image, "istat"}, "",
            "", {"VOK_READER_CACHE=" + vok_test::reader_cache_dir()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.compare(0, 3, "ok "), 0) << run.out;
}

TEST(listing_acceptance, object_ids_are_those_the_script_set) {
    vok_test::temp_dir dir;
    const std::string image = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (image.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    const auto csv = driver({image, "0", "\\objects", "1", "csv", "-show_object_id"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The manifest's bytes 495024aa 0e7c 27d0 dea5 b9b6be611d7d and
    // 6234a717 83c7 21ee be27 a16addca06f9, as a GUID in its stored layout.
    EXPECT_NE(csv.out.find("\\objects\\with_id.txt,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("aa245049-7c0e-d027-dea5-b9b6be611d7d\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("17a73462-c783-ee21-be27-a16addca06f9\n"), std::string::npos) << csv.out;
}

TEST(listing_acceptance, directories_that_hold_each_other_are_listed_once) {
    vok_test::temp_dir dir;
    const auto made = vok_test::damaged_copies(dir, {"acceptance_cycle.img"});
    if (made.status != 0) VOK_SKIP() << "the damaged copy could not be made: " << made.err;
    const std::string image = dir.file("acceptance_cycle.img");
    const std::string before = vok_test::read_file(image);
    const auto start = std::chrono::steady_clock::now();
    for (const char* depth : {"3", "100000"}) {
        const auto run = driver({image, "0", "\\cycle\\outer", depth, "paths"});
        // inner's entry back.txt now names outer, which holds no such name,
        // said; back.txt (record 79) still names inner as its folder and is
        // listed there by that reference, as fls lists it, said too.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "prob reading volume: " + image + ": " + unindexed(80, 1) + "\nprob reading volume: " +
                               image +
                               ": record 79 does not hold the name back.txt its folder's index entry gives: the "
                               "entry's file is missing\n");
        // outer, then inner; inner's entry for outer is not followed again.
        EXPECT_EQ(run.out, "\\cycle\\outer\\\n\\cycle\\outer\\inner\\\n\\cycle\\outer\\inner\\back.txt\n") << depth;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(vok_test::read_file(image) == before) << "the image changed";
}

TEST(listing_acceptance, a_chain_deeper_than_the_path_limit_ends) {
    vok_test::temp_dir dir;
    const std::string image = unpacked(dir, "tests/data/lister/chain.img.xz", "chain.img");
    if (image.empty()) VOK_SKIP() << "xz could not unpack the chain volume";
    const std::string before = vok_test::read_file(image);
    const auto start = std::chrono::steady_clock::now();
    const auto run = driver({image, "0", "\\chain", "100000", "paths"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // The levels below the last one listed are said, not passed over.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "prob reading volume: " + image +
                           ": 1 folder more than 1024 levels below the start path was not listed, nor what it holds\n");
    // \chain and 1,024 levels of "d" below it; the branch ends there.
    std::string deepest = "\\chain";
    for (int i = 0; i < 1024; ++i) deepest += "\\d";
    deepest += "\\\n";
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1025);
    ASSERT_GE(run.out.size(), deepest.size());
    EXPECT_EQ(run.out.substr(run.out.size() - deepest.size()), deepest);
    // Within the limit, the levels are listed as they are.
    const auto shallow = driver({image, "0", "\\chain", "3", "paths"});
    EXPECT_EQ(shallow.status, 0) << shallow.err;
    EXPECT_EQ(shallow.err, "");
    EXPECT_EQ(shallow.out, "\\chain\\\n\\chain\\d\\\n\\chain\\d\\d\\\n\\chain\\d\\d\\d\\\n");
    EXPECT_TRUE(vok_test::read_file(image) == before) << "the image changed";
}

// A listing that cannot read all the volume holds is written for the rest,
// each kind of gap said with status 1: the intact volume's lines less those
// of what was lost. Files whose index entries were lost but whose records
// still name their folder are listed by that reference, as fls lists them,
// and said per folder. The copies are left as they were.
TEST(listing_acceptance, damaged_copies_say_what_the_listing_lacks) {
    vok_test::temp_dir dir;
    const auto made = vok_test::damaged_copies(dir, {"acceptance_cut.img", "acceptance_child_unreadable.img", "acceptance_index_entry.img", "acceptance_index_block.img", "acceptance_parentless.img", "acceptance_cycle.img"});
    if (made.status != 0) VOK_SKIP() << "the damaged copies could not be made: " << made.err;
    const std::string intact = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (intact.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    // The cut leaves the $MFT's first records and none of the index blocks:
    // every file is found by its folder reference but for the names of
    // \many_links that lay in extension records past the cut.
    std::vector<std::string> cut_lost = {"\\many_links\\name_000.txt"};
    for (int n = 6; n <= 149; ++n) {
        const std::string number = std::to_string(n);
        cut_lost.push_back("\\many_links\\name_" + std::string(3 - number.size(), '0') + number + ".txt");
    }
    struct damage_case {
        const char* copy;
        const char* start;
        const char* depth;
        std::vector<std::string> lost;  // lines of the intact listing that are missing
        std::vector<std::string> said;  // after "prob reading volume: COPY: "
    };
    const damage_case cases[] = {
        {"acceptance_cut.img", "\\", "3", cut_lost,
         {"the source holds 1048576 bytes of the volume's 8388096; read as far as it goes",
          "25 index blocks failed their checks", unindexed(5, 29), unindexed(70, 1), unindexed(71, 4),
          unindexed(74, 13), unindexed(76, 200), unindexed(77, 1),
          "the attribute list of record 99 could not be read: names held in extension records are missing"}},
        {"acceptance_child_unreadable.img", "\\docs", "1", {"\\docs\\readme.txt"},
         {"1 child record named by directory indexes could not be read"}},
        // The root's index names nothing past the damaged entry.
        {"acceptance_index_entry.img", "\\", "3", {}, {"1 index entry failed its checks", unindexed(5, 29)}},
        {"acceptance_index_block.img", "\\hundreds", "1", {},
         {"1 index block failed its checks", unindexed(76, 17)}},
        {"acceptance_parentless.img", "\\orphan", "2",
         {"\\orphan\\lost_dir\\", "\\orphan\\lost_dir\\lost_file.txt"},
         {"1 index entry names a record that holds no name in its folder"}},
        {"acceptance_cycle.img", "\\cycle", "3",
         {"\\cycle\\outer\\", "\\cycle\\outer\\inner\\", "\\cycle\\outer\\inner\\back.txt"},
         {"1 index entry names a record that holds no name in its folder"}},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.copy);
        const std::string image = dir.file(c.copy);
        const std::string before = vok_test::read_file(image);
        const auto whole = driver({intact, "0", c.start, c.depth, "paths"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(whole.err, "");
        std::string expected_out;
        size_t removed = 0;
        for (const std::string& line : lines_of(whole.out)) {
            const bool lost = std::find(c.lost.begin(), c.lost.end(), line) != c.lost.end();
            if (lost) ++removed;
            else expected_out += line + "\n";
        }
        // Every line named lost is one the intact volume lists.
        EXPECT_EQ(removed, c.lost.size());
        std::string expected_err;
        for (const std::string& s : c.said) expected_err += "prob reading volume: " + image + ": " + s + "\n";
        const auto run = driver({image, "0", c.start, c.depth, "paths"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, expected_err);
        EXPECT_EQ(run.out, expected_out);
        EXPECT_TRUE(vok_test::read_file(image) == before) << "the image changed";
    }
}

namespace {

// Every case's copy made by one run of the script (field_copy_name(n) for
// the n-th case).
template <typename Case>
void make_copies(vok_test::temp_dir& dir, const std::vector<Case>& cases) {
    const auto made = vok_test::field_damaged_copies_of(dir, cases);
    ASSERT_EQ(made.status, 0) << made.err;
}

// The driver's run on the intact volume, once for each arguments.
class intact_runs {
public:
    const vok_test::process_result& of(const std::vector<std::string>& args) {
        auto it = runs_.find(args);
        if (it == runs_.end()) it = runs_.emplace(args, driver(args)).first;
        return it->second;
    }

private:
    std::map<std::vector<std::string>, vok_test::process_result> runs_;
};

struct field_case {
    const char* label;
    const char* start;
    std::string said;  // after "prob reading volume: COPY: ", each line
};

// Each copy of the acceptance volume listed from its start folder: status 1,
// what it says byte for byte, the folder itself still listed and no stream
// shown that the intact volume does not hold (a drive letter's colon aside).
void check_damaged_fields(vok_test::temp_dir& dir, const std::string& intact, const std::vector<field_case>& cases) {
    ASSERT_NO_FATAL_FAILURE(make_copies(dir, cases));
    intact_runs intact_run;
    for (size_t n = 0; n < cases.size(); ++n) {
        const field_case& c = cases[n];
        SCOPED_TRACE(c.label);
        const std::string image = dir.file(vok_test::field_copy_name(n));
        const auto& whole = intact_run.of({intact, "0", c.start, "1", "paths"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        const auto run = driver({image, "0", c.start, "1", "paths"});
        EXPECT_EQ(run.status, 1);
        std::string said;
        for (const std::string& line : lines_of(c.said)) said += "prob reading volume: " + image + ": " + line + "\n";
        EXPECT_EQ(run.err, said);
        EXPECT_EQ(lines_of(run.out).front(), lines_of(whole.out).front());
        const std::vector<std::string> intact_lines = lines_of(whole.out);
        for (const std::string& line : lines_of(run.out)) {
            if (line.find(':', 2) != std::string::npos) {
                EXPECT_NE(std::find(intact_lines.begin(), intact_lines.end(), line), intact_lines.end()) << line;
            }
        }
    }
}

}  // namespace

// One field damaged at a time: a list that does not read, a folder's index
// blocks past a cut run list and a freed record its folder still names are
// each said with status 1, the rest of the folder listed.
TEST(listing_acceptance, damaged_fields_are_said) {
    vok_test::temp_dir dir;
    const std::string intact = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (intact.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    // Record 99 holds the 150 names of \many_links, most in extension
    // records; record 76 is \hundreds (12 index blocks); record 123 is
    // \docs\readme.txt.
    check_damaged_fields(dir, intact, {
        {"record 99 attribute 1 (0x20) list entry 1 length = 0x0", "\\many_links",
         "the attribute list of record 99 could not be read: names held in extension records are missing"},
        {"record 99 attribute 1 (0x20) run 0 offset = 0x0", "\\many_links",
         "the attribute list of record 99 could not be read: names held in extension records are missing"},
        {"record 99 attribute 1 (0x20) data size = 0x4000000000000000", "\\many_links",
         "the attribute list of record 99 could not be read: names held in extension records are missing"},
        // A list is written whole: valid data short of its size reads as
        // zeros to the readers that stop there.
        {"record 99 attribute 1 (0x20) initialized size = 0x0", "\\many_links",
         "the attribute list of record 99 could not be read: names held in extension records are missing"},
        // An extension record that holds another record's number is not
        // the one the list names (the stream reader passes it over too).
        {"record 100 record number = 0x0", "\\many_links",
         "the attribute list of record 99 could not be read: names held in extension records are missing"},
        {"record 101 record number = 0xffffffff", "\\many_links",
         "the attribute list of record 99 could not be read: names held in extension records are missing"},
        // The start folder's own streams are judged as a child's are.
        {"record 76 attribute 4 (0xa0) run 0 length = 0x1", "\\hundreds",
         "record 76: 11 of the folder's index blocks could not be read\n" + unindexed(76, 183) +
             "\nstream $I30 of record 76: its allocated size, 49152, runs past the 4096 bytes of its clusters: the rows "
         "show it as stored\n"
         "stream $I30 of record 76: its data size, 49152, runs past the 4096 bytes of its clusters: the rows show "
         "it as stored\n"
         "stream $I30 of record 76: its valid-data size, 49152, runs past the 4096 bytes of its clusters: the rows "
         "show it as stored"},
        // The $MFT's bitmap still calls it in use.
        {"record 123 flags = 0x0", "\\docs",
         "record 123 is not in use, yet a live index entry names it: its rows are of a deleted file\n"
         "record 123 is not marked in use, yet the $MFT's bitmap calls it in use: its rows are of a deleted file"},
    });
}

// \docs names record 123 with sequence number 1: a record that now holds
// another is not the file the entry named. A root that says it leads down
// to index blocks, with no $I30 allocation to hold them (it lost its name),
// lost them. An entry flagged last before the node's index length ends
// loses the entries after it.
TEST(listing_acceptance, stale_children_and_lost_index_parts_are_said) {
    vok_test::temp_dir dir;
    const std::string intact = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (intact.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    check_damaged_fields(dir, intact, {
        {"record 123 sequence = 0xffff", "\\docs",
         "record 123 has sequence number 65535, yet a live index entry names it with sequence number 1: its rows "
         "are of a file other than the entry's"},
        {"record 123 sequence = 0x0", "\\docs",
         "record 123 has sequence number 0, yet a live index entry names it with sequence number 1: its rows are "
         "of a file other than the entry's"},
        {"record 76 attribute 4 (0xa0) name length = 0x0", "\\hundreds",
         "record 76: 12 of the folder's index blocks could not be read\n" + unindexed(76, 200) +
             "\n1 record could not be read whole: attributes with damaged headers, and any after them, are missing"},
        {"record 76 attribute 4 (0xa0) name offset = 0x0", "\\hundreds",
         "record 76: 12 of the folder's index blocks could not be read\n" + unindexed(76, 200) +
             "\n1 record could not be read whole: attributes with damaged headers, and any after them, are missing"},
        {"record 5 index block 0 entry 1 entry flags = 0xffffffff", "\\",
         "1 index entry failed its checks\n" + unindexed(5, 28)},
        {"record 5 index block 0 entry 0 file reference = 0x1", "\\",
         unindexed(5, 1) + "\nrecord 1 does not hold the name $AttrDef its folder's index entry gives: the entry's file is missing"},
        {"record 5 index block 0 entry 0 file reference = 0x5000000000005", "\\",
         unindexed(5, 1) + "\nrecord 5 does not hold the name $AttrDef its folder's index entry gives: the entry's file is missing"},
        {"record 71 flags = 0x1", "\\",
         "record 71 is not marked a folder, yet its folder's index entry names a folder: its index is listed as a "
         "folder's"},
        {"record 71 flags = 0x1", "\\docs",
         "record 71, the start path's, is not marked a folder, yet holds a folder index: its index is listed as a "
         "folder's"},
    });
}

namespace {

struct whole_case {
    const char* label;
    const char* start;
    std::vector<std::string> lost;  // lines of the intact listing that are missing
    std::string said;               // after "prob reading volume: COPY: "
};

// Each copy listed three levels down from its start folder: status 1, what
// it says byte for byte, and the intact volume's lines less those lost, the
// copy left as it was.
void check_whole_listings(vok_test::temp_dir& dir, const std::string& intact, const std::vector<whole_case>& cases) {
    ASSERT_NO_FATAL_FAILURE(make_copies(dir, cases));
    intact_runs intact_run;
    for (size_t n = 0; n < cases.size(); ++n) {
        const whole_case& c = cases[n];
        SCOPED_TRACE(std::string(c.label) + " from " + c.start);
        const std::string image = dir.file(vok_test::field_copy_name(n));
        const std::string before = vok_test::read_file(image);
        const auto& whole = intact_run.of({intact, "0", c.start, "3", "paths"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(whole.err, "");
        std::string expected_out;
        size_t removed = 0;
        for (const std::string& line : lines_of(whole.out)) {
            if (std::find(c.lost.begin(), c.lost.end(), line) != c.lost.end()) ++removed;
            else expected_out += line + "\n";
        }
        EXPECT_EQ(removed, c.lost.size());
        const auto run = driver({image, "0", c.start, "3", "paths"});
        EXPECT_EQ(run.status, 1);
        std::string said;
        for (const std::string& line : lines_of(c.said)) said += "prob reading volume: " + image + ": " + line + "\n";
        EXPECT_EQ(run.err, said);
        EXPECT_EQ(run.out, expected_out);
        EXPECT_TRUE(vok_test::read_file(image) == before) << "the image changed";
    }
}

}  // namespace

// An entry moved to another record loses only its own file; a folder whose
// record is not marked one is still listed, with all it holds, as the intact
// volume lists it. Both are said.
TEST(listing_acceptance, misnamed_and_unmarked_children_lose_only_what_is_said) {
    vok_test::temp_dir dir;
    const std::string intact = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (intact.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    check_whole_listings(dir, intact, {
        {"record 5 index block 0 entry 0 file reference = 0x1", "\\", {},
         unindexed(5, 1) + "\nrecord 1 does not hold the name $AttrDef its folder's index entry gives: the entry's file is missing"},
        {"record 5 index block 0 entry 0 file reference = 0x5000000000005", "\\", {},
         unindexed(5, 1) + "\nrecord 5 does not hold the name $AttrDef its folder's index entry gives: the entry's file is missing"},
        {"record 71 flags = 0x1", "\\", {},
         "record 71 is not marked a folder, yet its folder's index entry names a folder: its index is listed as a "
         "folder's"},
        {"record 71 flags = 0x1", "\\docs", {},
         "record 71, the start path's, is not marked a folder, yet holds a folder index: its index is listed as a "
         "folder's"},
    });
}

// A folder whose $I30 root is not found (its name or type changed) lost the
// entries the root held: said, and the entries its index blocks hold still
// listed. \streams (record 67) holds all its entries in its root; the roots
// of \hundreds (record 76) and of the root folder lead down to blocks alone.
TEST(listing_acceptance, a_folder_without_its_index_root_is_said) {
    vok_test::temp_dir dir;
    const std::string intact = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (intact.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    const std::vector<std::string> streams = {"\\streams\\multi.txt", "\\streams\\multi.txt:alpha",
                                              "\\streams\\multi.txt:beta", "\\streams\\zone.txt",
                                              "\\streams\\zone.txt:Zone.Identifier"};
    const std::string rootless_67 =
        unindexed(67, 2) +
        "\nthe index of folder 67 could not be read: it holds no $I30 root, so any entries the root held are missing";
    // An index is always named: one without its name is a damaged header too.
    const std::string rootless_67_cut =
        unindexed(67, 2) +
        "\nthe index of folder 67 could not be read: it holds no $I30 root, so any entries the root held are missing\n"
        "1 record could not be read whole: attributes with damaged headers, and any after them, are missing";
    check_whole_listings(dir, intact, {
        {"record 67 attribute 3 (0x90) name length = 0x0", "\\streams", {}, rootless_67_cut},
        {"record 67 attribute 3 (0x90) name length = 0x1", "\\streams", {}, rootless_67},
        {"record 67 attribute 3 (0x90) name offset = 0x0", "\\streams", {}, rootless_67_cut},
        {"record 76 attribute 3 (0x90) name length = 0x0", "\\hundreds", {},
         "the index of folder 76 could not be read: it holds no $I30 root, so any entries the root held are missing\n"
         "1 record could not be read whole: attributes with damaged headers, and any after them, are missing"},
        {"record 5 attribute 3 (0x90) name offset = 0x0", "\\", {},
         "the index of folder 5 could not be read: it holds no $I30 root, so any entries the root held are missing\n"
         "1 record could not be read whole: attributes with damaged headers, and any after them, are missing"},
    });
}

// Index entry flags beyond has-subnode and last are set by no file system:
// in \streams' root, an entry with every flag set is also flagged last and
// loses the entries after it (whose files are still listed by the folder
// reference their records give); the end entry with every flag set loses
// none. Both are said.
TEST(listing_acceptance, index_entry_flags_no_file_system_sets_are_said) {
    vok_test::temp_dir dir;
    const std::string intact = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (intact.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    check_whole_listings(dir, intact, {
        {"record 67 attribute 3 (0x90) root entry 1 entry flags = 0xffffffff", "\\streams",
         {}, "1 index entry failed its checks\n" + unindexed(67, 1)},
        {"record 67 attribute 3 (0x90) root entry 2 entry flags = 0xffffffff", "\\streams", {},
         "1 index entry failed its checks"},
    });
}

// No folder's index names the start path's record in a listing, so its own
// reading checks it as a child's is checked: damage to the root folder's
// header or attributes is said with status 1, never listed silently as a
// folder without its rows or its children.
TEST(listing_acceptance, damaged_root_record_is_said) {
    vok_test::temp_dir dir;
    const std::string intact = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (intact.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    const auto whole = driver({intact, "0", "\\", "1", "paths"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.err, "");
    ASSERT_EQ(lines_of(whole.out).front(), "\\");
    std::string without_root;
    for (const std::string& line : lines_of(whole.out))
        if (line != "\\") without_root += line + "\n";
    struct root_case {
        const char* label;
        bool own_rows;  // the root's own row is still listed as the intact volume's
        std::vector<std::string> said;  // after "prob reading volume: COPY: "
    };
    const std::vector<root_case> cases = {
        {"record 5 flags = 0x0", false,
         {"record 5, the start path's, is not in use: its rows are of a deleted file",
          "record 5, the root folder's, is not marked a folder"}},
        {"record 5 attribute 0 (0x10) type = 0x0", false,
         {"record 5, the start path's, holds no $STANDARD_INFORMATION that reads: its own rows are missing"}},
        // A name too short for its type is a record read in part.
        {"record 5 attribute 1 (0x30) value length = 0x0", false,
         {"1 record could not be read whole: attributes with damaged headers, and any after them, are missing",
          "record 5, the start path's, holds no name that reads: its own rows are missing"}},
        // A header that frames no value: the record is cut there, and its
        // name is lost with it.
        {"record 5 attribute 1 (0x30) non-resident flag = 0x1", false,
         {"1 record could not be read whole: attributes with damaged headers, and any after them, are missing",
          "record 5, the start path's, holds no name that reads: its own rows are missing"}},
        // The walk of the attributes ends at a type of 0, before the
        // allocation: the block the root leads to is lost with it, the files
        // it named found by their folder reference.
        {"record 5 attribute 4 (0xa0) type = 0x0", true,
         {"record 5: 1 of the folder's index blocks could not be read", unindexed(5, 29),
          "1 record could not be read whole: attributes with damaged headers, and any after them, are missing"}},
        {"record 5 attribute 4 (0xa0) name length = 0x0", true,
         {"record 5: 1 of the folder's index blocks could not be read", unindexed(5, 29),
          "1 record could not be read whole: attributes with damaged headers, and any after them, are missing"}},
    };
    ASSERT_NO_FATAL_FAILURE(make_copies(dir, cases));
    for (size_t n = 0; n < cases.size(); ++n) {
        const root_case& c = cases[n];
        SCOPED_TRACE(c.label);
        const std::string image = dir.file(vok_test::field_copy_name(n));
        const std::string before = vok_test::read_file(image);
        const auto run = driver({image, "0", "\\", "1", "paths"});
        EXPECT_EQ(run.status, 1);
        std::string expected_err;
        for (const std::string& s : c.said) expected_err += "prob reading volume: " + image + ": " + s + "\n";
        EXPECT_EQ(run.err, expected_err);
        // The root's children are all listed whatever its own rows.
        if (c.own_rows) {
            EXPECT_EQ(lines_of(run.out).front(), "\\");
        } else {
            std::string children;
            for (const std::string& line : lines_of(run.out))
                if (line != "\\" && line != "\\.") children += line + "\n";
            EXPECT_EQ(children, without_root);
        }
        EXPECT_TRUE(vok_test::read_file(image) == before) << "the image changed";
    }
}

// Attributes whose values are too short for their type, or whose name would
// be other bytes, are said as records read in part; no such name is shown.
TEST(listing_acceptance, damaged_attribute_values_and_names_are_said) {
    vok_test::temp_dir dir;
    const std::string intact = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (intact.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    const char* const cut =
        "1 record could not be read whole: attributes with damaged headers, and any after them, are missing";
    check_damaged_fields(dir, intact, {
        // A $STANDARD_INFORMATION too short for its times (\docs\readme.txt).
        {"record 123 attribute 0 (0x10) value length = 0x1", "\\docs", cut},
        // A name length on the unnamed $DATA of \frag\left.bin: its name
        // would be the run list's first bytes.
        {"record 91 attribute 3 (0x80) name length = 0x1", "\\frag", cut},
        // \streams\zone.txt's Zone.Identifier stream loses its name: a second
        // unnamed data stream.
        {"record 96 attribute 4 (0x80) name length = 0x0", "\\streams", cut},
        // The same stream named by its first letter, or by no offset: the
        // rest of its name lies between the name and the value.
        {"record 96 attribute 4 (0x80) name length = 0x1", "\\streams", cut},
        {"record 96 attribute 4 (0x80) name offset = 0x0", "\\streams", cut},
        // $Secure's $SDS, non-resident and its record's only data stream,
        // shown unnamed: its run list lies past the header's end.
        {"record 9 attribute 2 (0x80) name length = 0x0", "\\", cut},
        {"record 9 attribute 2 (0x80) name offset = 0x0", "\\", cut},
    });
}

// A file named with a closing separator lists the file's own rows, as when
// it is named without one, in every form; the intact volume says nothing.
TEST(listing_acceptance, a_file_named_as_a_folder_gives_its_own_rows) {
    vok_test::temp_dir dir;
    const std::string image = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (image.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    const std::pair<const char*, const char*> starts[] = {{"\\docs\\readme.txt", "\\docs\\readme.txt\\"},
                                                         {"/docs/readme.txt", "/docs/readme.txt/"}};
    for (const char* form : {"csv", "paths", "compact"}) {
        for (const auto& [named, closed] : starts) {
            SCOPED_TRACE(std::string(form) + " " + closed);
            const auto plain = driver({image, "0", named, "1", form});
            ASSERT_EQ(plain.status, 0) << plain.err;
            EXPECT_EQ(plain.err, "");
            EXPECT_NE(plain.out.find("readme.txt"), std::string::npos) << plain.out;
            EXPECT_EQ(plain.out.find("readme.txt\\"), std::string::npos) << plain.out;
            const auto run = driver({image, "0", closed, "1", form});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, plain.out);
        }
    }
    const auto paths = driver({image, "0", "\\docs\\readme.txt\\", "1", "paths"});
    EXPECT_EQ(paths.out, "\\docs\\readme.txt\n");
}

// A damaged flag makes a file of 150 links a folder with no index: said, and
// its own rows given once per link (a folder row and its data row), not once
// per link for every link (45,000 rows, 1.5 GB).
TEST(listing_acceptance, a_file_of_many_links_marked_a_folder_is_listed_once_per_link) {
    vok_test::temp_dir dir;
    const auto made = vok_test::field_damaged_copy(dir, "record 99 flags = 0xffff", "copy.img");
    if (made.status != 0) VOK_SKIP() << "the damaged copy could not be made: " << made.err;
    const auto run = driver({dir.file("copy.img"), "0", "\\", "100000", "csv", "-base10", "-with_index_streams"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "prob reading volume: " + dir.file("copy.img") +
                           ": the index of folder 99 could not be read: it holds no $I30 root, so any entries the "
                           "root held are missing\n");
    size_t rows_of_99 = 0;
    for (const std::string& line : lines_of(run.out)) {
        size_t at = 0;
        for (int comma = 0; comma < 5 && at != std::string::npos; ++comma) at = line.find(',', at + (comma ? 1 : 0));
        if (at != std::string::npos && line.compare(at + 1, 3, "99,") == 0) ++rows_of_99;
    }
    EXPECT_EQ(rows_of_99, 300u);
}

// Folders of thousands of entries and a $MFT that outgrew their records, on
// sound volumes (one whose writer was killed mid-write): their index, bitmap
// and names lie in several records an attribute list names. Every folder is
// listed whole, as sleuthkit lists it (every path and record number), and
// nothing is said.
TEST(listing_acceptance, attributes_spread_over_records_are_read_whole) {
    for (const char* tool : {"fls", "fsstat"})
        if (!vok_test::comparison_tool(tool)) return;
    for (const char* name : {"folders", "killed", "mft_list"}) {
        SCOPED_TRACE(name);
        vok_test::temp_dir dir;
        const std::string image = unpacked(dir, std::string("tests/data/vok_big_folders/") + name + ".img.xz",
                                           std::string(name) + ".img");
        if (image.empty()) VOK_SKIP() << "xz could not unpack " << name;
        const auto run = vok_test::run_process(
            "python3", {vok_test::source_path("tests/lister/check_full_listing.py"), VOK_LISTER_DRIVER, image}, "", "",
            {"VOK_READER_CACHE=" + vok_test::reader_cache_dir()});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.compare(0, 3, "ok "), 0) << run.out;
        for (const char* form : {"compact", "csv", "paths"}) {
            const auto listing = driver({image, "0", "\\", "100000", form});
            EXPECT_EQ(listing.status, 0) << form;
            EXPECT_EQ(listing.err, "") << form;
        }
    }
}

// A lost write of a folder's record: \grow grew from 5 files to 305, then
// the 4 KiB block of the $MFT holding its record was put back to its bytes
// from before (scripts/make_lost_write_images.sh, scripts/splice_mft_block.py).
// Its index, in its record's root alone, names the first five; the 300 other
// records are in use and name \grow, with its sequence number, as their
// folder. They are listed as fls lists them, marked, and how many is said;
// the sound volume gets no line and no mark.
TEST(listing_acceptance, children_a_folder_record_put_back_lost_are_listed_by_their_folder_reference) {
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    vok_test::temp_dir dir;
    const std::string newer = unpacked(dir, "tests/data/lister/grow_new.img.xz", "grow_new.img");
    if (newer.empty()) VOK_SKIP() << "xz could not unpack the grown volume";
    const std::string image = dir.file("lost.img");
    const auto made = vok_test::run_process(
        "python3", {vok_test::source_path("scripts/splice_mft_block.py"),
                    vok_test::source_path("tests/data/lister/grow_old.img.xz"), newer, image, "record", "64"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string mark = "  [no index entry]";
    const auto marked = [&](const std::string& line) {
        return line.size() > mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
    };
    // Each row of the folder's children, by the name it ends in.
    const auto children = [&](const std::string& out) {
        std::map<std::string, std::string> rows;
        for (const std::string& line : lines_of(out)) {
            // The folder's own row ends in "\\grow\\".
            const size_t at = line.find("\\grow\\");
            if (at == std::string::npos || at + 6 == line.size()) continue;
            const std::string name = line.substr(at + 6);
            rows[marked(line) ? name.substr(0, name.size() - mark.size()) : name] = line;
        }
        return rows;
    };

    const auto sound = driver({newer, "0", "\\grow", "1", "compact"});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.err, "");
    const auto whole = children(sound.out);
    EXPECT_EQ(whole.size(), 305u);
    for (const auto& [name, line] : whole) EXPECT_FALSE(marked(line)) << line;

    const auto lost = driver({image, "0", "\\grow", "1", "compact"});
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.err, "prob reading volume: " + image + ": " + unindexed(64, 300) + "\n");
    const auto got = children(lost.out);
    ASSERT_EQ(got.size(), 305u);
    for (const auto& [name, line] : got) {
        const bool indexed = name.size() == 5 && name[0] >= 'a' && name[0] <= 'e';
        EXPECT_EQ(marked(line), !indexed) << line;
        // The children's own records are the sound volume's.
        EXPECT_EQ(indexed ? line : line.substr(0, line.size() - mark.size()), whole.at(name)) << name;
    }
    const auto paths = driver({image, "0", "\\", "100000", "paths"});
    EXPECT_EQ(paths.status, 1);
    std::set<std::string> listed;
    for (const std::string& line : lines_of(paths.out))
        if (line.rfind("\\grow\\", 0) == 0 && line.size() > 6) listed.insert(line.substr(6));
    EXPECT_EQ(listed.size(), 305u);

    if (!vok_test::comparison_tool("fls")) return;
    const auto fls = vok_test::run_process("fls", {"-r", "-p", image});
    ASSERT_EQ(fls.status, 0) << fls.err;
    std::set<std::string> by_fls;
    for (const std::string& line : lines_of(fls.out)) {
        const size_t at = line.find(":\tgrow/");
        if (at != std::string::npos) by_fls.insert(line.substr(at + 7));
    }
    EXPECT_EQ(listed, by_fls);
}

// A copy over a bad sector zeroed the second sector of \docs\readme.txt's
// record (123), past its 384 bytes in use: the record reads whole, but its
// sector does not end with the update sequence number that every sector of a
// record carries. The listing says so and lists what the record holds.
TEST(listing_acceptance, a_torn_sector_past_the_bytes_in_use_is_said) {
    vok_test::temp_dir dir;
    const std::string whole = unpacked(dir, "tests/data/walker/acceptance.img.xz", "acceptance.img");
    if (whole.empty()) VOK_SKIP() << "xz could not unpack the acceptance volume";
    std::string bytes = vok_test::read_file(whole);
    // The $MFT at cluster 4 of 4 KiB, 1 KiB records.
    bytes.replace(4 * 4096 + 123 * 1024 + 512, 512, 512, '\0');
    const std::string image = dir.write("torn.img", bytes);
    const auto intact = driver({whole, "0", "\\", "100000", "paths"});
    ASSERT_EQ(intact.status, 0) << intact.err;
    const auto run = driver({image, "0", "\\", "100000", "paths"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "prob reading volume: " + image +
                           ": record 123 does not end its sector 1 with its update sequence number: that sector is "
                           "not as the record was written (lost, or written apart from the rest)\n");
    EXPECT_EQ(run.out, intact.out);
}
