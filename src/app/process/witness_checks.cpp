// A row's records judged against the volume's other witnesses, as the walker
// and the lister judge theirs: the $MFT's bitmap against a record's in-use
// flag, and the live entries of its folder's index against a payload in use.
// A restore that a lost write of the $MFT undid leaves the item's records
// back in use as they were in the bin; both witnesses say otherwise.
#include <string>

#include "app/collect/trash_inodes.h"
#include "frame/console/status_line.h"
#include "ntfs/records/damage_text.h"

namespace {

void add_mark(std::string& marks, const std::string& mark) {
    if (marks.find(mark) != std::string::npos) return;
    if (!marks.empty()) marks += "; ";
    marks += mark;
}

}  // namespace

bool _trash_inodes::walked_in_place(const _inode_attributes& e) const {
    if (e.inode == 0 || e.inode == host_file_key || m_record_size == 0) return false;
    // A record carved from clusters lies nowhere in the $MFT.
    if (!e.tag.empty() && e.tag != m_tag) return false;
    uint64_t place = 0;
    if (m_mft_spans.empty()) return e.record_offset == e.inode * m_record_size;
    return mft_place(e.record_offset, place) && place == e.inode;
}

void _trash_inodes::judge_record_witnesses(const _inode_attributes& e, bool payload, std::string& marks) {
    if (!walked_in_place(e)) return;
    const uint64_t n = e.inode;
    if (n / 8 < m_in_use_bits.size()) {
        const bool marked = (m_in_use_bits[n / 8] >> (n % 8)) & 1;
        if (marked != (e.in_use != 0)) {
            if (m_witness_said.insert(n).second) {
                print_error("%s%s\n", m_volume_said.c_str(), in_use_disagreement_text(n, e.in_use != 0).c_str());
                ++m_witness_faults;
            }
            add_mark(marks, "the $MFT's bitmap calls record " + std::to_string(n) + (marked ? " in use" : " free"));
        }
    }
    uint64_t folder = 0;
    if (!payload || !e.in_use || !e.first_parent(folder) || !m_indexes_read.count(folder)) return;
    if (m_indexed_live.find(n)) return;
    if (m_witness_said.insert(n | (uint64_t(1) << 63)).second) {
        print_error("%s%s\n", m_volume_said.c_str(), unindexed_in_use_text(n, folder).c_str());
        ++m_witness_faults;
    }
    add_mark(marks, "the index of record " + std::to_string(folder) + " does not name record " + std::to_string(n));
}

void _trash_inodes::judge_rows_against_witnesses() {
    if (m_in_use_bits.empty() && m_indexes_read.empty()) return;
    for (auto& [key, row] : m_results) {
        std::string marks;
        judge_record_witnesses(row.index_inode, false, marks);
        if (row.resolved) judge_record_witnesses(row.payload_inode, true, marks);
        if (!marks.empty()) row.witness = std::move(marks);
    }
    m_unread_records += m_witness_faults;
}
