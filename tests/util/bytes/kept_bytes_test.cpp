/*
 * Pins down how kept_bytes reuses released memory. A block given up by release, by destruction or
 * by growing goes to a keeping that belongs to the thread, and a later reserve on that thread can
 * take it again. The tests follow blocks by comparing data() addresses, so each body runs on a new
 * thread where earlier tests have left nothing to reuse.
 */
#include "util/bytes/kept_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <utility>

namespace {

// Each case runs on a thread of its own, whose keeping starts empty.
void on_fresh_thread(const std::function<void()>& body) { std::thread(body).join(); }

}  // namespace

TEST(KeptBytes, ReleasedBlockServesTheNextTakerOfItsSizeOrLess) {
    on_fresh_thread([] {
        uint8_t* first = nullptr;
        {
            kept_bytes a;
            ASSERT_TRUE(a.reserve(300 << 10));
            ASSERT_GE(a.capacity(), size_t(300) << 10);
            first = a.data();
            std::memset(first, 0x5A, a.capacity());  // every byte is usable
        }
        kept_bytes b;
        ASSERT_TRUE(b.reserve(16 << 10));
        EXPECT_EQ(b.data(), first);
        // Growing within the block keeps it; beyond it takes another.
        ASSERT_TRUE(b.reserve(200 << 10));
        EXPECT_EQ(b.data(), first);
        ASSERT_TRUE(b.reserve(600 << 10));
        EXPECT_NE(b.data(), first);
        EXPECT_GE(b.capacity(), size_t(600) << 10);
        // The smallest kept block that holds the request is taken.
        kept_bytes c;
        // b is still alive here, so c can get first only because b's growth to 600 KiB gave the
        // 300 KiB block back.
        ASSERT_TRUE(c.reserve(100 << 10));
        EXPECT_EQ(c.data(), first);
    });
}

TEST(KeptBytes, TwoHoldersNeverShareABlock) {
    on_fresh_thread([] {
        kept_bytes a, b;
        ASSERT_TRUE(a.reserve(64 << 10));
        ASSERT_TRUE(b.reserve(64 << 10));
        EXPECT_NE(a.data(), b.data());
        a.release();
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(a.capacity(), 0u);
        kept_bytes c;
        // The block a released may serve this one-byte request; b still holds its own, which must
        // not be handed out.
        ASSERT_TRUE(c.reserve(1));
        EXPECT_NE(c.data(), b.data());
    });
}

TEST(KeptBytes, MoveHandsTheBlockOver) {
    on_fresh_thread([] {
        kept_bytes a;
        ASSERT_TRUE(a.reserve(4096));
        uint8_t* block = a.data();
        kept_bytes b(std::move(a));
        EXPECT_EQ(b.data(), block);
        EXPECT_EQ(a.data(), nullptr);
        kept_bytes c;
        ASSERT_TRUE(c.reserve(100));
        // c already owns a block from its reserve(100), which the move has to replace with the
        // 4096-byte one.
        c = std::move(b);
        EXPECT_EQ(c.data(), block);
        EXPECT_GE(c.capacity(), 4096u);
    });
}

TEST(KeptBytes, OversizedBlocksAreFreedAndThreadsKeepTheirOwn) {
    on_fresh_thread([] {
        {
            kept_bytes big;
            ASSERT_TRUE(big.reserve(size_t(8) << 20));
        }
        kept_bytes small;
        ASSERT_TRUE(small.reserve(1 << 20));
        EXPECT_LT(small.capacity(), size_t(8) << 20);  // not the released 8 MiB block
        uint8_t* kept = small.data();
        small.release();
        uint8_t* other = nullptr;
        on_fresh_thread([&] {
            kept_bytes t;
            if (t.reserve(1 << 20)) other = t.data();
        });
        // The inner thread has been joined, so reading other needs no lock. A failed reserve
        // leaves it null, and without this check the address comparison below would then pass for
        // the wrong reason.
        EXPECT_NE(other, nullptr);
        EXPECT_NE(other, kept);
        kept_bytes again;
        ASSERT_TRUE(again.reserve(1 << 20));
        EXPECT_EQ(again.data(), kept);
    });
}
