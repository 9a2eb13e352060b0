// A row's slim facts of its index file and payload: what they take from a
// decoded record, what they leave in it, and that the report shows from them
// what it showed from the whole record.
#include <gtest/gtest.h>

#include <string>

#include "app/records/inode_facts.h"
#include "app/records/trash_entry.h"
#include "app/report/trash_report.h"

namespace {

constexpr uint64_t ref(uint64_t sequence, uint64_t record) { return sequence << 48 | record; }

// A payload's decoded record with every fact a row reads, and some it does
// not (runs, bytes, other times and sizes).
_inode_attributes payload_record() {
    _inode_attributes e;
    e.inode = 0x41;
    e.sequence = 3;
    // The smallest reference comes first, whatever its record number.
    e.parents = {ref(2, 0x28), ref(1, 0x30)};
    e.name = "$RABC.txt";
    e.full_path = "/ev/S-1-5-21-1/$RABC.txt";
    e.in_use = 1;
    e.record_offset = 0xc0010400;
    e.data_size = 7;
    e.alloc_size = 4096;
    e.si_times.set_times(11, 22, 33, 44, 1);
    e.filename_times.set_times(55, 66, 77, 88, 1);
    const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
    e.zone_data.assign(zone.begin(), zone.end());
    e.data_runs.push_back(_cluster_run{});
    e.file_data.assign(7, 'x');
    e.lsn = 99;
    return e;
}

// A $I row of version 2 whose record says 5 bytes, from its index file.
trash_entry index_row() {
    _inode_attributes index;
    index.inode = 0x40;
    index.parents = {ref(1, 0x30)};
    index.name = "$IABC.txt";
    index.full_path = "/ev/S-1-5-21-1/$IABC.txt";
    index.in_use = 1;
    index.record_offset = 0xc0010000;
    trash_entry row;
    row.version = 2;
    row.size = 5;
    row.deleted_time = 1234;
    row.path = "C:\\a.txt";
    row.user_sid = "S-1-5-21-1";
    copy_index_facts(row, index);
    return row;
}

}  // namespace

TEST(RowFacts, TakenPayloadShowsAsTheRecordDid) {
    _inode_attributes payload = payload_record();
    trash_entry row = index_row();
    row.resolved = 1;
    row.set_sub_path(row.path);
    take_row_facts(row.payload_inode, payload);
    const row_payload_facts& p = row.payload_inode;
    EXPECT_EQ(p.inode, 0x41u);
    uint64_t parent = 0;
    ASSERT_TRUE(p.first_parent(parent));
    EXPECT_EQ(parent, 0x30u);
    EXPECT_EQ(p.name, "$RABC.txt");
    EXPECT_EQ(p.full_path, "/ev/S-1-5-21-1/$RABC.txt");
    EXPECT_EQ(p.in_use, 1);
    EXPECT_EQ(p.record_offset, 0xc0010400u);
    EXPECT_EQ(p.data_size, 7u);
    EXPECT_EQ(p.si_times.stamp_m, 11u);
    EXPECT_EQ(p.si_times.stamp_a, 22u);
    EXPECT_EQ(p.si_times.stamp_c, 33u);
    EXPECT_EQ(p.si_times.stamp_b, 44u);
    EXPECT_EQ(trash_source_text(row, false),
              "{/ev/S-1-5-21-1/$RABC.txt=[\"inode\":\"65\";\"parent_inode\":\"48\"];\"src\":\"$IABC.txt\";"
              "\"record_size\":\"5\";\"offset\":\"3221292032\"}");
    EXPECT_EQ(trash_source_text(row, true),
              "{/ev/S-1-5-21-1/$RABC.txt=[\"inode\":\"0x41\";\"parent_inode\":\"0x30\"];\"src\":\"$IABC.txt\";"
              "\"record_size\":\"0x05\";\"offset\":\"0xc0010400\"}");
    EXPECT_EQ(trash_extra_text(row), "{zone_info={\"ZoneId\":\"3 [internet]\"};}");
    // The used-up record is left as before: its name, sizes and bytes stay,
    // its path, runs and parents went with the row.
    EXPECT_EQ(payload.name, "$RABC.txt");
    EXPECT_EQ(payload.data_size, 7u);
    EXPECT_EQ(payload.file_data.size(), 7u);
    EXPECT_TRUE(payload.full_path.empty());
    EXPECT_TRUE(payload.data_runs.empty());
    EXPECT_TRUE(payload.parents.empty());
}

TEST(RowFacts, CopiedPayloadLeavesTheRecordWhole) {
    const _inode_attributes payload = payload_record();
    row_payload_facts p;
    p = payload;
    EXPECT_EQ(p.full_path, payload.full_path);
    EXPECT_EQ(p.data_size, 7u);
    EXPECT_EQ(p.si_times.stamp_b, 44u);
    EXPECT_EQ(p.zone_data.size(), payload.zone_data.size());
    // Cleared, the facts show nothing: no parent, no zone.
    p.clear();
    uint64_t parent = 1;
    EXPECT_FALSE(p.first_parent(parent));
    EXPECT_EQ(parent, 0u);
    EXPECT_TRUE(p.full_path.empty());
    EXPECT_TRUE(p.zone_data.empty());
    EXPECT_EQ(p.si_times.stamp_m, 0u);
}

TEST(RowFacts, UnpairedRowNamesItsIndexFile) {
    trash_entry row = index_row();
    // A row filled before from a payload keeps nothing of it.
    _inode_attributes payload = payload_record();
    row.payload_inode = payload;
    row.payload_inode = row.index_inode;
    EXPECT_EQ(row.payload_inode.data_size, 0u);
    EXPECT_EQ(row.payload_inode.si_times.stamp_c, 0u);
    EXPECT_EQ(trash_source_text(row, true),
              "{/ev/S-1-5-21-1/$IABC.txt=[\"inode\":\"0x40\";\"parent_inode\":\"0x30\"];\"src\":\"$IABC.txt\";"
              "\"offset\":\"0xc0010000\"}");
    EXPECT_EQ(trash_extra_text(row), "");
}

TEST(RowFacts, IndexFactsBackAsAnEntryForTheReaders) {
    // A carved window's facts, as the carver sets them.
    row_inode_facts window;
    window.inode = 0x40;
    window.name = "carve from cluster";
    window.record_offset = 0x5000;
    window.tag = "unalloc scan";
    const _inode_attributes entry = inode_entry_of(window);
    EXPECT_EQ(entry.inode, 0x40u);
    EXPECT_EQ(entry.name, "carve from cluster");
    EXPECT_EQ(entry.record_offset, 0x5000u);
    EXPECT_EQ(entry.tag, "unalloc scan");
    EXPECT_TRUE(entry.parents.empty());
    trash_entry row;
    copy_index_facts(row, entry);
    EXPECT_EQ(row.src, "carve from cluster");
    EXPECT_EQ(row.other_info, "unalloc scan");
    EXPECT_EQ(row.offset, 0x5000u);
    EXPECT_EQ(row.index_inode.tag, "unalloc scan");
    EXPECT_EQ(row.index_inode.inode, 0x40u);
}

TEST(RowFacts, RowStaysSlim) {
    // Two whole decoded records made a row more than 1,100 bytes; a run
    // keeps one per deleted item.
    EXPECT_LE(sizeof(trash_entry), 480u);
    EXPECT_LT(sizeof(row_payload_facts), sizeof(_inode_attributes) / 2);
}
