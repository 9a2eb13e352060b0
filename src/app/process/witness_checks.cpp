// A row's records judged against the volume's other witnesses, as the walker
// and the lister judge theirs: the $MFT's bitmap against a record's in-use
// flag, and the live entries of its folder's index against a payload in use.
// A restore that a lost write of the $MFT undid leaves the item's records
// back in use as they were in the bin; both witnesses say otherwise. A lost
// $I record is tied to the $R of its name that the walk still holds.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "app/collect/trash_inodes.h"
#include "frame/console/status_line.h"
#include "ntfs/records/damage_text.h"
#include "util/text/qe_string.h"

namespace {

void add_mark(std::string& marks, const std::string& mark) {
    if (marks.find(mark) != std::string::npos) return;
    if (!marks.empty()) marks += "; ";
    marks += mark;
}

}  // namespace

bool _trash_inodes::walked_in_place(const row_inode_facts& e) const {
    if (e.inode == 0 || e.inode == host_file_key || m_record_size == 0) return false;
    // A record carved from clusters lies nowhere in the $MFT.
    if (carved_copy(e)) return false;
    uint64_t place = 0;
    if (m_mft_spans.empty()) return e.record_offset == e.inode * m_record_size;
    return mft_place(e.record_offset, place) && place == e.inode;
}

void _trash_inodes::judge_record_witnesses(const row_inode_facts& e, bool payload, std::string& marks) {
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
    if (live_named(n)) return;
    if (m_witness_said.insert(n | (uint64_t(1) << 63)).second) {
        print_error("%s%s\n", m_volume_said.c_str(), unindexed_in_use_text(n, folder).c_str());
        ++m_witness_faults;
    }
    add_mark(marks, "the index of record " + std::to_string(folder) + " does not name record " + std::to_string(n));
}

bool _trash_inodes::live_named(uint64_t number) const {
    if (number / 64 < m_live_named.size()) return (m_live_named[number / 64] >> (number % 64)) & 1;
    return m_indexed_live.find(number) != nullptr;
}

void _trash_inodes::judge_rows_against_witnesses() {
    if (m_in_use_bits.empty() && m_indexes_read.empty()) return;
    // Every row's payload is looked up among the live items: as a bit below
    // the bound, which no forged number past the volume's records grows, and
    // by a search past it.
    m_live_named.clear();
    if (!m_indexes_read.empty()) {
        const uint64_t bound = std::max<uint64_t>(uint64_t(m_in_use_bits.size()) * 8, uint64_t(1) << 20);
        uint64_t highest = 0;
        for (const indexed_item& item : m_indexed_live)
            if (item.number < bound) highest = std::max(highest, item.number + 1);
        m_live_named.assign(size_t((highest + 63) / 64), 0);
        for (const indexed_item& item : m_indexed_live)
            if (item.number / 64 < m_live_named.size()) m_live_named[item.number / 64] |= uint64_t(1) << (item.number % 64);
    }
    // Most records agree with both witnesses: told at a glance, and judged
    // whole (where they were read, what is said) only otherwise.
    uint64_t read_folder = no_index;
    auto quiet = [&](const auto& e, bool payload) {
        const uint64_t n = e.inode;
        if (n / 8 < m_in_use_bits.size() && ((m_in_use_bits[n / 8] >> (n % 8)) & 1) != (e.in_use != 0)) return false;
        uint64_t folder = 0;
        if (!payload || !e.in_use || !e.first_parent(folder) || live_named(n)) return true;
        if (folder == read_folder) return false;
        if (!m_indexes_read.count(folder)) return true;
        read_folder = folder;
        return false;
    };
    for (auto& [key, row] : m_results) {
        const bool index_quiet = quiet(row.index_inode, false);
        if (index_quiet && (!row.resolved || quiet(row.payload_inode, true))) continue;
        std::string marks;
        judge_record_witnesses(row.index_inode, false, marks);
        if (row.resolved) judge_record_witnesses(row.payload_inode, true, marks);
        if (!marks.empty()) row.witness = std::move(marks);
    }
    // An index file that gave no row (an INFO2 holding only its header) is
    // judged all the same: a lost write of its record brings it back in
    // use, empty as it was, where the bitmap calls it free.
    std::string unrowed;
    for (const auto& [key, index] : m_index_files)
        if (index < m_entries.size() && !quiet(m_entries[index], false))
            judge_record_witnesses(row_inode_facts(m_entries[index]), false, unrowed);
    std::vector<uint64_t>().swap(m_live_named);
    m_unread_records += m_witness_faults;
}

std::string _trash_inodes::lost_index_file_payload(uint64_t folder, const std::string& name) {
    if (index_name_of(name) != index_name_kind::i_file) return std::string();
    if (!m_unpaired_payloads_known) {
        m_unpaired_payloads_known = 1;
        // Keyed as pairing keys them: the payload's name lower-cased.
        std::set<std::pair<uint64_t, std::string>> held_i;
        for (const _inode_attributes& e : m_entries) {
            uint64_t parent = 0;
            if (e.name.size() < 8 || e.name[0] != '$' || !e.first_parent(parent)) continue;
            if (index_name_of(e.name) == index_name_kind::i_file) {
                held_i.emplace(parent, i_payload_name(e.name));
            } else if (e.name[1] == 'R' || e.name[1] == 'r') {
                std::string key = e.name;
                to_lower(key);
                m_unpaired_payloads.emplace(std::make_pair(parent, std::move(key)), unpaired_payload{e.inode, e.name});
            }
        }
        for (const auto& held : held_i) m_unpaired_payloads.erase(held);
    }
    const auto found = m_unpaired_payloads.find({folder, i_payload_name(name)});
    if (found == m_unpaired_payloads.end()) return std::string();
    return "; its payload " + found->second.name + " (record " + std::to_string(found->second.record) +
           ") stands in the same folder without it";
}

void _trash_inodes::say_torn_carved_records(const std::string& prefix) {
    for (const auto& [offset, copy] : m_torn_carved) {
        print_error("%srecord %llu carved at offset 0x%llx does not end its sector %u with its update sequence number: "
                    "that sector is not as the record was written (lost, or written apart from the rest)\n",
                    prefix.c_str(), static_cast<unsigned long long>(copy.record), static_cast<unsigned long long>(offset),
                    copy.sector);
        ++m_unread_records;
    }
}

void _trash_inodes::mark_torn_carved_rows() {
    if (m_torn_carved.empty()) return;
    auto mark = [this](const row_inode_facts& e, std::string& marks) {
        if (!carved_copy(e)) return;
        const auto torn = m_torn_carved.find(e.record_offset);
        if (torn == m_torn_carved.end() || torn->second.record != e.inode) return;
        char at[24];
        std::snprintf(at, sizeof at, "0x%llx", static_cast<unsigned long long>(e.record_offset));
        add_mark(marks, "sector " + std::to_string(torn->second.sector) + " of record " + std::to_string(e.inode) +
                            " carved at offset " + at + " is not as the record was written");
    };
    for (auto& [key, row] : m_results) {
        std::string marks = row.witness;
        mark(row.index_inode, marks);
        if (row.resolved) mark(row.payload_inode, marks);
        row.witness = std::move(marks);
    }
}
