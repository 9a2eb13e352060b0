// The copy commands by record number on script-made volumes: every stream
// to a file, a stream and a digest-named export gives what was written and
// icat's bytes; the inspect report; WofCompressedData; failures.
#include "ntfs/tools/copy_precise.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/stream_images.h"
#include "ntfs/tools/attribute_export.h"
#include "ntfs/tools/copy_params.h"
#include "ntfs/tools/tools_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace {

using stream_images::manifest;
using stream_images::manifest_row;

// Widens byte by byte without decoding, so it suits ASCII names only: a two-byte UTF-8 character
// would become two wide characters.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// "\plain\x.bin:stream" from "plain/x.bin:stream".
std::wstring inner(const std::string& path) {
    // The leading backslash is added here, so callers pass paths without one. Only slashes are
    // changed, and a ":stream" suffix goes through untouched.
    std::string p = "\\" + path;
    for (auto& c : p)
        if (c == '/') c = '\\';
    return wide(p);
}

// Looks up the attribute id of the named stream first, because icat addresses a stream as
// record-type-id: id 3 in record 66 becomes "66-128-3". An unopened volume, a missing stream or a
// failing icat gives "", which cannot equal a real MD5, so the comparison in the caller fails
// instead of passing unnoticed.
std::string icat_md5(const std::string& image, uint64_t record, const std::string& stream) {
    CNtfs v(image, false, false, ntfs_source_path);
    std::vector<_test_attribute_stats> items;
    if (!v.is_valid() || !collect_attributes(v, record, items, false)) return "";
    for (const auto& a : items)
        if (a.head.key.type == 0x80 && a.attribute_name == stream) {
            // The 128 is the 0x80 tested above, written in decimal as icat expects.
            const std::string address = std::to_string(record) + "-128-" + std::to_string(a.head.key.id);
            const auto r = vok_test::run_reader_cached("icat", {image, address}, image);
            return r.status == 0 ? tools_images::md5_of(r.out) : "";
        }
    return "";
}

}  // namespace

