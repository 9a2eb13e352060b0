// The per-entry dispatchers over an extracted $MFT built record by record:
// which streams they hash or extract, and which rows they hand to the
// report forms.
#include "walker/entry_dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "ntfs/context/mft_entries_ctx.h"
#include "support/test_support.h"
#include "util/text/uni.h"
#include "walker/entry_analysis.h"
#include "walker/mft_builder.h"

using walker_test::record_builder;
using walker_test::ref;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t T = 132277536000000000ull;  // 2020-03-04 00:00:00 UTC
// Expected digests for the two streams of record 40: "hello" in the unnamed one and
// "[ZoneTransfer]" in Zone.Identifier.
constexpr const char* k_hello_md5 = "5d41402abc4b2a76b9719d911017c592";
constexpr const char* k_zone_md5 = "725027fcb8bf9d7d80edae0e9e9139a4";

// Each file record from 40 on differs in what it has or lacks: a named stream, an unnamed one,
// $STANDARD_INFORMATION, readable data or a name. Records 0 and 5 supply the $MFT itself and the
// root that the paths end in.
std::map<uint32_t, std::vector<uint8_t>> dispatch_records()
{
    std::map<uint32_t, std::vector<uint8_t>> r;
    r[0] = record_builder(0, 1, 1).standard_info(T).file_name(ref(5, 5), u"$MFT", T).nonresident_data(
        64 * 1024).done();
    r[5] = record_builder(5, 5, 3).standard_info(T).file_name(ref(5, 5), u".", T).done();
    r[40] = record_builder(40, 1, 1)
                .standard_info(T)
                .file_name(ref(5, 5), u"report.docx", T)
                .data("hello")
                .data("[ZoneTransfer]", u"Zone.Identifier")
                .done();
    r[41] = record_builder(41, 1, 1).standard_info(T).file_name(ref(5, 5), u"ads only", T).data("x", u"ads").done();
    r[42] = record_builder(42, 1, 1).file_name(ref(5, 5), u"no si", T).data("abc").done();
    // Non-resident data: not in an extracted $MFT.
    r[43] = record_builder(43, 1, 1).standard_info(T).file_name(ref(5, 5), u"big.bin", T).nonresident_data(
        8192).done();
    // No $FILE_NAME, hence no parent and no path, although there is data to read.
    r[44] = record_builder(44, 1, 1).standard_info(T).data("nameless").done();
    return r;
}

// The lines of a report, its header line left out.
std::vector<std::string> lines_of(const std::string& text, const std::string& header = "")
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // Each line that starts with the header is dropped, not just the first. The empty default
    // needs its own test, because an empty prefix matches every line and would drop them all.
    for (std::string line; std::getline(in, line);)
        if (header.empty() || line.rfind(header, 0) != 0) out.push_back(line);
    return out;
}

// Files below a folder, by path relative to it.
std::vector<std::string> files_below(const std::string& folder)
{
    std::vector<std::string> out;
    // The iterator throws if the folder does not exist, so the tests that clear results remove its
    // valid subfolder and leave results in place.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
    // Directory iteration has no guaranteed order; sorting makes the list comparable.
    std::sort(out.begin(), out.end());
    return out;
}

struct dispatch : ::testing::Test {
    vok_test::temp_dir dir;
    mft_entries_ctx context;

    void SetUp() override
    {
        context.mft_file_path = uni::to_wide(dir.write("MFT", walker_test::mft_image(dispatch_records())));
        ASSERT_TRUE(context.open_source());
        context.progress = 0;
        context.host_name = "host";
    }

    // Analyses one record under the options the context holds at that moment, so set filters and
    // stream options before calling it. The record's bytes are gone when it returns, so the entry
    // has to stand without them.
    MFT_metadata entry(uint64_t n)
    {
        std::vector<uint8_t> bytes;
        bool baad = false;
        EXPECT_TRUE(read_mft_record(bytes, &baad, context, n));
        MFT_metadata e;
        EXPECT_TRUE(analyze_mft_entry(e, bytes.data(), int(bytes.size()), n, context));
        return e;
    }

