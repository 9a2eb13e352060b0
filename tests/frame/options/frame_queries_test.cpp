/*
 * Checks small queries over file modes, filter lists and year limits, and then the event callback
 * that takes wide text. The first test hands plain records to free functions. The second goes
 * through record_call, which copies what it receives into the shared last, so that the checks can
 * read it after each call.
 */
#include "frame/options/frame_queries.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/options/cmd_params.h"

TEST(FrameQueries, FileTypesAndSignatures) {
    file_stats st;
    st.mode = 0x1000 | 0644;
    EXPECT_TRUE(is_fifo_file(st));
    EXPECT_FALSE(is_socket_file(st));
    st.mode = 0xC000 | 0755;
    EXPECT_TRUE(is_socket_file(st));
    EXPECT_FALSE(is_fifo_file(st));
    // Shares a bit with the socket's 0xC000, so the whole type field has to be compared, not one
    // bit.
    st.mode = 0x8000;
    EXPECT_FALSE(is_fifo_file(st) || is_socket_file(st));

    // The stale 7 shows that the index list is emptied even when there are no filters.
    std::vector<uint32_t> idx = {7};
    EXPECT_FALSE(filters_with_signature(idx, {}));
    EXPECT_TRUE(idx.empty());
    std::vector<filename_filter> filters(3);
    EXPECT_FALSE(filters_with_signature(idx, filters));
    filters[0].signature = {0x4d, 0x5a};
    filters[2].signature = {1};
    EXPECT_TRUE(filters_with_signature(idx, filters));
    EXPECT_EQ(idx, (std::vector<uint32_t>{0, 2}));

    time_format_descriptor f;
    set_lowest_year(f, 1601);
    set_highest_year(f, 30827);
    EXPECT_EQ(f.lowest_year, 1601);
    EXPECT_EQ(f.highest_year, 30827);
}

namespace {
struct seen_call {
    std::string event, text;
    uint64_t value = 0;
    bool record = false;
};
seen_call last;
int record_call(void* ctx, const std::string* message, uintptr_t arg, uintptr_t value, uintptr_t rec, int*) {
    last.event = *message;
    last.text = *reinterpret_cast<const std::string*>(arg);
    last.value = *reinterpret_cast<const uint64_t*>(value);
    last.record = rec != 0;
    // 5 or 6 tells whether the context pointer came through.
    return ctx ? 5 : 6;
}
}  // namespace

TEST(FrameQueries, WideEventCallback) {
    cmd_params p(0, false);
    EXPECT_EQ(p.invoke_event_callback_wide("evt", L"x", 1), 0xFFFFFFFFu);  // nothing set
    p.event_callback = &record_call;
    EXPECT_EQ(p.invoke_event_callback_wide("evt", L"x", 1), 0xFFFFFFFFu);  // switch off
    p.event_callback_on = 1;
    EXPECT_EQ(p.invoke_event_callback_wide("", L"x", 1), 0xFFFFFFFFu);
    last = seen_call{};
    // Wide text reaches the callback as UTF-8: each accented letter becomes two bytes.
    EXPECT_EQ(p.invoke_event_callback_wide("evt", L"d\u00e9j\u00e0", 77), 6u);
    EXPECT_EQ(last.event, "evt");
    EXPECT_EQ(last.text, "d\xc3\xa9j\xc3\xa0");
    EXPECT_EQ(last.value, 77u);
    EXPECT_FALSE(last.record);
    p.log_rec.size = 10;
    int ctx = 0;
    p.event_callback_ctx = &ctx;
    EXPECT_EQ(p.invoke_event_callback_wide("evt", L"", 0), 5u);
    EXPECT_TRUE(last.record);
}
