// tsk_batch (tests/support/readers) answers for istat, icat and ifind in the
// tests' comparisons: what it answers must be the readers' own bytes, and
// what it leaves must be left to them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/skip_policy.h"
#include "support/test_support.h"

namespace {

using requests_t = std::vector<std::vector<std::string>>;

// The batch's answers: status and bytes per request.
std::vector<vok_test::batch_answer> batch(const requests_t& requests)
{
    const auto r = vok_test::run_process("tsk_batch", {}, vok_test::length_prefixed(requests));
    EXPECT_EQ(r.status, 0) << r.err;
    auto answers = vok_test::batch_answers_of(r.out, requests.size());
    EXPECT_TRUE(answers.has_value()) << "malformed answers";
    return answers.value_or(std::vector<vok_test::batch_answer>());
}

class TskBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (vok_test::run_process("tsk_batch", {}, "").status != 0 || vok_test::run_process("istat", {"-V"}).status != 0)
            VOK_SKIP() << "tsk_batch or sleuthkit is missing";
        std::string why;
        image = vok_test::unpack_xz(dir, "tests/data/ntfs/plain.img.xz", &why);
        ASSERT_FALSE(image.empty()) << why;
    }
    vok_test::temp_dir dir;
    std::string image;
};

TEST_F(TskBatch, AnswersAreTheReadersOwnBytes)
{
    requests_t asked;
    // Every fifth record of the volume's 112, and some past its end.
    for (int record = 0; record < 120; record += 5)
        asked.push_back({"istat", "-z", "UTC", image, std::to_string(record)});
    asked.push_back({"istat", image, "5"});
    asked.push_back({"istat", "-z", "America/New_York", image, "5"});
    std::istringstream listing(vok_test::run_process("fls", {"-r", "-p", image}).out);
    size_t n = 0;
    for (std::string line; std::getline(listing, line); ++n) {
        const size_t tab = line.find('\t');
        const size_t colon = line.rfind(':', tab);
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string address = line.substr(line.rfind(' ', colon) + 1, colon - line.rfind(' ', colon) - 1);
        const std::string path = line.substr(tab + 1);
        if (n % 3 != 1) continue;
        asked.push_back({"icat", image, address});
        asked.push_back({"ifind", "-n", path, image});
        if (n % 12 == 1) {
            asked.push_back({"icat", "-s", image, address});
            asked.push_back({"ifind", "-n", "/" + path, image});
        }
    }
    asked.push_back({"ifind", "-n", "no/such/file", image});
    const auto answers = batch(asked);
    ASSERT_EQ(answers.size(), asked.size());
    size_t answered = 0, left = 0;
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto reader = vok_test::run_process(asked[i][0], {asked[i].begin() + 1, asked[i].end()});
        std::string what;
        for (const auto& a : asked[i]) what += (a == image ? std::string("IMAGE") : a) + " ";
        if (answers[i].status == 0) {
            ++answered;
            EXPECT_EQ(reader.status, 0) << what;
            EXPECT_TRUE(reader.out == answers[i].bytes) << what;
        } else {
            // Left to the reader: only where the reader fails too.
            ++left;
            EXPECT_NE(reader.status, 0) << what;
        }
    }
    // The records past the volume's last are left, and the reader fails them too.
    EXPECT_GT(answered, 50u);
    EXPECT_GT(left, 0u);
}

TEST_F(TskBatch, WhatItDoesNotTakeIsLeftToTheReader)
{
    const requests_t asked = {
        {"istat", "-r", image, "5"},       // an option it does not take
        {"istat", image, "5", "6"},        // more than one address
        {"fls", image},                    // a reader it does not answer for
        {"icat", image, "5-999"},          // no such attribute
        {"ifind", image},                  // no path
        {"istat", dir.file("none"), "5"},  // no image
        {},
        {"istat", "-z", "UTC", image, "5"},
    };
    const auto answers = batch(asked);
    ASSERT_EQ(answers.size(), asked.size());
    for (size_t i = 0; i + 1 < asked.size(); ++i) {
        EXPECT_EQ(answers[i].status, 1) << i;
        EXPECT_EQ(answers[i].bytes, "") << i;
    }
    EXPECT_EQ(answers.back().status, 0);
    // A request cut short ends the batch with a failure.
    EXPECT_NE(vok_test::run_process("tsk_batch", {}, "2\n5\nistat\n9\nab").status, 0);
}

TEST_F(TskBatch, RunReadersCachedGivesWhatEachReaderRunGives)
{
    const requests_t asked = {
        {"istat", "-z", "UTC", image, "0"},
        {"istat", "-z", "UTC", image, "99999"},
        {"icat", image, "5-144"},
        {"ifind", "-n", "/no/such", image},
        {"istat", "-r", image, "5"},
    };
    const auto got = vok_test::run_readers_cached(asked, image);
    ASSERT_EQ(got.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto want = vok_test::run_process(asked[i][0], {asked[i].begin() + 1, asked[i].end()});
        EXPECT_EQ(got[i].status, want.status) << i;
        EXPECT_TRUE(got[i].out == want.out) << i;
        if (want.status != 0) {
            EXPECT_EQ(got[i].err, want.err) << i;
        }
    }
}

}  // namespace
