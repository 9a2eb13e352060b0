/*
 * Starts from one minimal valid ext inode and breaks a copy in one place at a time, so each
 * refusal has a single cause, then checks what the two clearing functions wipe.
 */
#include "disk/partition_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

TEST(ExtRecords, ClearsAndInodeValidity) {
    uint8_t inode[128] = {};
    inode[0] = 0xA4;  // mode 0x81A4
    inode[1] = 0x81;
    inode[12] = 1;    // change time 1
    inode[26] = 1;    // one link
    inode[40] = 9;    // block 9
    EXPECT_TRUE(ext_inode_is_valid(inode));
    std::ostringstream os;
    EXPECT_TRUE(ext_inode_is_valid(inode, os));
    EXPECT_EQ(os.str(), "");
    // Block 9 fits in the low byte, so zeroing two bytes clears the whole block pointer.
    for (unsigned at : {0u, 26u, 40u}) {
        uint8_t broken[128];
        std::memcpy(broken, inode, sizeof broken);
        broken[at] = 0;
        broken[at + 1] = 0;
        EXPECT_FALSE(ext_inode_is_valid(broken, os)) << at;
    }
    uint8_t never_changed[128];
    std::memcpy(never_changed, inode, sizeof never_changed);
    never_changed[12] = 0;
    EXPECT_FALSE(ext_inode_is_valid(never_changed));
    uint8_t late[128];
    std::memcpy(late, inode, sizeof late);
    late[15] = 0xFF;  // any non-zero 32-bit time is valid
    EXPECT_TRUE(ext_inode_is_valid(late));
    // Three lines for the three rounds above; the never_changed call passes no stream and adds
    // none.
    EXPECT_EQ(os.str(), "invalid data\ninvalid data\ninvalid data\n");
    clear_ext_inode_record(inode);
    for (uint8_t b : inode) EXPECT_EQ(b, 0);

    uint8_t sb[1024];
    std::memset(sb, 0xAB, sizeof sb);
    clear_ext_superblock_tail(sb);
    EXPECT_EQ(sb[83], 0xAB);
    EXPECT_EQ(sb[84], 0);
    EXPECT_EQ(sb[1023], 0);
}
