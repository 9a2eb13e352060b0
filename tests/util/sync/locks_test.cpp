/*
 * Checks that a lock taken through AutoLock can be taken again by the thread that holds it, yet
 * keeps other threads out until the last level is released. One test shows this with a second
 * thread and pauses, another with a shared counter under load. The last checks the form of the
 * generated names.
 */
#include "util/sync/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

namespace {

std::atomic<int> stage{0};

void nested(LightweightLock& lock) {
    AutoLock inner(&lock);  // same thread: must not block
    stage = 1;
}

}  // namespace

TEST(Locks, NestedHolderDoesNotBlockAndSecondThreadWaits) {
    LightweightLock lock;
    std::atomic<bool> other_in{false};
    std::thread other;
    {
        AutoLock outer(&lock);
        nested(lock);
        EXPECT_EQ(stage.load(), 1);
        AutoLock again(&lock);  // two levels held here
        other = std::thread([&] {
            AutoLock held(&lock);
            other_in = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(other_in.load());  // still blocked while this thread holds it
        {
            AutoLock third(&lock);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(other_in.load());  // one level released is not enough
    }
    // The join has to come after the block: inside it this thread would still hold the lock that
    // the other one waits for.
    other.join();
    EXPECT_TRUE(other_in.load());
}

TEST(Locks, CountsStayExactUnderContention) {
    LightweightLock lock;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            AutoLock a(&lock);
            AutoLock b(&lock);
            // The counter is a plain long, so the exact 2 * 20000 = 40000 depends on the lock
            // alone.
            ++counter;
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Locks, NamesAreFourDigitGroups) {
    LightweightLock a, b;
    const std::regex form("[1-9][0-9]{7}-[1-9][0-9]{3}-[1-9][0-9]{3}-[1-9][0-9]{15}");
    for (LockableObject* l : {static_cast<LockableObject*>(&a), static_cast<LockableObject*>(&b)}) {
        std::string name = l->get_name();
        EXPECT_EQ(name.size(), 35u);
        EXPECT_TRUE(std::regex_match(name, form)) << name;
    }
}