// One parameter object serves three copies of each row. The setters clear it first, so the record
// number and the report options have to be assigned after each setter call, not before.
TEST(CopyPrecise, EveryStreamByRecordToFileStreamAndExport) {
    VOK_NEED_STREAM_VOLUME(image);
    vok_test::temp_dir dir;
    const bool have_icat = vok_test::comparison_tool("icat");
    cmd_params options(0, false);
    int n = 0;
    for (const auto& row : manifest()) {
        SCOPED_TRACE(row.path);
        // To a file.
        ntfs_copy_precise_params p;
        // The counter also numbers the export directories below, so a row uses two values: f0 and
        // e1, then f2 and e3. No two rows share an output.
        const std::string out = dir.file("f" + std::to_string(n++));
        p.set_file_on_image(inner(row.path).c_str(), wide(out).c_str(), wide(image).c_str(), 0);
        p.record_number = row.record;
        ASSERT_TRUE(ntfs_copy_precise(&p, &options));
        const std::string bytes = vok_test::read_file(out);
        EXPECT_EQ(tools_images::md5_of(bytes), row.md5);
        // icat is optional. Without it the manifest's MD5 decides alone; with it the manifest is
        // confirmed by an independent reader too.
        if (have_icat) {
            EXPECT_EQ(icat_md5(image, row.record, row.stream), row.md5);
        }
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        // The mask drops the file type bits that stat returns together with the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0644u);

        // To the caller's stream.
        std::ostringstream os;
        p.set_stream_on_image(inner(row.path).c_str(), &os, wide(image).c_str(), 0);
        p.record_number = row.record;
        ASSERT_TRUE(ntfs_copy_precise(&p, &options));
        // The file's bytes have already passed the MD5 check, so equality with them is enough.
        EXPECT_EQ(os.str(), bytes);

        // Exported under its digest, with the report moved beside it.
        const std::string sub = dir.file("e" + std::to_string(n++));
        // A fresh directory for each row lets the listing below show exactly what this one export
        // left behind.
        std::filesystem::create_directory(sub);
        p.set_file_on_image(inner(row.path).c_str(), wide(sub + "/x.bin").c_str(), wide(image).c_str(), 0);
        p.record_number = row.record;
        // With this set, neither requested name survives. The data ends up under a name made of
        // time, "x.bin" and MD5, and report.txt under that name plus "_meta.txt", which is why
        // exactly two files are expected.
        p.write_meta = 1;
        p.report_path = wide(sub + "/report.txt");
        // Starts null so that the call opens the volume and hands it back. The caller then owns it
        // and deletes it at the end of the iteration.
        CNtfs* volume = nullptr;
        ASSERT_TRUE(ntfs_copy_precise_with_volume(&volume, &p, &options));
        ASSERT_NE(volume, nullptr);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sub)) names.push_back(e.path().filename().string());
        // Directory order is unspecified. After sorting, the data file comes first, because its
        // name is a prefix of the report's name.
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 2u);
        // The first 16 characters are the time stamp, checked separately below, so the comparison
        // starts right after them.
        EXPECT_EQ(names[0].substr(16), "_x.bin_" + row.md5);
        EXPECT_EQ(names[1], names[0] + "_meta.txt");
        // Sixteen hex digits and the terminator. The zero padding keeps the width fixed, so a
        // small time value still fills all 16 places.
        char stamp[17];
        snprintf(stamp, sizeof stamp, "%016llx", (unsigned long long)options.log_rec.mtime);
        EXPECT_NE(options.log_rec.mtime, 0u);
        EXPECT_EQ(names[0].substr(0, 16), stamp);  // the $STANDARD_INFORMATION modification time
        EXPECT_EQ(vok_test::read_file(sub + "/" + names[0]), bytes);
        const std::string report = vok_test::read_file(sub + "/" + names[1]);
        // The report opens with the inner path, which begins with a backslash.
        EXPECT_EQ(report.substr(0, 1), "\\");
        // The two values agree with each other: 8 sectors of 512 bytes are 4096, or 0x1000. The
        // text stops before the LCN because that differs from record to record;
        // ReportPlacesTheRecord checks it.
        EXPECT_NE(report.find("\n\nMisc stats:\n  cluster size:         0x00001000\n  sectors/cluster:      0x00000008\n"
                              "  MFT entry LCN:offset: 0x"),
                  std::string::npos);
        EXPECT_NE(report.find("File Record: \n"), std::string::npos);
        // The copy reports back through the caller's options, so log_rec describes the latest copy
        // and must be read before the next one.
        EXPECT_EQ(options.log_rec.inode, row.record);
        EXPECT_EQ(options.log_rec.time_type, 1u);
        delete volume;
    }
}

TEST(CopyPrecise, EveryStreamByPathMatchesIcat) {
    VOK_NEED_STREAM_VOLUME(image);
    vok_test::temp_dir dir;
    cmd_params options(0, false);
    // Null only for the first row. That call opens the volume, later rows reuse it, and it is
    // deleted once after the loop.
    CNtfs* held = nullptr;
    int n = 0;
    for (const auto& row : manifest()) {
        SCOPED_TRACE(row.path);
        ntfs_copy_precise_params p;
        const std::string out = dir.file("p" + std::to_string(n++));
        p.set_file_on_image(inner(row.path).c_str(), wide(out).c_str(), wide(image).c_str(), 0);
        p.record_number = 3;  // not read: the path is resolved
        ASSERT_TRUE(ntfs_copy_precise_by_path(&p, &options));
        EXPECT_EQ(tools_images::md5_of(vok_test::read_file(out)), row.md5);
        // Resolved on a volume held across calls, the stream name in another case.
        std::string lower = row.path;
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char can hold.
        for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::ostringstream os;
        // No record number is assigned after this setter, so the copy has to find the record from
        // the lower-case path.
        p.set_stream_on_image(inner(lower).c_str(), &os, wide(image).c_str(), 0);
        ASSERT_TRUE(ntfs_copy_precise_with_volume(&held, &p, &options));
        EXPECT_EQ(tools_images::md5_of(os.str()), row.md5);
    }
    delete held;
    ntfs_copy_precise_params p;
    p.set_file_on_image(L"\\plain\\missing.bin", wide(dir.file("never")).c_str(), wide(image).c_str(), 0);
    // Neither command can find a record here: the path does not resolve and no number was given.
    // Both must fail without creating the output file.
    EXPECT_FALSE(ntfs_copy_precise_by_path(&p, &options));
    EXPECT_FALSE(ntfs_copy_precise(&p, &options));
    EXPECT_FALSE(std::filesystem::exists(dir.file("never")));
}