    // Creates the output folder and turns copying on, but leaves the choice of streams to the
    // test.
    std::string copy_dir()
    {
        const std::string out = dir.path() + "/results";
        fs::create_directories(out);
        context.copy_dir = uni::to_wide(out);
        context.copy_files = 1;
        context.copy_data = 1;
        return out;
    }
};

}  // namespace

TEST_F(dispatch, HashListRowPerUnnamedDataStream)
{
    context.hash_list_output = 1;
    context.want_md5 = 1;
    context.delimiter = "|";
    context.no_whitespace = 1;
    // The number of rows expected for a record and, where there is one, the text in its digest
    // column.
    struct hash_case {
        uint64_t record;
        size_t rows;
        const char* digest;  // the first cell of the row
    };
    // Record 43 still gets its row: data that cannot be read puts "no data" in the digest cell,
    // while a missing unnamed stream or $STANDARD_INFORMATION gives no row.
    const std::vector<hash_case> cases = {
        {40, 1, k_hello_md5},
        {41, 0, ""},         // names, but no unnamed data stream
        {42, 0, ""},         // no $STANDARD_INFORMATION
        {43, 1, "no data"},  // data that cannot be read
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.record);
        MFT_metadata e = entry(k.record);
        std::ostringstream out;
        output_entry_hashlist(e, out, context);
        // The prefix to drop contains the delimiter, so it has to change along with
        // context.delimiter.
        const auto rows = lines_of(out.str(), "md5 hash|");
        ASSERT_EQ(rows.size(), k.rows) << out.str();
        // With no rows expected, rows[0] would read past the end of an empty vector.
        if (k.rows) {
            EXPECT_EQ(rows[0].substr(0, rows[0].find('|')), k.digest);
        }
    }
}

TEST_F(dispatch, DefaultFormHashesOnlyTheUnnamedStream)
{
    context.csv = 1;
    context.delimiter = ",";
    context.want_md5 = 1;
    MFT_metadata e = entry(40);
    std::ostringstream out;
    output_entry_default(e, out, context);
    // The digest is left in the entry as well as in the row. Record 40 has two streams with
    // different digests, so this value shows which one was hashed.
    EXPECT_EQ(walker_test::hex_text(e.md5_digest, 16), k_hello_md5);
    EXPECT_NE(out.str().find(k_hello_md5), std::string::npos) << out.str();
    // The named stream, visited last, was not hashed and left no name behind.
    EXPECT_EQ(context.copied_path, L"");

    // Without a digest or a stream action nothing is read.
    context.want_md5 = 0;
    // A new entry is needed because the first one still holds the digest from the run above.
    MFT_metadata plain = entry(40);
    std::ostringstream rows;
    output_entry_default(plain, rows, context);
    // Sixteen untouched zero bytes print as 32 zero digits.
    EXPECT_EQ(walker_test::hex_text(plain.md5_digest, 16), std::string(32, '0'));
    EXPECT_FALSE(rows.str().empty());
}

TEST_F(dispatch, CopyFilesExtractsTheChosenStreams)
{
    context.csv_per_path_output = 1;
    context.delimiter = ",";
    const std::string results = copy_dir();
    // T written out as the prefix of an extracted file's name. The stream's MD5 and the file's
    // name follow, although this test does not set want_md5.
    const std::string stamp = "2020_03_04_00_00_00_";

    context.copy_unnamed_stream = 1;
    MFT_metadata e = entry(40);
    std::ostringstream out;
    output_entry_default(e, out, context);
    EXPECT_EQ(files_below(results),
              std::vector<std::string>{"valid/catchall/" + stamp + k_hello_md5 + "_report.docx.bin"});
    EXPECT_EQ(vok_test::read_file(results + "/valid/catchall/" + stamp + k_hello_md5 + "_report.docx.bin"), "hello");

    // Named streams alone.
    fs::remove_all(results + "/valid");
    context.copy_unnamed_stream = 0;
    context.copy_named_streams = 1;
    // Analysed again so that nothing the previous output left in the entry affects this run.
    e = entry(40);
    output_entry_default(e, out, context);
    // The stream's name is joined with a dot instead of the colon, and "_ads" marks it as a named
    // stream.
    EXPECT_EQ(files_below(results),
              std::vector<std::string>{"valid/catchall/" + stamp + k_zone_md5 + "_report.docx.Zone.Identifier_ads.bin"});

    // "-all": every attribute with bytes, not only data streams.
    fs::remove_all(results + "/valid");
    // Set before entry(), so analysis and output both run under it. The expected count is taken
    // from the entry's own attribute list and not from a fixed number.
    context.copy_all_streams = 1;
    e = entry(40);
    output_entry_default(e, out, context);
    EXPECT_EQ(files_below(results).size(), e.attributes.size());

    // No $STANDARD_INFORMATION: nothing extracted.
    fs::remove_all(results + "/valid");
    // Copying of all streams is still on and the record has data "abc", so it is the missing
    // $STANDARD_INFORMATION that keeps the folder empty.
    e = entry(42);
    output_entry_default(e, out, context);
    EXPECT_TRUE(files_below(results).empty());
}

