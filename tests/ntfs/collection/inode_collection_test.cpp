// The inode record types of the collection: the cleared state, what
// clearing the extra facts keeps, and the first parent.
#include <gtest/gtest.h>

#include "ntfs/collection/inode_collection.h"
#include "ntfs/inode_entries.h"

TEST(InodeTypes, DefaultEntry) {
    _inode_attributes e;
    EXPECT_EQ(e.is_base, 1);
    EXPECT_EQ(e.inode, 0u);
    EXPECT_EQ(e.in_use, 0);
    EXPECT_TRUE(e.name.empty());
    EXPECT_TRUE(e.parents.empty());
    EXPECT_TRUE(e.file_data.empty());
    EXPECT_EQ(e.si_times.time_type, 1u);
    EXPECT_EQ(e.filename_times.time_type, 1u);
    EXPECT_EQ(e.record_offset, 0u);
}

// Clearing drops the path, file data and zone data but keeps the number, sequence, name, parents
// and directory flag. It also puts is_base back to 1, the value a new entry starts with, so the 0
// set here must not survive.
TEST(InodeTypes, ClearExtraStuffKeepsIdentity) {
    _inode_attributes e = file_entry(77, "$IABC.txt", 40);
    e.is_dir = 1;
    e.sequence = 3;
    e.full_path = "p";
    e.file_data = {1, 2};
    e.zone_data = {3};
    e.is_base = 0;
    e.clear_extra_stuff();
    EXPECT_EQ(e.inode, 77u);
    EXPECT_EQ(e.sequence, 3);
    EXPECT_EQ(e.name, "$IABC.txt");
    EXPECT_EQ(e.parents.size(), 1u);
    EXPECT_EQ(e.is_dir, 1);
    EXPECT_TRUE(e.full_path.empty());
    EXPECT_TRUE(e.file_data.empty());
    EXPECT_TRUE(e.zone_data.empty());
    EXPECT_EQ(e.is_base, 1);
}

TEST(InodeTypes, FirstParentIsTheSmallestReference) {
    _inode_attributes e;
    // The sequence number fills the top 16 bits, so (2 << 48) | 36 sorts below (3 << 48) | 5
    // although 36 is the larger record number. The result is 36 with the sequence stripped.
    e.parents.insert((2ULL << 48) | 36);
    e.parents.insert((3ULL << 48) | 5);
    uint64_t parent = 0;
    ASSERT_TRUE(e.first_parent(parent));
    EXPECT_EQ(parent, 36u);
    _inode_attributes none;
    EXPECT_FALSE(none.first_parent(parent));
}
