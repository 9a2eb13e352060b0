// Listing runs on the directory volume of tests/data/ntfs_dirs: the driver
// program byte for byte, start paths, filters, the XML wrapper, the callback
// road and its guards, and a full-depth listing against sleuthkit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "lister/dir_reading.h"
#include "lister/listing_run.h"
#include "ntfs/context/volume_open.h"
#include "ntfs/paths/dir_tree.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

class listing_run_on_dirs : public ::testing::Test {
protected:
    static std::unique_ptr<vok_test::temp_dir> dir;
    static std::string image;
    static void SetUpTestSuite() {
        dir = std::make_unique<vok_test::temp_dir>();
        const auto unpacked =
            vok_test::run_process("xz", {"-dc", vok_test::source_path("tests/data/ntfs_dirs/dirs.img.xz")});
        if (unpacked.status == 0) image = dir->write("dirs.img", unpacked.out);
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override {
        if (image.empty()) VOK_SKIP() << "xz could not unpack the directory volume";
    }
    static vok_test::process_result driver(const std::vector<std::string>& args, const std::string& cwd = "") {
        return vok_test::run_process(VOK_LISTER_DRIVER, args, "", cwd);
    }
};
std::unique_ptr<vok_test::temp_dir> listing_run_on_dirs::dir;
std::string listing_run_on_dirs::image;

// Opens the volume of an image for the tests that call the library itself.
std::unique_ptr<CNtfs> open_image(const std::string& image) {
    CNtfs* volume = nullptr;
    if (!open_ntfs_path(uni::to_wide(image), 0, &volume, false, false)) {
        delete volume;
        return nullptr;
    }
    return std::unique_ptr<CNtfs>(volume);
}

}  // namespace

TEST_F(listing_run_on_dirs, driver_writes_the_path_list_byte_for_byte) {
    struct case_t {
        const char* start;
        const char* depth;
        const char* expected;
    };
    const case_t cases[] = {
        // Each directory's own row, then its subdirectories, depth first.
        {"\\a", "9", "\\a\\\n\\a\\b\\\n\\a\\b\\c\\\n\\a\\b\\c\\d\\\n\\a\\b\\c\\d\\e\\\n\\a\\b\\c\\d\\e\\deep.txt\n"},
        // "/" separates as well, and the path stays as given; depth 2 writes
        // the last level's subdirectory as path, name and backslash.
        {"/a/b", "2", "/a/b\\\n/a/b\\c\\\n/a/b\\c\\d\\\n"},
        {"\\a", "1", "\\a\\\n\\a\\b\\\n"},
        // A file: its own rows (a file:stream that it lacks is refused below).
        {"\\docs\\report.txt", "3", "\\docs\\report.txt\n"},
        // A directory's stream: that row alone, the directory path without it.
        {"\\listed:stream_07", "3", "\\listed:stream_07\n"},
        // Two names of one file in one folder are two rows.
        {"\\chain\\n03.txt", "1", "\\chain\\n03.txt\n\\chain\\n03_link.txt\n"},
    };
    for (const auto& c : cases) {
        const auto run = driver({image, "0", c.start, c.depth, "paths"});
        EXPECT_EQ(run.status, 0) << c.start << run.err;
        EXPECT_EQ(run.out, c.expected) << c.start;
    }
    // A link not followed: its row is its print name (read from the record).
    // Followed, its target is listed under the path given.
    EXPECT_EQ(driver({image, "0", "\\docs_link", "1", "paths", "-no_follow_links"}).out, "C:\\docs\n");
    EXPECT_EQ(driver({image, "0", "\\Documents and Settings", "1", "paths", "-no_follow_links"}).out, "C:\\Users\n");
    EXPECT_EQ(driver({image, "0", "\\Documents and Settings", "2", "paths"}).out,
              "\\Documents and Settings\\\n\\Documents and Settings\\bob\\\n\\Documents and Settings\\bob\\a.txt\n");
    // Depth 0 writes no form.
    EXPECT_EQ(driver({image, "0", "\\a", "0", "paths"}).out, "");
}