TEST(CopyPrecise, ReportPlacesTheRecord) {
    VOK_NEED_STREAM_VOLUME(image);
    vok_test::temp_dir dir;
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    uint64_t lcn = 0;
    uint32_t within = 0;
    // The expected position comes from the volume itself, so the test does not depend on where the
    // image's MFT lies. The offset is needed as well as the LCN because a cluster can hold several
    // records: four of 1024 bytes fit in one of 4096.
    ASSERT_TRUE(v.get_lcn_for_inode(66, &lcn, &within));
    ntfs_copy_precise_params p;
    p.set_file_on_image(L"\\plain\\resident.txt", wide(dir.file("d")).c_str(), wide(image).c_str(), 0);
    p.record_number = 66;
    p.report_path = wide(dir.file("r.txt"));
    cmd_params options(0, false);
    ASSERT_TRUE(ntfs_copy_precise(&p, &options));
    char line[160];
    // Each number appears twice, in padded hex and in plain decimal. The partition starts at 0
    // because the image is a bare volume opened at offset 0.
    snprintf(line, sizeof line,
             "  MFT entry LCN:offset: 0x%08llx:0x%04x [%llu:%u]\n"
             "  start of partition:   0x000000000000 bytes [0x0 sectors]\n\n",
             (unsigned long long)lcn, within, (unsigned long long)lcn, within);
    const std::string report = vok_test::read_file(dir.file("r.txt"));
    // 35 characters: 19 for the path, 2 line feeds, 12 for the "Misc stats:" line with its end,
    // and the 2 spaces of indent.
    EXPECT_EQ(report.substr(0, 35), "\\plain\\resident.txt\n\nMisc stats:\n  ");
    EXPECT_NE(report.find(line), std::string::npos) << report;
    // 0x1e is 30, the length of "resident data of a small file\n", the content that
    // VmwareDiskSource expects from the same record.
    EXPECT_NE(report.find("Data Attrib: (unnamed)\n  valid size:  0x001e [30]\n"), std::string::npos);
    EXPECT_NE(report.find("Standard Info Attrib: ("), std::string::npos);
}

