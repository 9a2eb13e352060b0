// The reader store (tests/support/reader_store.h) gives the readers' own
// answers or none: a batch answer that differs from its reader on the
// sample of its road is caught and nothing of that batch is used or kept;
// what a batch answered is kept apart and by the batch's identity; a
// reader's failure stays its own. The scripts reach the same store through
// the reader_store program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vok_test::process_result;
using requests_t = std::vector<vok_test::reader_request>;

// The batch's framing of its answers (tsk_batch's standard output).
std::string framed(const std::vector<vok_test::batch_answer>& answers)
{
    std::string out;
    for (const auto& a : answers)
        out += std::to_string(a.status) + " " + std::to_string(a.bytes.size()) + "\n" + a.bytes;
    return out;
}

// A batch program at dir/name that prints `answers` whatever it is asked.
std::string canned_batch(const vok_test::temp_dir& dir, const std::string& name,
                         const std::vector<vok_test::batch_answer>& answers)
{
    const std::string printed = dir.write(name + ".answers", framed(answers));
    const std::string program = dir.write(name, "#!/bin/sh\ncat > /dev/null\nexec cat '" + printed + "'\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

// Files kept below the store's folder with `part` in their path.
size_t kept_under(const std::string& root, const std::string& part)
{
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().string().find(part) != std::string::npos) ++n;
    return n;
}

// A bit of the answer's bytes turned over (a byte added to an empty one).
void plant(vok_test::batch_answer& answer)
{
    if (answer.bytes.empty())
        answer.bytes = "x";
    else
        answer.bytes[answer.bytes.size() / 2] ^= 0x20;
}

class ReaderStore : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (vok_test::run_process("tsk_batch", {}, "").status != 0 ||
            vok_test::run_process("istat", {"-V"}).status != 0)
            VOK_SKIP() << "tsk_batch or sleuthkit is missing";
        std::string why;
        image = vok_test::unpack_xz(dir, GetParam(), &why);
        ASSERT_FALSE(image.empty()) << why;
    }

    // Two roads of the batch: istat's and icat's views of some eight of the
    // files fls lists each, and a record past the volume's end, which the
    // batch leaves to the reader; each reader's own run of them, and the
    // batch's answers.
    void ask()
    {
        std::vector<std::string> addresses;
        std::istringstream listing(vok_test::run_process("fls", {"-r", "-p", image}).out);
        for (std::string line; std::getline(listing, line);) {
            const size_t colon = line.find(':');
            ASSERT_NE(colon, std::string::npos) << line;
            const size_t space = line.rfind(' ', colon);
            addresses.push_back(line.substr(space + 1, colon - space - 1));
        }
        const size_t step = std::max<size_t>(2, addresses.size() / 8);
        for (size_t n = 0; n < addresses.size(); ++n) {
            const std::string& address = addresses[n];
            if (n % step == 0) asked.push_back({"istat", "-z", "UTC", image, address.substr(0, address.find('-'))});
            if (n % step == step / 2) asked.push_back({"icat", image, address});
        }
        asked.push_back({"istat", "-z", "UTC", image, "99999"});
        for (const auto& request : asked)
            own.push_back(vok_test::run_process(request[0], {request.begin() + 1, request.end()}));
        const auto batch = vok_test::run_process("tsk_batch", {}, vok_test::length_prefixed(asked));
        ASSERT_EQ(batch.status, 0) << batch.err;
        auto answers = vok_test::batch_answers_of(batch.out, asked.size());
        ASSERT_TRUE(answers.has_value());
        real = *answers;
        for (size_t i = 0; i < asked.size(); ++i)
            if (real[i].status == 0) (asked[i][0] == "istat" ? istat_road : icat_road).push_back(i);
        ASSERT_GE(istat_road.size(), 5u);
        ASSERT_GE(icat_road.size(), 2u);
    }

    // Each result is the reader's own run: status and output, and its words
    // where it failed.
    void expect_readers_own(const std::vector<process_result>& got)
    {
        ASSERT_EQ(got.size(), own.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(asked[i][0] + " " + asked[i].back());
            EXPECT_EQ(got[i].status, own[i].status);
            EXPECT_TRUE(got[i].out == own[i].out);
            if (own[i].status != 0) {
                EXPECT_EQ(got[i].err, own[i].err);
            }
        }
    }

    vok_test::temp_dir dir;
    std::string image;
    requests_t asked;
    std::vector<process_result> own;
    std::vector<vok_test::batch_answer> real;
    std::vector<size_t> istat_road, icat_road;  // the answered requests of each road
};

TEST_P(ReaderStore, APlantedWrongAnswerIsCaughtAndNothingOfItsBatchIsKept)
{
    ASSERT_NO_FATAL_FAILURE(ask());
    struct row {
        const char* where;
        size_t at;
    };
    const row rows[] = {
        {"the second answer of istat's road", istat_road[1]},
        {"the last answer of istat's road", istat_road.back()},
        {"the first answer of icat's road", icat_road[0]},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.where);
        const std::string root = dir.file(std::string("store_") + std::to_string(r.at));
        auto answers = real;
        plant(answers[r.at]);
        const std::string batch = canned_batch(dir, "planted_batch", answers);
        const vok_test::reader_store store(root, batch);
        expect_readers_own(store.runs(asked, image));
        EXPECT_EQ(kept_under(root, "planted_batch"), 0u);
        // What is kept is the readers' own: asked again, the same.
        expect_readers_own(store.runs(asked, image));
    }
}

