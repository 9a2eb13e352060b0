// What walker_driver writes besides its report: the results and diagnostics
// files never land on an input, a failed run leaves old results as they
// were, and the copies of "-action_copy_files" stay inside their folder,
// whatever links are planted in it, with every copy that fails said.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "walker/walker_volumes.h"

namespace {

using vok_test::process_result;
using vok_test::run_process;

process_result walk(const std::vector<std::string>& args)
{
    return run_process(VOK_WALKER_DRIVER, args, "", "", {"TZ=UTC"});
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from))
        lines.push_back(text.substr(from, at - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

std::string md5_of(const std::string& path)
{
    const auto r = run_process("md5sum", {path});
    return r.out.substr(0, 32);
}

// The acceptance volume unpacked into dir, or "" with why.
std::string acceptance_image(const vok_test::temp_dir& dir, std::string& why)
{
    if (!vok_test::have_program("md5sum")) {
        why = "md5sum is not installed";
        return "";
    }
    return walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
}

// The names below `folder`, folders with '/' last, each file with its bytes.
std::string tree_text(const std::string& folder, const std::string& below = "")
{
    std::string text;
    for (const auto& name : names_in(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            text += below + name + "/\n" + tree_text(path, below + name + "/");
        else
            text += below + name + "=" + vok_test::read_file(path) + "\n";
    }
    return text;
}

// Every line but the last says one failed copy for `reason`; the last gives
// their count out of `tried` (0: any).
void expect_failed_copies(const std::string& err, const std::string& copies, const std::string& reason,
                          unsigned long tried = 0)
{
    const std::vector<std::string> lines = lines_of(err);
    ASSERT_GE(lines.size(), 2u) << err;
    static const std::regex copy_line("^prob copying .* of record [0-9]+ into (.*): (.*)$");
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, copy_line)) << lines[i];
        EXPECT_EQ(m[1].str(), copies);
        EXPECT_EQ(m[2].str(), reason);
    }
    const std::string count = std::to_string(lines.size() - 1);
    if (tried != 0)
        EXPECT_EQ(lines.back(), "prob copying files: " + count + " of " + std::to_string(tried) + " streams not copied");
    else
        EXPECT_EQ(lines.back().rfind("prob copying files: " + count + " of ", 0), 0u) << lines.back();
}

}  // namespace

// A results ("-out") or diagnostics ("-diags") file that is one of the
// inputs, by its own name or another (a symbolic or a hard link), is refused
// before anything is opened for writing: the input keeps its bytes.
TEST(WalkerOutputs, AnInputIsNeverTheResultsOrDiagnosticsFile)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string volume = acceptance_image(dir, why);
    if (volume.empty()) VOK_SKIP() << why;
    // The image is read while the options are parsed: it must be a volume.
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
    const std::string image = dir.file("in/image.dd");
    ASSERT_EQ(::rename(volume.c_str(), image.c_str()), 0);
    const std::string image_md5 = md5_of(image);
    const std::string mft = dir.write("in/mft.bin", std::string(4096, 'm'));
    const std::string child = dir.write("in/child.vmdk", std::string(512, 'c'));
    const std::string base = dir.write("in/base.vmdk", std::string(512, 'b'));
    const std::string soft = dir.file("in/soft.dd");
    const std::string hard = dir.file("in/hard.dd");
    ASSERT_EQ(::symlink(image.c_str(), soft.c_str()), 0);
    ASSERT_EQ(::link(image.c_str(), hard.c_str()), 0);
    struct guard_case {
        std::vector<std::string> args;
        std::string message;
    };
    const auto results = [](const std::string& path) {
        return "prob writing results file: " + path + " is an input of this run\n";
    };
    const auto diagnostics = [](const std::string& path) {
        return "prob writing diagnostics file: " + path + " is an input of this run\n";
    };
    const std::vector<guard_case> cases = {
        {{"-image", image, "-out", image}, results(image)},
        {{"-image", image, "-out", soft}, results(soft)},
        {{"-image", soft, "-out", hard}, results(hard)},
        {{"-mftfile", mft, "-out", mft}, results(mft)},
        {{"-vmdk", child, "-out", child}, results(child)},
        {{"-vmdk", child + "|" + base, "-out", base}, results(base)},
        {{"-image", image, "-diags", image}, diagnostics(image)},
        {{"-image", image, "-diags", hard, "-l2"}, diagnostics(hard)},
        {{"-image", image, "-out", hard, "-diags", soft}, results(hard) + diagnostics(soft)},
    };
    const std::vector<std::string> before = names_in(dir.file("in"));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args[1] + " " + k.args[2] + " " + k.args[3]);
        std::vector<std::string> args = k.args;
        args.push_back("-quiet");
        const auto r = walk(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // A VMware disk that does not load is said by the parser first.
        if (k.args[0] == "-vmdk")
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), k.message.size())), k.message) << r.err;
        else
            EXPECT_EQ(r.err, k.message);
        EXPECT_EQ(md5_of(image), image_md5);
        EXPECT_EQ(vok_test::read_file(mft), std::string(4096, 'm'));
        EXPECT_EQ(vok_test::read_file(child), std::string(512, 'c'));
        EXPECT_EQ(vok_test::read_file(base), std::string(512, 'b'));
        EXPECT_EQ(names_in(dir.file("in")), before);
    }
}