TEST_F(dispatch, NamedStreamListedByARecordFilterIsExtracted)
{
    context.csv_per_path_output = 1;
    context.delimiter = ",";
    const std::string results = copy_dir();
    filter_metadata filter;
    filter.named_streams = 1;
    // The listed name is in lower case while the stream is Zone.Identifier, so a match must not
    // depend on the stream's letter case.
    filter.names.insert(L"zone.identifier");
    // The filter takes the place of the global stream options, which this test leaves unset. It
    // has to be in the context before the entry is analysed.
    context.inode_filters.emplace(40, filter);
    MFT_metadata e = entry(40);
    std::ostringstream out;
    output_entry_default(e, out, context);
    const auto files = files_below(results);
    // Exactly one file: the unnamed stream of the same record is not listed and must not be
    // extracted.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("valid/", 0), 0u);
    EXPECT_NE(files[0].find("Zone.Identifier"), std::string::npos);
}

TEST_F(dispatch, BodyFileLinePerAttributeWithItsMd5)
{
    context.bodyfile = 1;
    context.want_md5 = 1;
    // Suppresses the header, so every line counted below belongs to an attribute.
    context.header_pending = 0;
    MFT_metadata e = entry(40);
    std::ostringstream out;
    output_entry_bodyfile(e, out, context);
    const auto rows = lines_of(out.str());
    // One name whose times equal the $STANDARD_INFORMATION times: a line per attribute.
    ASSERT_EQ(e.attributes.size(), 2u);
    ASSERT_EQ(rows.size(), 2u) << out.str();
    std::vector<std::string> digests;
    // The digest is the first field of a body file line, ending at the first '|'.
    for (const auto& row : rows) digests.push_back(row.substr(0, row.find('|')));
    // The rows follow the order of the attributes, unnamed stream first, and each carries the
    // digest of its own stream.
    EXPECT_EQ(digests, (std::vector<std::string>{k_hello_md5, k_zone_md5}));
    EXPECT_NE(rows[0].find("|[root]\\report.docx (file; SI & FN times match)|"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("|[root]\\report.docx:Zone.Identifier (file; SI & FN times match)|"),
              std::string::npos)
        << rows[1];

    // A nameless entry: its one line, no stream.
    MFT_metadata bare = entry(44);
    std::ostringstream one;
    output_entry_bodyfile(bare, one, context);
    ASSERT_EQ(lines_of(one.str()).size(), 1u) << one.str();
    // The digest field is 0 although want_md5 is still set and the record has data, which shows
    // that the stream was not hashed.
    EXPECT_EQ(one.str().substr(0, 2), "0|");
}

TEST_F(dispatch, NamelessEntryUnderLog2timeline)
{
    context.csvl2t = 1;
    context.delimiter = ",";
    context.program_name = "vok";
    MFT_metadata e = entry(44);
    std::ostringstream out;
    output_entry_l2t(e, out, context);
    const auto rows = lines_of(out.str(), "date,time,");
    ASSERT_EQ(rows.size(), 1u) << out.str();
    // 0x2c is 44, the record number, written as eight hexadecimal digits.
    EXPECT_NE(rows[0].find(",0x0000002c,"), std::string::npos) << rows[0];
    // The writer's placeholder stays in the entry.
    ASSERT_EQ(e.parents.count(mft_inode_t(~0ull)), 1u);
    EXPECT_EQ(e.parents.at(mft_inode_t(~0ull)).note, L"<no path>");
}