// Which stream is copied depends on the entry point. Given only a file name, the call with a
// volume takes WofCompressedData when the file has it, while the command that opens its own volume
// takes the unnamed data.
TEST(CopyPrecise, WofCompressedDataAndStreamChoice) {
    VOK_NEED_OBJID_VOLUME(image);
    vok_test::temp_dir dir;
    if (!vok_test::have_program("ifind")) VOK_SKIP() << "ifind is not installed";
    // Record numbers are asked of ifind rather than written into the test. The newline after the
    // number does no harm, since std::stoull stops at the first non-digit.
    const uint64_t wof = std::stoull(tools_images::output_of("ifind", {"-n", "/wof.bin", image}));
    const uint64_t wofl = std::stoull(tools_images::output_of("ifind", {"-n", "/wofl.bin", image}));
    // The unnamed data of both files: the byte values 0 to 255 repeated 32 times, 8192 bytes in
    // all.
    const std::string unnamed = [] {
        std::string s;
        for (int i = 0; i < 32; ++i)
            for (int b = 0; b < 256; ++b) s.push_back(char(b));
        return s;
    }();
    cmd_params options(0, false);
    CNtfs* volume = nullptr;
    std::ostringstream held;
    ntfs_copy_precise_params p;
    p.set_stream_on_image(L"\\wof.bin", &held, wide(image).c_str(), 0);
    p.record_number = wof;
    ASSERT_TRUE(ntfs_copy_precise_with_volume(&volume, &p, &options));
    // 12288 bytes of 'W' and the 3 of "end" make the 12291 expected in wof_size below.
    EXPECT_EQ(held.str(), std::string(12288, 'W') + "end");
    EXPECT_EQ(p.wof_compressed, 1);
    EXPECT_EQ(p.wof_size, 12291u);
    EXPECT_NE(p.wof_offset, 0u);
    EXPECT_NE(p.data_offset, 0u);
    // Both offsets are filled in and must differ, since the unnamed data and the overlay stream
    // are separate attributes.
    EXPECT_NE(p.data_offset, p.wof_offset);
    // The logged size is that of the unnamed data, 8192, although 12291 bytes of the other stream
    // were copied.
    EXPECT_EQ(options.log_rec.size, 8192u);

    // The same volume again; a lower-case name is not the overlay stream.
    std::ostringstream lower;
    // This setter names no image, so the copy depends on the volume still held from the previous
    // call.
    p.set_stream(L"\\wofl.bin", &lower);
    p.record_number = wofl;
    ASSERT_TRUE(ntfs_copy_precise_with_volume(&volume, &p, &options));
    EXPECT_EQ(lower.str(), unnamed);
    EXPECT_EQ(p.wof_compressed, 0);
    // A named stream matches without regard to case.
    std::ostringstream named;
    // An explicit stream name is compared without case, unlike the automatic choice above, so the
    // same file now gives its overlay stream.
    p.set_stream(L"\\wofl.bin:WOFCompressedData", &named);
    p.record_number = wofl;
    ASSERT_TRUE(ntfs_copy_precise_with_volume(&volume, &p, &options));
    EXPECT_EQ(named.str(), std::string(12288, 'w') + "end");
    delete volume;

    // The command opening its own volume copies the unnamed data.
    std::ostringstream own;
    p.set_stream_on_image(L"\\wof.bin", &own, wide(image).c_str(), 0);
    p.record_number = wof;
    ASSERT_TRUE(ntfs_copy_precise(&p, &options));
    EXPECT_EQ(own.str(), unnamed);
    EXPECT_EQ(p.wof_compressed, 0);

    // A directory's $I30 allocation.
    std::ostringstream index;
    p.set_stream_on_image(L"\\ids:$I30", &index, wide(image).c_str(), 0);
    // A directory can be copied once a stream is named; FailuresAndNothingToCopy shows that the
    // bare directory is refused.
    p.record_number = std::stoull(tools_images::output_of("ifind", {"-n", "/ids", image}));
    ASSERT_TRUE(ntfs_copy_precise(&p, &options));
    // An ASSERT, so that the signature check below does not run on output shorter than one
    // 4096-byte block.
    ASSERT_GE(index.str().size(), 4096u);
    EXPECT_EQ(index.str().substr(0, 4), "INDX");
}