// Results are written under a new name and take the old file's place only
// when the scan ran to its end; the diagnostics log is written as before.
TEST(WalkerOutputs, OldResultsStayUntilARunEnds)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = acceptance_image(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string out = dir.write("out/results.txt", std::string("old results"));
    const std::string not_ntfs = dir.write("not_ntfs.dd", std::string(65536, '\0'));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-image", not_ntfs, "-out", out},
             {"-image", dir.file("missing.dd"), "-out", out},
             {"-mftfile", not_ntfs, "-out", out}}) {
        SCOPED_TRACE(args[1]);
        const auto r = walk(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err, "");
        EXPECT_EQ(vok_test::read_file(out), "old results");
        EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"results.txt"});
    }
    const std::string log = dir.file("out/diags.txt");
    const auto whole = walk({"-image", image, "-filepath_only", "-quiet"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto r = walk({"-image", image, "-filepath_only", "-quiet", "-out", out, "-diags", log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vok_test::read_file(out), whole.out);
    EXPECT_EQ(vok_test::read_file(log).rfind("->", 0), 0u);
    EXPECT_EQ(names_in(dir.file("out")), (std::vector<std::string>{"diags.txt", "results.txt"}));
}

// Links planted in the copy folder: a folder link to a watched folder
// outside, a link to the source at the old temporary name. Nothing outside
// changes, the source hashes the same, and every copy the links stop is said.
TEST(WalkerOutputs, LinksPlantedInTheCopyFolder)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = acceptance_image(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string source_md5 = md5_of(image);
    const std::string watched = dir.file("watched");
    ASSERT_EQ(::mkdir(watched.c_str(), 0755), 0);
    dir.write("watched/keep.txt", "kept");
    const std::string copies = dir.file("copies");
    ASSERT_EQ(::mkdir(copies.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(watched.c_str(), (copies + "/valid").c_str()), 0);
    ASSERT_EQ(::symlink(image.c_str(), (copies + "/__temp__.bin").c_str()), 0);

    const auto r = walk({"-image", image, "-action_copy_files", copies, "-all", "-quiet"});
    EXPECT_EQ(r.status, 1);
    expect_failed_copies(r.err, copies, "Too many levels of symbolic links");
    EXPECT_EQ(md5_of(image), source_md5);
    EXPECT_EQ(names_in(watched), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(vok_test::read_file(watched + "/keep.txt"), "kept");
    // The records not in use were copied: only their folder was real.
    EXPECT_EQ(names_in(copies), (std::vector<std::string>{"__temp__.bin", "deleted-mft", "valid"}));
    EXPECT_FALSE(names_in(copies + "/deleted-mft/catchall").empty());
}

// A copy folder that takes no file, and a disk that fills: each failed copy
// and their count are said, and the run ends with status 1.
TEST(WalkerOutputs, CopiesThatFailAreSaid)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = acceptance_image(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string source_md5 = md5_of(image);

    const std::string blocked = dir.file("blocked");
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
    dir.write("blocked/valid", "a file where a folder goes");
    dir.write("blocked/deleted-mft", "a file where a folder goes");
    const auto r = walk({"-image", image, "-action_copy_files", blocked, "-quiet"});
    EXPECT_EQ(r.status, 1);
    // Nothing was copied: the count is of every stream tried.
    const size_t failed = lines_of(r.err).size() - 1;
    expect_failed_copies(r.err, blocked, "Not a directory", failed);
    EXPECT_EQ(names_in(blocked), (std::vector<std::string>{"deleted-mft", "valid"}));

    // Files may grow to 32 KiB: the larger streams find the disk full.
    const std::string full = dir.file("full");
    const auto f = run_process("/bin/sh",
                               {"-c", "trap '' XFSZ; ulimit -f 64 && exec \"$0\" \"$@\"", VOK_WALKER_DRIVER, "-image",
                                image, "-action_copy_files", full, "-quiet"},
                               "", "", {"TZ=UTC"});
    EXPECT_EQ(f.status, 1);
    expect_failed_copies(f.err, full, "File too large");
    EXPECT_EQ(md5_of(image), source_md5);
}

// In copy mode the unnamed data cell shows the unnamed stream's own digests,
// as it does without copying, not those of the last stream copied.
TEST(WalkerOutputs, EachStreamKeepsItsDigestWhenCopying)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = acceptance_image(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    // The manifest's digests of the unnamed streams of zone.txt (which has a
    // Zone.Identifier) and multi.txt (streams alpha and beta).
    const std::vector<std::pair<std::string, std::string>> files = {
        {"zone.txt", "7eaa4fe23474089c4d4ad716fc0a20a9"}, {"multi.txt", "38f8e25eda6538d80f4e5fd030aaa5be"}};
    static const std::regex unnamed_cell(R"(\[unnamed data : [^\]]*\])");
    const auto cells_of = [&](const std::string& out) {
        std::vector<std::string> cells;
        for (const auto& [name, md5] : files) {
            std::string cell;
            for (const auto& line : lines_of(out)) {
                std::smatch m;
                if (line.find(name) != std::string::npos && std::regex_search(line, m, unnamed_cell))
                    cell = m[0];
            }
            EXPECT_NE(cell.find("md5_hash: " + md5), std::string::npos) << name << ": " << cell;
            cells.push_back(cell);
        }
        return cells;
    };
    for (const std::vector<std::string>& digests :
         {std::vector<std::string>{"-md5"}, std::vector<std::string>{"-md5", "-sha1", "-sha256"}}) {
        std::vector<std::string> plain_args = {"-image", image, "-csvperpath", "-quiet"};
        plain_args.insert(plain_args.end(), digests.begin(), digests.end());
        const auto plain = walk(plain_args);
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::vector<std::string> expected = cells_of(plain.out);
        for (const char* streams : {"-all", "-named_data", "-normal_data"}) {
            SCOPED_TRACE(std::string(streams) + " " + std::to_string(digests.size()) + " digests");
            const std::string copies = dir.file(std::string("copies") + streams + std::to_string(digests.size()));
            std::vector<std::string> args = {"-image", image, "-action_copy_files", copies, streams, "-quiet"};
            args.insert(args.end(), digests.begin(), digests.end());
            const auto copied = walk(args);
            ASSERT_EQ(copied.status, 0) << copied.err;
            EXPECT_EQ(cells_of(copied.out), expected);
        }
    }
}

// The copy folder however it is spelled, and files found under a copy's
// name. A link at the folder's own name is followed, as any link on the
// way, and the folder it leads to judged once (here a folder of the
// examiner's disk, which takes the copies) on every spelling of it;
// missing folders are made; a file under the copy's name is taken as the
// copy only when it is the copy: its bytes, under that one name.
TEST(WalkerOutputs, CopyFolderSpellingsAndFilesUnderACopysName)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = acceptance_image(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string source_md5 = md5_of(image);
    // Record 96 is zone.txt, in use, whose unnamed stream is the one copied.
    const auto copy_into = [&](const std::string& folder) {
        return walk({"-image", image, "-action_copy_files", folder, "-mftstart", "96", "-mftrange", "1", "-quiet"});
    };
    const std::string reference = dir.file("reference");
    ASSERT_EQ(copy_into(reference).status, 0);
    const std::vector<std::string> made = names_in(reference + "/valid/catchall");
    ASSERT_EQ(made.size(), 1u);
    const std::string name = made[0];
    ASSERT_EQ(name, "2024_04_06_07_08_10_7eaa4fe23474089c4d4ad716fc0a20a9_zone.txt.bin");
    const std::string bytes = vok_test::read_file(reference + "/valid/catchall/" + name);
    ASSERT_EQ(bytes.size(), 16u);
    std::string other = bytes;
    other[0] = char(other[0] ^ 0x20);  // the same size, other bytes

    const std::string taken = "another file has its name: " + name;
    struct copy_case {
        const char* what;
        std::string given;   // the folder as given, below the scratch folder
        std::string folder;  // the folder said and written into
        std::function<void(const vok_test::temp_dir& scratch)> plant;
        std::string reason;  // "": the copy is made
    };
    const auto link_to_outside = [](const vok_test::temp_dir& s) {
        ASSERT_EQ(::mkdir(s.file("outside").c_str(), 0755), 0);
        ASSERT_EQ(::symlink(s.file("outside").c_str(), s.file("copies").c_str()), 0);
    };
    const auto in_place = [name](const vok_test::temp_dir& s, const std::string& content) {
        s.write("copies/valid/catchall/" + name, content);
    };
    const auto catchall_folder = [](const vok_test::temp_dir& s) {
        for (const char* folder : {"copies", "copies/valid", "copies/valid/catchall"})
            ASSERT_EQ(::mkdir(s.file(folder).c_str(), 0755), 0);
    };
    const auto hard_link_outside = [&](const vok_test::temp_dir& s, const std::string& content) {
        s.write("outside/held.txt", content);
        catchall_folder(s);
        ASSERT_EQ(::link(s.file("outside/held.txt").c_str(), s.file("copies/valid/catchall/" + name).c_str()), 0);
    };
    const std::vector<copy_case> cases = {
        {"a link", "copies", "outside", link_to_outside, ""},
        {"a link and a slash", "copies/", "outside", link_to_outside, ""},
        {"a link and a dot", "copies/.", "outside", link_to_outside, ""},
        {"a link and two slashes", "copies//", "outside", link_to_outside, ""},
        {"missing folders and a slash", "new/deeper/./copies//", "new/deeper/copies", [](const vok_test::temp_dir&) {},
         ""},
        {"the same size, other bytes", "copies", "copies",
         [&](const vok_test::temp_dir& s) { in_place(s, other); }, taken},
        {"a copy made before", "copies/", "copies", [&](const vok_test::temp_dir& s) { in_place(s, bytes); }, ""},
        {"a hard link to a file outside, other bytes", "copies", "copies",
         [&](const vok_test::temp_dir& s) { hard_link_outside(s, other); }, taken},
        {"a hard link to a file outside, the same bytes", "copies", "copies",
         [&](const vok_test::temp_dir& s) { hard_link_outside(s, bytes); }, taken},
        {"a FIFO", "copies", "copies",
         [&](const vok_test::temp_dir& s) {
             catchall_folder(s);
             ASSERT_EQ(::mkfifo(s.file("copies/valid/catchall/" + name).c_str(), 0644), 0);
         },
         taken},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        vok_test::temp_dir scratch;
        k.plant(scratch);
        const std::string outside_before = tree_text(scratch.file("outside"));
        const std::string folder = scratch.file(k.folder);
        const auto r = copy_into(scratch.file(k.given));
        const std::string copy = folder + "/valid/catchall/" + name;
        if (k.reason.empty()) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(vok_test::read_file(copy), bytes);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "prob copying unnamed data of record 96 into " + folder + ": " + k.reason +
                                 "\nprob copying files: 1 of 1 streams not copied\n");
        }
        // Nothing was written outside unless a link led there; a file found
        // under the name kept its bytes.
        if (k.folder != "outside") {
            EXPECT_EQ(tree_text(scratch.file("outside")), outside_before);
        }
        if (k.reason == taken && std::string(k.what) != "a FIFO") {
            EXPECT_EQ(vok_test::read_file(copy), std::string(k.what).find("other") != std::string::npos ? other : bytes);
        }
        // No temporary file is left in the folder.
        for (const auto& left : names_in(folder)) EXPECT_EQ(left.find("__temp__"), std::string::npos) << left;
    }
    EXPECT_EQ(md5_of(image), source_md5);
}

// A copy folder reached through a link above it (a case folder linked on the
// examiner's disk) is the folder the link leads to: the copies are made there.
TEST(WalkerOutputs, ACopyFolderBelowALinkIsWhereTheLinkLeads)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = acceptance_image(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    ASSERT_EQ(::mkdir(dir.file("outside").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("linked").c_str()), 0);
    const auto r = walk({"-image", image, "-action_copy_files", dir.file("linked/copies/"), "-mftstart", "96", "-mftrange",
                         "1", "-quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names_in(dir.file("outside/copies/valid/catchall")),
              std::vector<std::string>{"2024_04_06_07_08_10_7eaa4fe23474089c4d4ad716fc0a20a9_zone.txt.bin"});
}
