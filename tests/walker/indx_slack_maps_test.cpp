/*
 * Both tests fill a two-level map, from parent to its children, through the insert helpers and
 * then read it back in iteration order. That order is by child record number, then sequence, and a
 * repeated child reference is kept as a further element, not merged or refused. The tests differ
 * in the stored payload: index entries in one, contexts with a flag in the other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "walker/indx_slack_maps.h"

TEST(IndxSlackMaps, EntriesKeepEveryChildInOrder)
{
    indx_child_entries map;
    const mft_inode_t parent(5, 64), other(1, 70);
    // The sequence is the first argument and the record number the second, so (9, 80) sorts before
    // (1, 90).
    EXPECT_TRUE(insert_child_entry(map, parent, mft_inode_t(2, 90), 1));
    EXPECT_TRUE(insert_child_entry(map, parent, mft_inode_t(1, 90), 2));
    EXPECT_TRUE(insert_child_entry(map, parent, mft_inode_t(9, 80), 3));
    EXPECT_TRUE(insert_child_entry(map, parent, mft_inode_t(2, 90), 4));  // the same pair again
    EXPECT_TRUE(insert_child_entry(map, other, mft_inode_t(1, 71), 5));
    ASSERT_EQ(map.size(), 2u);
    std::vector<uint64_t> values, records;
    for (const auto& [child, record] : map.at(parent)) {
        values.push_back(record.value);
        records.push_back(child.value);
        EXPECT_EQ(record.reference, child);
        EXPECT_EQ(record.entry.source_attribute, 0xA0u);
        EXPECT_EQ(record.entry.file_reference(), 0u);
        EXPECT_TRUE(record.entry.name.empty());
    }
    // Record number, then sequence; equal references in insertion order.
    EXPECT_EQ(values, (std::vector<uint64_t>{3, 2, 1, 4}));
    EXPECT_EQ(records, (std::vector<uint64_t>{mft_inode_t(9, 80).value, mft_inode_t(1, 90).value,
                                              mft_inode_t(2, 90).value, mft_inode_t(2, 90).value}));
    const mft_inode_quil_entry copy = map.at(other).begin()->second;
    EXPECT_EQ(copy.value, 5u);
}

TEST(IndxSlackMaps, ContextsStartWithFlagZero)
{
    indx_child_contexts map;
    const mft_inode_t parent(5, 64);
    EXPECT_TRUE(insert_child_context(map, parent, mft_inode_t(3, 100), 7));
    EXPECT_TRUE(insert_child_context(map, parent, mft_inode_t(3, 100), 8));
    EXPECT_TRUE(insert_child_context(map, parent, mft_inode_t(1, 99), 9));
    const auto& children = map.at(parent);
    ASSERT_EQ(children.size(), 3u);
    auto it = children.begin();
    EXPECT_EQ(it->second.value, 9u);
    // Both remaining children are (3, 100), so only insertion order puts 7 before 8.
    EXPECT_EQ((++it)->second.value, 7u);
    EXPECT_EQ((++it)->second.value, 8u);
    for (const auto& [child, c] : children) {
        EXPECT_EQ(c.flag, 0);
        EXPECT_EQ(c.reference, child);
    }
}