TEST(CopyPrecise, FailuresAndNothingToCopy) {
    VOK_NEED_STREAM_VOLUME(image);
    vok_test::temp_dir dir;
    cmd_params options(0, false);
    struct row {
        const wchar_t* inner;
        uint64_t record;
        const char* why;
    };
    // Record 66 is \plain\resident.txt and 64 the directory \plain, so the first two cases fail on
    // the choice of stream and not on reading the record.
    const row rows[] = {
        {L"\\plain\\resident.txt:nosuch", 66, "no stream of that name"},
        {L"\\plain", 64, "a directory without a stream name"},
        {L"\\x", 5000000, "a record that cannot be read"},
    };
    for (const auto& r : rows) {
        ntfs_copy_precise_params p;
        p.set_file_on_image(r.inner, wide(dir.file("never")).c_str(), wide(image).c_str(), 0);
        p.record_number = r.record;
        EXPECT_FALSE(ntfs_copy_precise(&p, &options)) << r.why;
        // A failing copy may still have opened the volume, so it is deleted in either case;
        // deleting a null pointer does nothing.
        CNtfs* volume = nullptr;
        EXPECT_FALSE(ntfs_copy_precise_with_volume(&volume, &p, &options)) << r.why;
        delete volume;
        // No empty or partial output may be left behind, whichever entry point was used.
        EXPECT_FALSE(std::filesystem::exists(dir.file("never"))) << r.why;
    }
    ntfs_copy_precise_params p;
    p.set_file_on_image(L"\\x", wide(dir.file("never")).c_str(), wide(dir.file("missing.img")).c_str(), 0);
    p.record_number = 66;
    EXPECT_FALSE(ntfs_copy_precise(&p, &options));
    std::ostringstream bad;
    // A stream already in the bad state accepts no bytes, so the copy must report failure even
    // though the source record is readable.
    bad.setstate(std::ios::badbit);
    p.set_stream_on_image(L"\\x", &bad, wide(image).c_str(), 0);
    p.record_number = 66;
    EXPECT_FALSE(ntfs_copy_precise(&p, &options));
    // The output is the evidence itself: refused, the image unchanged.
    const std::string before = vok_test::read_file(image);
    // Source and output are the same file. Opening it for writing could truncate the volume, so
    // the refusal has to come before that, and the whole image is compared to prove it.
    p.set_file_on_image(L"\\plain\\resident.txt", wide(image).c_str(), wide(image).c_str(), 0);
    p.record_number = 66;
    EXPECT_FALSE(ntfs_copy_precise(&p, &options));
    EXPECT_EQ(vok_test::read_file(image), before);
}

TEST(CopyParams, SettersClearFirst) {
    ntfs_copy_precise_params p;
    std::ostringstream os;
    // Fills the drive and the output path so that the next setter has something to clear.
    p.set_file_on_drive(L"\\a", L"out", 3, 512);
    p.set_stdout(L"\\b");
    EXPECT_EQ(p.source_drive, -1);
    EXPECT_TRUE(p.output_path.empty());
    // All bits set means that no record number was given; 0 could not serve, as it is a valid
    // record number.
    EXPECT_EQ(p.record_number, ~0ull);
    EXPECT_EQ(p.inner_path, L"\\b");
    EXPECT_EQ(p.to_stdout, 1);
    // Adding the flags checks several at once: the sum is 0 only when none of them is set.
    EXPECT_EQ(p.to_file + p.to_stream + p.write_meta, 0);
    p.set_stream_on_drive(L"\\c", &os, 2, 1024);
    EXPECT_EQ(p.source_drive, 2);
    EXPECT_EQ(p.volume_offset, 1024u);
    EXPECT_EQ(p.out_stream, &os);
    EXPECT_EQ(p.to_stream, 1);
    EXPECT_EQ(p.to_stdout, 0);
    ntfs_copy_precise_params q;
    // assign fills in paths only. It selects no destination and no option, so the six flags
    // checked below stay 0.
    q.assign(L"\\i", L"o", {L"d1", L"d2"}, L"r", L"s");
    EXPECT_EQ(q.inner_path, L"\\i");
    EXPECT_EQ(q.path_list.size(), 2u);
    EXPECT_EQ(q.report_path, L"r");
    EXPECT_EQ(q.source_path, L"s");
    EXPECT_EQ(q.to_file + q.to_stream + q.to_stdout + q.write_meta + q.use_alloc + q.skip_sparse, 0);
}

