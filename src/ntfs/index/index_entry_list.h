#pragma once
// A folder's index entries as the lookups of a whole folder tree need them:
// per entry its file reference, parent record, whether it names a folder,
// and for live ones the name (UTF-8) and its namespace. The live ones keep
// the live map's rules: one per key (parent record and lower-cased name),
// the first met, in the map's key order (asked, also each name that differs
// from it in case alone: the twins of a case-sensitive folder); the others
// stay in the order met.
// Flat and reused from folder to folder, so that a folder of a hundred
// thousand entries costs no allocation per entry.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/index/index_entries.h"

class index_entry_list final : public index_entry_sink {
public:
    struct item {
        uint64_t reference = 0;  // as the entry holds it, sequence included
        uint64_t parent = 0;     // record number (low 48 bits)
        uint64_t name_at = 0;    // live ones: the name's place among names
        uint32_t name_length = 0;
        uint8_t folder = 0;
        uint8_t name_space = 0;  // live ones
    };

    void clear();
    void take(const index_entry_met& entry) override;
    // Orders the live items by key and keeps the first met of each key (and
    // of each spelling of it, with keep_case_twins); due once the folder's
    // nodes are walked, before live() is read.
    void finish();
    // A key's names that differ in case alone (POSIX names, each a file of
    // its own) are kept, each after the first of its spelling; the live map
    // keeps only the first. Off after construction; clear() keeps it.
    void keep_case_twins(bool keep) { m_keep_twins = keep; }

    // In the live map's order once finished.
    const std::vector<item>& live() const { return m_live; }
    // Entries of free blocks and slack, in the order met (no name kept).
    const std::vector<item>& slack() const { return m_slack; }
    bool empty() const { return m_live.empty() && m_slack.empty(); }
    std::string_view name(const item& i) const { return std::string_view(m_names).substr(i.name_at, i.name_length); }

private:
    struct order_key {
        uint64_t parent = 0;
        uint64_t prefix = 0;  // the first 8 bytes of the lower-cased name, big-endian
        uint32_t index = 0;   // place among the live items, as met
    };
    bool before(const order_key& a, const order_key& b) const;
    void radix_pass(uint64_t order_key::*field, uint64_t varying);
    void sort_order();

    std::vector<item> m_live, m_slack, m_kept;
    std::vector<order_key> m_order, m_spare;
    std::string m_names, m_lowered;
    bool m_keep_twins = false;
};