TEST_P(ReaderStore, AnswersTheSampleConfirmsAreUsedAndKeptApartFromTheReaders)
{
    ASSERT_NO_FATAL_FAILURE(ask());
    const std::string root = dir.file("store");
    const vok_test::reader_store store(root, canned_batch(dir, "right_batch", real));
    expect_readers_own(store.runs(asked, image));
    // The sample of each road ran the reader itself: the first, the second,
    // the last and every thirty-second; the rest came from the batch.
    size_t sample = 0;
    for (const auto* road : {&istat_road, &icat_road})
        for (size_t k = 0; k < road->size(); ++k) sample += k < 2 || k + 1 == road->size() || k % 32 == 0;
    const size_t answered = istat_road.size() + icat_road.size();
    EXPECT_EQ(kept_under(root, "right_batch"), answered - sample);
    EXPECT_EQ(kept_under(root, ""), answered);
    expect_readers_own(store.runs(asked, image));
}

TEST_P(ReaderStore, ARebuiltBatchDoesNotServeWhatItsOldBuildAnswered)
{
    ASSERT_NO_FATAL_FAILURE(ask());
    // A wrong answer where the sample does not look is used, and kept by the
    // batch's identity...
    const size_t at = istat_road[2];
    auto answers = real;
    plant(answers[at]);
    const std::string root = dir.file("store");
    const std::string batch = canned_batch(dir, "batch", answers);
    const auto first = vok_test::reader_store(root, batch).runs(asked, image);
    ASSERT_NE(first[at].out, own[at].out) << "the planted answer is in the sample";
    // ...and once the batch is rebuilt (here fixed, and of another size),
    // never again.
    canned_batch(dir, "batch", real);
    std::ofstream(batch, std::ios::app) << "# rebuilt\n";
    expect_readers_own(vok_test::reader_store(root, batch).runs(asked, image));
}

TEST_P(ReaderStore, ReaderFailuresKeepTheirStatusAndWordsAndAreNotKept)
{
    const std::string root = dir.file("store");
    const vok_test::reader_store store(root, "tsk_batch");
    const requests_t failing = {
        {"istat", "-z", "UTC", image, "99999"},
        {"icat", image, "99999"},
        {"no_such_reader_here", image},
    };
    for (int pass = 0; pass < 2; ++pass) {
        const auto got = store.runs(failing, image);
        ASSERT_EQ(got.size(), failing.size());
        for (size_t i = 0; i < failing.size(); ++i) {
            SCOPED_TRACE(failing[i][0]);
            const auto want = vok_test::run_process(failing[i][0], {failing[i].begin() + 1, failing[i].end()});
            EXPECT_NE(got[i].status, 0);
            EXPECT_EQ(got[i].status, want.status);
            EXPECT_EQ(got[i].err, want.err);
        }
        EXPECT_FALSE(got[0].err.empty());
    }
    EXPECT_EQ(kept_under(root, ""), 0u);
}

// The scripts' side: reader_cache.py through the reader_store program.
TEST_P(ReaderStore, ThePythonSideGivesTheSameAnswers)
{
    ASSERT_NO_FATAL_FAILURE(ask());
    const std::string script = R"(
import sys
sys.path.insert(0, sys.argv[1])
import reader_cache
image, words = sys.argv[2], sys.argv[3:]
requests, request = [], []
for w in words:
    if w == '--':
        requests.append(request)
        request = []
    else:
        request.append(w)
for a in reader_cache.outputs(requests, image):
    sys.stdout.buffer.write(b'%d %d %d\n' % (a.status, len(a.out), len(a.err)) + a.out + a.err)
)";
    std::vector<std::string> args = {"-c", script, vok_test::source_path("tests/support"), image};
    for (const auto& request : asked) {
        args.insert(args.end(), request.begin(), request.end());
        args.push_back("--");
    }
    const auto py = vok_test::run_process("python3", args, "", "", {"VOK_READER_CACHE=" + dir.file("store")});
    ASSERT_EQ(py.status, 0) << py.err;
    std::vector<process_result> got;
    std::istringstream in(py.out);
    process_result r;
    size_t out_length = 0, err_length = 0;
    while (in >> r.status >> out_length >> err_length && in.get() == '\n') {
        r.out.assign(out_length, '\0');
        r.err.assign(err_length, '\0');
        in.read(r.out.data(), std::streamsize(out_length));
        in.read(r.err.data(), std::streamsize(err_length));
        got.push_back(r);
    }
    expect_readers_own(got);
    EXPECT_GT(kept_under(dir.file("store"), "tsk_batch"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, ReaderStore,
                         ::testing::Values("tests/data/ntfs/plain.img.xz", "tests/data/disk/exfat_files.img.xz"),
                         [](const auto& info) { return std::string(info.index == 0 ? "ntfs" : "exfat"); });

TEST(ReaderStoreProgram, RefusesMalformedRequests)
{
    for (const std::string input : {"2\n5\nistat\n", "x\n", "1\n99\nab"}) {
        const auto r = vok_test::run_process("reader_store", {"/dev/null"}, input);
        EXPECT_EQ(r.status, 2) << input;
        EXPECT_EQ(r.out, "") << input;
    }
    EXPECT_EQ(vok_test::run_process("reader_store", {}).status, 2);
}

}  // namespace