TEST(CopyPrecise, EveryDataStreamOfTheWindowsVolumeMatchesIcat) {
    for (const char* tool : {"fls", "icat", "md5sum"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    vok_test::temp_dir dir;
    cmd_params options(0, false);
    const std::string listing = tools_images::output_of("fls", {"-r", "-p", image});
    size_t at = 0, compared = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        // The last line may lack a newline; it then runs to the end of the text, and the next
        // start falls past the end and stops the loop.
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(at, end - at);
        at = end + 1;
        // "r/r 8-128-1:\t$BadClus:$Bad": allocated $DATA streams only.
        const size_t dash = line.find("-128-"), tab = line.find('\t');
        if (line.rfind("r/r ", 0) != 0 || line.find('*') != std::string::npos || dash == std::string::npos ||
            tab == std::string::npos)
            continue;
        // For the sample line above, the address runs from position 4 to the first colon, giving
        // "8-128-1". The dash is at 5, so the record is "8", and the name after the tab is
        // "$BadClus:$Bad", its own colon untouched.
        const std::string address = line.substr(4, line.find(':') - 4);
        const uint64_t record = std::stoull(line.substr(4, dash - 4));
        const std::string name = line.substr(tab + 1);
        SCOPED_TRACE(line);
        // The pipe keeps large streams out of the test's memory. Image and address are passed as
        // $0 and $1, so the shell does not interpret spaces or dollar signs in them. The first 32
        // characters of md5sum's output are the digest.
        const std::string icat_sum =
            vok_test::run_process("/bin/sh", {"-c", "icat \"$0\" \"$1\" | md5sum", image, address}).out.substr(0, 32);
        if (icat_sum == "d41d8cd98f00b204e9800998ecf8427e") continue;  // empty streams are not copied
        ntfs_copy_precise_params p;
        const std::string out = dir.file("w" + std::to_string(compared));
        p.set_file_on_image(inner(name).c_str(), wide(out).c_str(), wide(image).c_str(), 0);
        p.record_number = record;
        ASSERT_TRUE(ntfs_copy_precise(&p, &options));
        EXPECT_EQ(vok_test::run_process("md5sum", {out}).out.substr(0, 32), icat_sum);
        // Removed at once, so the temporary directory holds one copied stream at a time.
        std::filesystem::remove(out);
        ++compared;
    }
    // Without a minimum, a listing in which no line matched would pass with nothing compared.
    EXPECT_GE(compared, 10u);
}

// Every stream copied to standard output (captured) gives icat's MD5, by
// record and by path.
TEST(CopyPrecise, ToStandardOutputMatchesIcat) {
    VOK_NEED_STREAM_VOLUME(image);
    const bool have_icat = vok_test::comparison_tool("icat");
    cmd_params options(0, false);
    for (const auto& row : manifest()) {
        SCOPED_TRACE(row.path);
        ntfs_copy_precise_params p;
        p.set_stdout_on_image(inner(row.path).c_str(), wide(image).c_str(), 0);
        p.record_number = row.record;
        testing::internal::CaptureStdout();
        // The result is kept and asserted only after the capture has ended. An ASSERT before that
        // would leave the test with standard output still redirected.
        const bool copied = ntfs_copy_precise(&p, &options);
        const std::string by_record = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(copied);
        EXPECT_EQ(tools_images::md5_of(by_record), row.md5);
        if (have_icat) {
            EXPECT_EQ(icat_md5(image, row.record, row.stream), row.md5);
        }

        // No record number follows this setter, so the second copy relies on the path alone.
        p.set_stdout_on_image(inner(row.path).c_str(), wide(image).c_str(), 0);
        testing::internal::CaptureStdout();
        const bool by_path_ok = ntfs_copy_precise_by_path(&p, &options);
        const std::string by_path = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(by_path_ok);
        // Compared as a bool, so a mismatch does not print both streams in full.
        EXPECT_TRUE(by_path == by_record);
    }
    // Nothing reaches standard output for a stream that is not there.
    ntfs_copy_precise_params p;
    p.set_stdout_on_image(L"\\plain\\resident.txt:nosuch", wide(image).c_str(), 0);
    p.record_number = 66;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ntfs_copy_precise(&p, &options));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The stream volume behind an MBR at 1 MiB inside a VMware monolithic sparse
// disk: the copy through the disk chain gives the manifest's MD5.
TEST(CopyPrecise, VmwareDiskSource) {
    VOK_NEED_STREAM_VOLUME(image);
    if (!vok_test::have_program("qemu-img")) VOK_SKIP() << "qemu-img is not installed";
    vok_test::temp_dir dir;
    const std::string volume = vok_test::read_file(image);
    // 1 MiB is 2048 sectors of 512 bytes, so the volume appended below starts exactly at the
    // sector written in the partition entry.
    std::string disk(1u << 20, '\0');
    // One primary NTFS partition at sector 2048.
    const uint32_t sectors = uint32_t(volume.size() / 512);
    // The first partition entry starts at 0x1BE. Its byte 4 is the type, bytes 8 to 11 the first
    // sector and 12 to 15 the sector count, both little-endian: 2048 is 0x800 and is stored as 00
    // 08 00 00.
    disk[0x1BE + 4] = 0x07;
    for (int i = 0; i < 4; ++i) {
        disk[0x1BE + 8 + i] = char((2048u >> (8 * i)) & 0xFF);
        disk[0x1BE + 12 + i] = char((sectors >> (8 * i)) & 0xFF);
    }
    // The signature 55 AA that closes a valid MBR sector.
    disk[510] = char(0x55);
    disk[511] = char(0xAA);
    disk += volume;
    const std::string raw = dir.write("disk.raw", disk);
    const std::string vmdk = dir.file("disk.vmdk");
    const auto made = vok_test::run_process(
        "qemu-img", {"convert", "-q", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicSparse", raw, vmdk});
    ASSERT_EQ(made.status, 0) << made.err;
    // With the raw disk gone, the data can only come out of the VMDK.
    std::filesystem::remove(raw);

    cmd_params options(0, false);
    for (const auto& row : manifest()) {
        SCOPED_TRACE(row.path);
        ntfs_copy_precise_params p;
        std::ostringstream os;
        p.set_stream(inner(row.path).c_str(), &os);
        // The source must be given after the setter, which clears it. The offset is in bytes, not
        // sectors: 2048 * 512 is 1 << 20.
        p.path_list = {wide(vmdk)};
        p.volume_offset = 1u << 20;
        p.record_number = row.record;
        ASSERT_TRUE(ntfs_copy_precise(&p, &options));
        EXPECT_EQ(tools_images::md5_of(os.str()), row.md5);
        // By path, to standard output.
        p.set_stdout(inner(row.path).c_str());
        p.path_list = {wide(vmdk)};
        p.volume_offset = 1u << 20;
        testing::internal::CaptureStdout();
        const bool ok = ntfs_copy_precise_by_path(&p, &options);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        EXPECT_EQ(tools_images::md5_of(out), row.md5);
    }
    // Offset 0 takes the first partition of the disk's MBR.
    ntfs_copy_precise_params p;
    std::ostringstream first;
    p.set_stream(L"\\plain\\resident.txt", &first);
    p.path_list = {wide(vmdk)};
    p.volume_offset = 0;
    p.record_number = 66;
    ASSERT_TRUE(ntfs_copy_precise(&p, &options));
    EXPECT_EQ(first.str(), "resident data of a small file\n");
    // An offset with no volume, and a disk file that is not there.
    std::ostringstream none;
    p.set_stream(L"\\plain\\resident.txt", &none);
    p.path_list = {wide(vmdk)};
    // Byte 512 lies in the zero-filled gap between the MBR and the partition, so no volume can be
    // opened there.
    p.volume_offset = 512;
    p.record_number = 66;
    EXPECT_FALSE(ntfs_copy_precise(&p, &options));
    p.path_list = {wide(dir.file("absent.vmdk"))};
    p.volume_offset = 1u << 20;
    EXPECT_FALSE(ntfs_copy_precise(&p, &options));
    // Both failing copies shared this stream, and neither may have written to it.
    EXPECT_EQ(none.str(), "");
}
