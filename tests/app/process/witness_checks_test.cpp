// The rows' payloads judged against their folders' indexes: a payload in use
// that the live entries of its folder's index do not name is said once and
// its row marked, whatever its record number, below the volume's records or
// far past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/collect/trash_inodes.h"
#include "app/options/trash_options.h"
#include "ntfs/inode_entries.h"

namespace {

_inode_attributes walked(uint64_t number, uint64_t folder) {
    _inode_attributes e = file_entry(number, "$R" + std::to_string(number), folder);
    e.record_offset = number * 1024;
    return e;
}

struct payload_row {
    uint64_t payload;
    uint64_t folder;
    bool named;
};

}  // namespace

TEST(WitnessChecks, PayloadsTheirFolderIndexDoesNotName) {
    const uint64_t bound = uint64_t(1) << 20;  // the bitmap covers less
    const uint64_t far = uint64_t(1) << 40;
    const std::vector<std::vector<payload_row>> scenes = {
        {
            {100, 40, true},
            {101, 40, false},
            {200, 40, true},  // the highest named
            {201, 40, false},
            {255, 40, false},  // the last of 200's 64 numbers
            {256, 40, false},  // past them
            {102, 41, false},  // its folder's index was not read: not judged
        },
        {
            {bound - 1, 40, true},
            {bound, 40, true},
            {bound + 1, 40, false},
            {far, 40, true},
            {far + 1, 40, false},
            {7, 40, false},
        },
    };
    for (const std::vector<payload_row>& rows : scenes) {
        SCOPED_TRACE(rows.front().payload);
        trash_options o;
        o.m_record_size = 1024;
        o.m_volume_said = "prob reading volume: v.img: ";
        o.m_in_use_bits.assign(64, 0xFF);  // records 0-511, all in use
        o.m_indexes_read.insert(40);
        for (const payload_row& r : rows)
            if (r.named) o.m_indexed_live.add(r.payload, "$R" + std::to_string(r.payload), false, false, r.folder);
        // Named by another folder's index: named all the same.
        o.m_indexed_live.add(150, "$R150", false, false, 41);
        o.m_indexed_live.finish();
        std::string want;
        std::vector<std::string> marks;
        uint64_t said_count = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const payload_row& r = rows[i];
            trash_entry& t = o.m_results.emplace(std::string(1, char('a' + i)), trash_entry())->second;
            t.index_inode = walked(50 + i, r.folder);
            t.resolved = 1;
            t.payload_inode = walked(r.payload, r.folder);
            const bool said = !r.named && r.folder == 40;
            if (said) {
                want += "prob reading volume: v.img: record " + std::to_string(r.payload) +
                        " is in use, yet the index of its folder, record 40, does not name it: its rows are of a file "
                        "in use\n";
                ++said_count;
            }
            marks.push_back(said ? "the index of record 40 does not name record " + std::to_string(r.payload) : "");
        }
        testing::internal::CaptureStderr();
        o.judge_rows_against_witnesses();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
        EXPECT_EQ(o.m_unread_records, said_count);
        size_t i = 0;
        for (const auto& [key, t] : o.m_results) {
            SCOPED_TRACE(t.payload_inode.inode);
            EXPECT_EQ(t.witness, marks[i++]);
        }
    }
}
