// A list of indexes that holds its first item in place: it reads as a vector
// would at every length, copies and moves keep the items, and a block is
// only taken from the second item on (ASan tells a lost or doubly freed one).
#include "util/lean/index_list.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<uint64_t> items_of(const index_list& list) { return std::vector<uint64_t>(list.begin(), list.end()); }

TEST(IndexList, ReadsAsAVectorAtEveryLength) {
    for (const size_t length : {0u, 1u, 2u, 4u, 5u, 9u, 100u}) {
        SCOPED_TRACE(length);
        index_list list;
        std::vector<uint64_t> expected;
        for (size_t i = 0; i < length; ++i) {
            // The largest index too: none is taken for a mark.
            const uint64_t item = i == 0 ? ~0ULL : (i * 7919) ^ (1ULL << 62);
            list.push_back(item);
            expected.push_back(item);
        }
        EXPECT_EQ(list.size(), length);
        EXPECT_EQ(list.empty(), length == 0);
        EXPECT_EQ(items_of(list), expected);
        for (size_t i = 0; i < length; ++i) EXPECT_EQ(list[i], expected[i]);

        const index_list copied(list);
        EXPECT_EQ(items_of(copied), expected);
        EXPECT_TRUE(copied == list);
        index_list assigned{42};
        assigned = list;
        EXPECT_EQ(items_of(assigned), expected);

        index_list moved(std::move(assigned));
        EXPECT_EQ(items_of(moved), expected);
        index_list other{1, 2, 3};
        other.swap(moved);
        EXPECT_EQ(items_of(other), expected);
        EXPECT_EQ(items_of(moved), (std::vector<uint64_t>{1, 2, 3}));
        other = std::move(moved);
        EXPECT_EQ(items_of(other), (std::vector<uint64_t>{1, 2, 3}));
    }
}

TEST(IndexList, ItemsAreChangedInPlaceAndClearedWhole) {
    index_list list{10, 20, 30};
    for (uint64_t& item : list) item += 1;
    EXPECT_EQ(items_of(list), (std::vector<uint64_t>{11, 21, 31}));
    EXPECT_FALSE(list == (index_list{11, 21}));
    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back(5);
    EXPECT_EQ(items_of(list), std::vector<uint64_t>{5});
    EXPECT_LE(sizeof(index_list), 2 * sizeof(uint64_t));
}

}  // namespace
