// Deletion times of real $I files render as the sample's own listing shows
// them. The listing was written in UTC ("Time zone: UTC [+0000]"), and our
// texts use the UTC fields whatever the process zone.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"
#include "time/time_format.h"
#include "time/time_text.h"
#include "tz_scope.h"

using vok_time_test::tz_scope;

namespace {

// The deletion FILETIME of a $I record: bytes 16-23, little-endian; false
// when the file is too short to hold it.
bool deletion_filetime(const std::string& bytes, uint64_t* ft) {
    if (bytes.size() < 24) return false;
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | (uint8_t)bytes[16 + k];
    *ft = v;
    return true;
}

struct listed {
    std::string name;
    std::string deleted;  // "yyyy-mm-dd hh:mm:ss"
};

std::vector<listed> read_listing(const std::string& text) {
    std::vector<listed> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("$I", 0) != 0) continue;
        size_t tab1 = line.find('\t');
        size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        rows.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1)});
    }
    return rows;
}

}  // namespace

TEST(RecycleSampleTime, DeletionTimesMatchTheListing) {
    VOK_NEED_FIXTURE(listing_path, "recycle/dir-sample1.txt");
    std::string listing = vok_test::read_file(listing_path);
    ASSERT_NE(listing.find("Time zone: UTC [+0000]"), std::string::npos);
    std::vector<listed> rows = read_listing(listing);
    ASSERT_EQ(rows.size(), 15u);

    time_format_descriptor whole_seconds;
    ASSERT_TRUE(parse_date_format(&whole_seconds, "yyyy-mm-dd", "hh:mm:ss", false));
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kolkata"}) {
        tz_scope tz(zone);
        size_t compared = 0;
        for (const auto& row : rows) {
            std::string path = vok_test::fixture_path("recycle/dir-sample1/" + row.name);
            ASSERT_FALSE(path.empty()) << row.name;
            std::string bytes = vok_test::read_file(path);
            // Two records of the sample are one byte short (the listing shows
            // their size as "???"); reading their fields is the record
            // reader's business, not a question of time text.
            if (bytes.size() != 544) continue;
            uint64_t ft = 0;
            ASSERT_TRUE(deletion_filetime(bytes, &ft)) << row.name;
            qe::time t(ft, qe::time_type::filetime);
            ASSERT_TRUE(t.is_valid) << row.name;

            std::string date, time;
            format_date_time_s(date, time, t, false);
            EXPECT_EQ(date + " " + time, row.deleted) << zone << " " << row.name;
            EXPECT_TRUE(format_time_with_descriptor(date, time, t, whole_seconds));
            EXPECT_EQ(date + " " + time, row.deleted) << zone << " " << row.name;
            ++compared;
        }
        EXPECT_EQ(compared, 13u);
    }
}

TEST(RecycleSampleTime, OneRecordByHand) {
    VOK_NEED_FIXTURE(path, "recycle/dir-sample1/$IUVFB0M.rtf");
    uint64_t ft = 0;
    ASSERT_TRUE(deletion_filetime(vok_test::read_file(path), &ft));
    std::string date, time;
    format_date_time_ms(date, time, qe::time(ft, qe::time_type::filetime), false);
    // The listing shows 2007-09-21 06:32:46 for this record.
    EXPECT_EQ(date, "2007-09-21");
    EXPECT_EQ(time.substr(0, 8), "06:32:46");
    EXPECT_EQ(time.size(), 12u);
}
