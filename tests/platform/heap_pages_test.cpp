// The heap's growth step under a limit on address space.
#include <gtest/gtest.h>

#include "platform/heap_pages.h"

namespace {

constexpr uint64_t mib = uint64_t(1) << 20;

}  // namespace

// 256 MiB without a limit; under one, a sixteenth of it in whole
// mebibytes, never below 1 MiB: a 256 MiB cap grows the heap 16 MiB at a time.
TEST(HeapPages, GrowthStepFitsTheLimit) {
    const struct {
        uint64_t limit;
        size_t step;
    } cases[] = {
        {~0ull, 256 * mib},       {uint64_t(8) << 30, 256 * mib}, {4096 * mib, 256 * mib}, {1024 * mib, 64 * mib},
        {256 * mib, 16 * mib},    {270 * mib, 16 * mib},          {100 * mib, 6 * mib},    {16 * mib, 1 * mib},
        {1 * mib, 1 * mib},       {0, 1 * mib},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::heap_growth_step(c.limit), c.step) << c.limit;
}

// Room made ahead of need: all of it without a limit; under one, no more
// than a quarter of it. The entries a raw scan of a gigabyte image makes
// room for (456 MiB) take 64 MiB under a 256 MiB cap.
TEST(HeapPages, RoomAheadFitsTheLimit) {
    const struct {
        uint64_t want;
        uint64_t limit;
        uint64_t room;
    } cases[] = {
        {456 * mib, ~0ull, 456 * mib},
        {456 * mib, 4096 * mib, 456 * mib},
        {456 * mib, 256 * mib, 64 * mib},
        {8 * mib, 256 * mib, 8 * mib},
        {8 * mib, 16 * mib, 4 * mib},
        {8 * mib, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::room_ahead(c.want, c.limit), c.room) << c.want << " " << c.limit;
}