// Every failure ends with status 1, nothing on standard output and its
// reason on standard error.
TEST_F(listing_run_on_dirs, driver_says_why_it_fails) {
    const std::string usage = "usage: lister_driver SOURCE OFFSET START DEPTH xml|csv|paths|compact [options]\n";
    const std::string absent = dir->file("absent.img");
    const std::string empty = dir->write("empty.img", "");
    const std::string folder = dir->file("a_folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string zeros = dir->write("zeros.img", std::string(65536, '\0'));
    const std::string results = dir->file("listing.txt");
    struct case_t {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<case_t> cases = {
        // The source.
        {{absent, "0", "\\", "1", "paths"},
         "prob opening volume: " + absent + " at offset 0x0: cannot be opened: No such file or directory\n"},
        {{empty, "0", "\\", "1", "paths"}, "prob opening volume: " + empty + " at offset 0x0: the source is empty\n"},
        {{folder, "0", "\\", "1", "paths"},
         "prob opening volume: " + folder + " at offset 0x0: boot sector cannot be read\n"},
        {{zeros, "0", "\\", "1", "paths"},
         "prob opening volume: " + zeros + " at offset 0x0: no NTFS boot sector at this offset\n"},
        {{image, "4096", "\\", "1", "paths"},
         "prob opening volume: " + image + " at offset 0x1000: no NTFS boot sector at this offset\n"},
        {{image, "0x10000000", "\\", "1", "csv"},
         "prob opening volume: " + image + " at offset 0x10000000: offset lies beyond the end of the source\n"},
        // The start path.
        {{image, "0", "\\no such folder", "1", "paths"}, "prob finding path: \\no such folder: not found on the volume\n"},
        {{image, "0", "\\docs\\report.txt:nosuch", "3", "paths"},
         "prob finding stream: \\docs\\report.txt:nosuch: no stream named nosuch\n"},
        {{image, "0", "\\docs\\report.txt:nosuch", "1", "xml"},
         "prob finding stream: \\docs\\report.txt:nosuch: no stream named nosuch\n"},
        // The arguments.
        {{image, "0", "\\", "1x", "paths"}, "invalid number for DEPTH: 1x\n" + usage},
        {{image, "12abc", "\\", "1", "paths"}, "invalid number for OFFSET: 12abc\n" + usage},
        {{image, "0", "\\", "1", "table"}, usage},
        {{image, "0", "\\"}, usage},
        {{image, "0", "\\", "1", "paths", "-out", results},
         "option not used by lister_driver: -out (the listing goes to standard output)\n"},
        {{image, "0", "\\", "1", "paths", "-OUTFILE", results},
         "option not used by lister_driver: -outfile (the listing goes to standard output)\n"},
        {{image, "0", "\\", "1", "paths", "-filter_sig", "zz"}, "invalid signature for -filter_sig: zz\n"},
        {{image, "0", "\\", "1", "paths", "-filter_sig", "4d5a"}, "invalid signature for -filter_sig: 4d5a\n"},
        {{image, "0", "\\", "1", "paths", "-filter_sig", "4d 5a,1x"}, "invalid signature for -filter_sig: 4d 5a,1x\n"},
        {{image, "0", "\\", "1", "paths", "-filter_sig", ","}, "invalid signature for -filter_sig: ,\n"},
        {{image, "0", "\\", "1", "paths", "-bogus"}, "unknown option: -bogus\n"},
        {{image, "0", "\\", "1", "paths", "stray"}, "unexpected argument: stray\n"},
        {{image, "0", "\\", "1", "paths", "-dateformat"}, "option -dateformat needs a value\n"},
        // An empty source, and options that would change the listing's
        // dates or window from those asked for, by their names.
        {{"", "0", "\\", "1", "paths"},
         "prob using SOURCE \"\": it names no image, device or VMware disk, aborting...\n"},
        {{"|", "0", "\\", "1", "paths"},
         "prob using SOURCE \"|\": it names no image, device or VMware disk, aborting...\n"},
        {{image, "0", "\\", "1", "xml", "-dateformat", "zzz"}, "invalid format for -dateformat: zzz\n"},
        {{image, "0", "\\", "1", "paths", "-cmd_start_time", "2020/02/30"},
         "invalid date for -cmd_start_time: 2020/02/30\n"},
        {{image, "0", "\\", "1", "paths", "-cmd_stop_time", "2020/03/04 25:61:61"},
         "invalid date for -cmd_stop_time: 2020/03/04 25:61:61\n"},
        {{image, "0", "\\", "1", "paths", "-cmd_start_time", "2020/03/05", "-cmd_stop_time", "2020/03/04"},
         "invalid time window: -cmd_stop_time 2020/03/04 lies before -cmd_start_time\n"},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        SCOPED_TRACE(what);
        const auto run = driver(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    struct stat st {};
    EXPECT_NE(::stat(results.c_str(), &st), 0) << "a refused run made " << results;
    // A signature that reads is taken.
    const auto kept = driver({image, "0", "\\docs", "1", "paths", "-filter_sig", "72 65,0"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
}

// A VMware child without its parent, or with the parent of another disk.
TEST_F(listing_run_on_dirs, driver_says_why_a_vmware_chain_fails) {
    for (const char* p : {"qemu-img", "sfdisk", "xz"})
        if (!vok_test::have_program(p)) VOK_SKIP() << p << " absent";
    const std::string script = vok_test::source_path("scripts/wrap_volume_in_mbr.sh");
    const std::string ours = dir->file("ours"), other = dir->file("other"), lone = dir->file("lone");
    ASSERT_EQ(vok_test::run_process("/bin/bash", {script, image, ours}).status, 0);
    ASSERT_EQ(vok_test::run_process("/bin/bash",
                                    {script, vok_test::source_path("tests/data/ntfs/plain.img.xz"), other})
                  .status,
              0);
    ASSERT_EQ(::mkdir(lone.c_str(), 0755), 0);
    ASSERT_EQ(vok_test::run_process("cp", {ours + "/delta.vmdk", lone + "/delta.vmdk"}).status, 0);
    struct case_t {
        std::string files, offset, err;
    };
    const std::vector<case_t> cases = {
        {lone + "/delta.vmdk", "1048576",
         "prob opening volume: " + lone +
             "/delta.vmdk at offset 0x100000: Child VMDK points to a parent VMDK that doesn't exist, aborting\n"},
        {ours + "/delta.vmdk|" + other + "/disk.vmdk", "0",
         "prob opening volume: " + ours + "/delta.vmdk|" + other + "/disk.vmdk at offset 0x0: => vmdk file: " + ours +
             "/delta.vmdk; depends on parent vmdk \"disk.vmdk\"; Child VMDK CID errors, aborting\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        const auto run = driver({c.files, c.offset, "\\", "1", "paths"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    // A sparse header whose grain of 2^40 sectors is far past the disk's
    // capacity is named as the reason, not the volume behind it.
    std::string forged = vok_test::read_file(ours + "/disk.vmdk");
    ASSERT_GT(forged.size(), 28u);
    for (int i = 0; i < 8; ++i) forged[size_t(20 + i)] = char(i == 5 ? 1 : 0);  // 2^40, little-endian
    const std::string grain = dir->write("grain.vmdk", forged);
    const auto refused = driver({grain, "0", "\\", "1", "paths"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind(grain + ": its header, grain directory or grain tables are not valid\n", 0), 0u)
        << refused.err;
    EXPECT_EQ(refused.err.find("NTFS"), std::string::npos) << refused.err;
    // The whole chain lists.
    const auto whole = driver({ours + "/delta.vmdk|" + ours + "/disk.vmdk", "0", "\\", "1", "paths"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out, "");
}

TEST_F(listing_run_on_dirs, same_listing_behind_a_partition_gap_and_as_vmdk) {
    const auto plain = driver({image, "0", "\\", "100", "csv", "-base10"});
    ASSERT_EQ(plain.status, 0);
    const std::string shifted = dir->file("disk.img");
    std::string why;
    ASSERT_TRUE(vok_test::copy_behind_lead(image, shifted, 1 << 20, 0, &why)) << why;
    const auto behind = driver({shifted, "1048576", "\\", "100", "csv", "-base10"});
    EXPECT_EQ(behind.status, 0);
    EXPECT_TRUE(behind.out == plain.out);
    if (!vok_test::have_program("qemu-img")) VOK_SKIP() << "qemu-img absent: the VMware road was not tried";
    const std::string vmdk = dir->file("dirs.vmdk");
    ASSERT_EQ(vok_test::run_process("qemu-img", {"convert", "-O", "vmdk", image, vmdk}).status, 0);
    const auto chain = driver({vmdk, "0", "\\", "100", "csv", "-base10"});
    EXPECT_EQ(chain.status, 0) << chain.err;
    EXPECT_TRUE(chain.out == plain.out);
}

TEST_F(listing_run_on_dirs, start_path_without_rows_and_wrapper_without_image) {
    // The start file filtered out: "no items", a line end, no wrapper, success.
    for (const char* form : {"paths", "xml"}) {
        const auto run = driver({image, "0", "\\docs\\report.txt", "1", form, "-filter", "*.doc"});
        EXPECT_EQ(run.status, 0) << form;
        EXPECT_EQ(run.out, "no items\n\n") << form;
    }
    // No image path: two blanks between the element and its first attribute.
    const auto volume = open_image(image);
    ASSERT_TRUE(volume);
    ostrel_opts opts;
    std::ostringstream out;
    opts.out = &out;
    opts.xml = 1;
    opts.depth = 0;
    opts.start_path = L"\\a";
    opts.start_entry = 68;
    ASSERT_TRUE(list_start_path(&opts, volume.get()));
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n<logdata  starting_path=\"\\a\" date=\"";
    EXPECT_EQ(out.str().compare(0, head.size(), head), 0)
        << out.str();
    // An unreadable start record: false, nothing written.
    std::ostringstream none;
    opts.out = &none;
    opts.start_entry = 1u << 30;
    EXPECT_FALSE(list_start_path(&opts, volume.get()));
    EXPECT_EQ(none.str(), "");
}

TEST_F(listing_run_on_dirs, index_streams_and_forms_that_write_nothing) {
    // The start path's stream names an $INDEX_ALLOCATION: its row in the CSV form.
    auto run = driver({image, "0", "\\many:$I30", "1", "csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string rows = run.out.substr(run.out.find('\n') + 1);
    EXPECT_EQ(rows.compare(0, 17, "indx,\\many:$I30,,"), 0) << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1);
    // The root's index stream is named "$I30" alone.
    run = driver({image, "0", "\\", "1", "csv", "-with_index_streams"});
    EXPECT_NE(run.out.find("\nindx,$I30,,"), std::string::npos) << run.out;
    // No listing, log2timeline and body file: nothing written, success.
    for (const char* option : {"-no_listing", "-csvl2t", "-bodyfile"}) {
        run = driver({image, "0", "\\", "5", "paths", option});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.out, "") << option;
    }
    // CSV is written even with no_listing.
    run = driver({image, "0", "\\a", "1", "csv", "-no_listing"});
    EXPECT_NE(run.out.find("dir,\\a\\,"), std::string::npos) << run.out;
}

TEST_F(listing_run_on_dirs, xml_wrapper_escapes_its_attributes) {
    // An image whose name would close the attribute or open an element.
    const std::string odd = dir->file("a&b\"c<d.img");
    ASSERT_EQ(::symlink(image.c_str(), odd.c_str()), 0);
    auto run = driver({odd, "0", "\\a", "0", "xml", "-dateformat", "yyyy-mm-dd", "-timeformat", "hh:mm:ss"});
    ::unlink(odd.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::regex head(
        "<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>\n\n<logdata  umounted_image=\"[^\"]*/a&amp;b&quot;c&lt;d\\.img\"\n"
        " starting_path=\"\\\\a\" date=\"\\d{4}-\\d\\d-\\d\\d\" time=\"\\d\\d:\\d\\d:\\d\\d\">\n</logdata>\n");
    EXPECT_TRUE(std::regex_match(run.out, head)) << run.out;

    // A whole listing reads as XML, also below a crafted start path.
    run = driver({image, "0", "\\docs", "3", "xml"});
    ASSERT_EQ(run.status, 0);
    const std::string file = dir->write("docs.xml", run.out);
    const auto read = vok_test::run_process(
        "python3", {"-c",
                    "import sys, xml.etree.ElementTree as E\n"
                    "root = E.parse(sys.argv[1]).getroot()\n"
                    "print(root.get('starting_path'), sorted(r.find('filename').text for r in root.findall('data_entry'))[:3])\n",
                    file});
    // The listed directory's own record is "."; the file with a DOS alias shows its long name.
    EXPECT_EQ(read.out, "\\docs ['.', 'LongFileName.document', 'MixedCase.TXT']\n") << read.err << run.out;
}

TEST_F(listing_run_on_dirs, filters_decide_on_the_entries_own_data) {
    // "report\n" at offset 0: the two names of the report file. A host file
    // named after an evidence path, holding those bytes, changes nothing.
    vok_test::temp_dir cwd;
    cwd.write("\\docs\\longfilename.document", std::string("report\n"));
    cwd.write("\\docs\\mixedcase.txt", std::string("report\n"));
    const auto run =
        driver({image, "0", "\\", "9", "paths", "-filter_sig", "72 65 70 6f 72 74 0a"}, cwd.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> files;
    while (std::getline(lines, line))
        // Directories and their streams are not filtered.
        if (line.back() != '\\' && line.rfind("\\??\\", 0) != 0 && line.find(':') == std::string::npos)
            files.push_back(line);
    EXPECT_EQ(files, (std::vector<std::string>{"\\docs\\report.txt", "\\Temp\\report_link.txt"})) << run.out;

    // Name filters: matching files only, every directory still listed.
    const auto named = driver({image, "0", "\\a", "9", "paths", "-filter", "*.txt"});
    EXPECT_EQ(named.out, "\\a\\\n\\a\\b\\\n\\a\\b\\c\\\n\\a\\b\\c\\d\\\n\\a\\b\\c\\d\\e\\\n\\a\\b\\c\\d\\e\\deep.txt\n");
    const auto none = driver({image, "0", "\\a", "9", "paths", "-filter", "*.doc"});
    EXPECT_EQ(none.out, "\\a\\\n\\a\\b\\\n\\a\\b\\c\\\n\\a\\b\\c\\d\\\n\\a\\b\\c\\d\\e\\\n");
    // A time window after every file's times leaves the directories alone.
    const auto late = driver({image, "0", "\\a", "9", "paths", "-cmd_start_time", "2030-01-01"});
    EXPECT_EQ(late.out, none.out) << late.err;
}

namespace {

struct callback_log {
    std::vector<std::wstring> paths;
    bool hand_back_self = false;
};

// Hands back every subdirectory row as a form does; with hand_back_self
// also the listed directory itself, as a damaged index naming its parent would.
int32_t collect_subdirs(void* context, ostrel_opts* opts, CNtfs*, std::multiset<NTFS_DIR_TYPE>& subdirs,
                        const std::wstring* dir_path, const uint64_t* dir_record) {
    auto* log = static_cast<callback_log*>(context);
    log->paths.push_back(*dir_path);
    if (opts->last_level) return 0;
    for (const NTFS_DIR_TYPE& row : opts->entries) {
        if (!row.is_directory() || (row.mft_entry == *dir_record && !log->hand_back_self)) continue;
        NTFS_DIR_TYPE copy(row);
        copy.path = *dir_path + L"\\" + row.name;
        subdirs.insert(copy);
    }
    return 0;
}

}  // namespace

TEST_F(listing_run_on_dirs, callback_descends_and_a_directory_is_listed_once) {
    for (const bool self : {false, true}) {
        ostrel_opts opts;
        callback_log log;
        log.hand_back_self = self;
        opts.image_path = uni::to_wide(image);
        opts.start_path = L"\\a";
        opts.depth = 100;
        opts.listing_callback_on = 1;
        opts.listing_callback = collect_subdirs;
        opts.listing_callback_ctx = &log;
        ASSERT_TRUE(list_source_start_path(&opts));
        EXPECT_EQ(log.paths, (std::vector<std::wstring>{L"\\a", L"\\a\\b", L"\\a\\b\\c", L"\\a\\b\\c\\d",
                                                        L"\\a\\b\\c\\d\\e"}))
            << self;
    }
    // Neither stream nor callback: false, and nothing listed.
    ostrel_opts opts;
    opts.image_path = uni::to_wide(image);
    opts.start_path = L"\\a";
    EXPECT_TRUE(list_source_start_path(&opts));
    const auto volume = open_image(image);
    ASSERT_TRUE(volume);
    EXPECT_FALSE(list_directory_recursive(&opts, volume.get(), L"\\a", 68, 3));
}

TEST_F(listing_run_on_dirs, reading_a_directory_and_its_rows) {
    const auto volume = open_image(image);
    ASSERT_TRUE(volume);
    std::multiset<NTFS_DIR_TYPE> rows;
    // The root: its own row "." and, with index streams, "$I30" alone.
    ASSERT_TRUE(read_directory(volume.get(), L"\\", 5, rows, 1, nullptr));
    bool index_row = false;
    for (const auto& row : rows) index_row |= row.mft_entry == 5 && row.type == 0x100 && row.name == L"$I30";
    EXPECT_TRUE(index_row);
    // \Program Files shows its long name, not PROGRA~1.
    size_t program_files = 0;
    for (const auto& row : rows) program_files += row.name == L"Program Files" && row.type == 0x10;
    EXPECT_EQ(program_files, 1u);
    // \listed: the directory's row, then its 60 streams named "listed:stream_nn".
    rows.clear();
    uint64_t listed = 0;
    {
        std::multiset<NTFS_DIR_TYPE> root;
        read_directory(volume.get(), L"\\", 5, root, 0, nullptr);
        for (const auto& row : root)
            if (row.name == L"listed") listed = row.mft_entry;
    }
    ASSERT_NE(listed, 0u);
    ASSERT_TRUE(read_directory(volume.get(), L"\\listed", listed, rows, 0, nullptr));
    size_t streams = 0, children = 0;
    for (const auto& row : rows) {
        if (row.mft_entry == listed && row.type == 0x1000) streams += row.name.rfind(L"listed:stream_", 0) == 0;
        children += row.mft_entry != listed;
    }
    EXPECT_EQ(streams, 60u);
    EXPECT_EQ(children, 40u);
    // Null and unknown volumes.
    EXPECT_FALSE(read_directory(nullptr, L"\\", 5, rows, 0, nullptr));
    EXPECT_FALSE(collect_dir_entries(nullptr, nullptr, 5, 5, L"\\", rows, 0, 0, nullptr));
}

TEST_F(listing_run_on_dirs, directory_tree_of_the_start_path) {
    ostrel_opts opts;
    opts.image_path = uni::to_wide(image);
    opts.start_path = L"\\a";
    opts.depth = 50;
    std::map<uint64_t, dir_filerecord> tree;
    ASSERT_TRUE(collect_source_dir_tree(tree, &opts));
    std::set<std::wstring> paths;
    for (const auto& [record, entry] : tree) paths.insert(entry.path);
    // A depth of 1 whatever the options say: \a, then two levels below it.
    EXPECT_EQ(paths, (std::set<std::wstring>{L"[root]\\a\\", L"[root]\\a\\b\\", L"[root]\\a\\b\\c\\"}));
    opts.start_path = L"\\docs\\report.txt";
    EXPECT_FALSE(collect_source_dir_tree(tree, &opts));
    opts.start_path = L"\\no such";
    EXPECT_FALSE(collect_source_dir_tree(tree, &opts));
}

TEST_F(listing_run_on_dirs, full_depth_equals_sleuthkit) {
    for (const char* tool : {"fls", "istat", "fsstat"})
        if (!vok_test::comparison_tool(tool)) return;
    const std::string before = vok_test::read_file(image);
    const auto run = vok_test::run_process(
        "python3", {vok_test::source_path("tests/lister/check_full_listing.py"), VOK_LISTER_DRIVER, image, "istat"}, "",
            "", {"VOK_READER_CACHE=" + vok_test::reader_cache_dir()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.compare(0, 3, "ok "), 0) << run.out;
    EXPECT_TRUE(vok_test::read_file(image) == before) << "the image changed";
}

TEST(listing_run_fixtures, windows_volumes_at_full_depth_equal_fls) {
    for (const char* stem : {"windows_volume", "vsstest"}) {
        VOK_NEED_RAW_IMAGE(raw, stem);
        for (const char* tool : {"fls", "istat", "fsstat"})
            if (!vok_test::comparison_tool(tool)) return;
        const auto run = vok_test::run_process(
            "python3", {vok_test::source_path("tests/lister/check_full_listing.py"), VOK_LISTER_DRIVER, raw, "istat"}, "",
            "", {"VOK_READER_CACHE=" + vok_test::reader_cache_dir()});
        EXPECT_EQ(run.status, 0) << stem << "\n" << run.out << run.err;
        EXPECT_EQ(run.out.compare(0, 3, "ok "), 0) << stem << "\n" << run.out;
    }
}
