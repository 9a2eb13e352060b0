#pragma once
// MFT entry categories: one small summary per FILE record (reference,
// parent, deleted / directory / extension flags, link count, modification
// time, lower-case name with its MD5 digest and extension) with the record's
// attribute items, filled for every record of a volume's $MFT, plainly or
// under caller-supplied tests; a regrouping by extension and three lookups
// over attribute items.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disk/file_reference.h"
#include "ntfs/records/attribute_stats.h"

class CNtfs;

struct MFT_CATEGORY_ENTRY {
    // Summary word: bits 0-59 the $STANDARD_INFORMATION modification time
    // without its top four bits, 60 not in use, 61 directory.
    static constexpr uint64_t k_time_mask = (1ull << 60) - 1;
    static constexpr uint64_t k_summary_deleted = 1ull << 60;
    static constexpr uint64_t k_summary_directory = 1ull << 61;
    // Record word: bits 0-47 the parent record, then the flags below and the
    // link count (low four bits) in bits 52-55.
    static constexpr uint64_t k_parent_mask = mft_record_mask;
    static constexpr uint64_t k_deleted = 1ull << 48;
    static constexpr uint64_t k_directory = 1ull << 49;
    static constexpr uint64_t k_has_runs = 1ull << 50;
    static constexpr uint64_t k_read = 1ull << 51;
    static constexpr int k_links_shift = 52;
    static constexpr uint64_t k_links_mask = 0xFull << k_links_shift;
    static constexpr uint64_t k_cleared_marks = (1ull << 56) | (1ull << 60);
    static constexpr uint64_t k_has_base = 1ull << 61;

    uint64_t summary = 0;
    uint8_t digest_head[8] = {};   // MD5 bytes 0-7 of the name
    char extension[4] = {};        // no terminator when four characters long
    uint8_t digest_tail[4] = {};   // MD5 bytes 12-15 of the name
    NTFS_MFT_SEGMENT_REFERENCE file_reference = 0;
    uint64_t record_word = 0;
    std::string name;
    std::vector<std::string> path_components;  // nearest folder first
    std::string hash_text;
    uint8_t flag_byte = 0;
    std::vector<_test_attribute_stats> attributes;
    std::set<NTFS_MFT_SEGMENT_REFERENCE> references;

    MFT_CATEGORY_ENTRY() { clear(); }
    MFT_CATEGORY_ENTRY(const MFT_CATEGORY_ENTRY&) = default;
    MFT_CATEGORY_ENTRY& operator=(const MFT_CATEGORY_ENTRY&) = default;
    MFT_CATEGORY_ENTRY(MFT_CATEGORY_ENTRY&&) noexcept = default;
    MFT_CATEGORY_ENTRY& operator=(MFT_CATEGORY_ENTRY&&) noexcept = default;
    ~MFT_CATEGORY_ENTRY() = default;

    void clear();
    void clear_category_key();

    uint64_t parent() const { return record_word & k_parent_mask; }
    uint32_t link_count() const { return uint32_t((record_word & k_links_mask) >> k_links_shift); }
    // The extension up to its first zero byte, at most four characters.
    std::string extension_text() const;
};

// The name and parent of one readable record.
struct MFT_w_name {
    uint64_t record = 0;
    uint64_t parent = 0;
    std::string name;
};

// One test supplied by a caller. Kinds 1 to 4 test the entry itself (bytes:
// the MFT_CATEGORY_ENTRY, length: its size), 30 to 39 bytes of the entry's
// unnamed $DATA from offset for length bytes; other kinds are ignored.
struct mft_attribute_test;
using mft_attribute_test_fn = bool (*)(const mft_attribute_test& test, const uint8_t* bytes, uint64_t length);
struct mft_attribute_test {
    int32_t kind = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    mft_attribute_test_fn test_fn = nullptr;
    uint8_t enabled = 0;
    void* context = nullptr;  // the test function's own
};

// Every record of the volume's $MFT into the map (not cleared; an entry
// already there stays). True when the map is not empty at the end.
bool categorize_all_mft_entries(CNtfs* volume, std::map<uint64_t, MFT_CATEGORY_ENTRY>& out);
// The entries that pass the tests into out (not cleared), the name and
// parent of every readable record into names (cleared first); progress on
// the status line when asked.
bool categorize_mft_entries(CNtfs* volume, std::map<uint64_t, MFT_CATEGORY_ENTRY>& out,
                            std::map<uint64_t, MFT_w_name>& names, std::vector<mft_attribute_test>& tests,
                            bool progress);
// The tests against one entry, its data tests on attributes[data_index]
// (-1: none); all: every test must pass, else one passing test suffices.
bool apply_attribute_tests(CNtfs* volume, MFT_CATEGORY_ENTRY* entry, int32_t data_index,
                           std::vector<mft_attribute_test>& tests, bool all);
bool regroup_categories_by_extension(const std::map<uint64_t, MFT_CATEGORY_ENTRY>& in,
                                     std::multimap<std::string, MFT_CATEGORY_ENTRY>& out);

bool get_fn_times(const std::vector<_test_attribute_stats>& attributes, uint64_t* modified, uint64_t* created,
                  uint64_t* accessed, uint64_t* mft_changed);
bool get_si_times(const std::vector<_test_attribute_stats>& attributes, uint64_t* modified, uint64_t* created,
                  uint64_t* accessed, uint64_t* mft_changed);
bool get_base_reference(const std::vector<_test_attribute_stats>& attributes, uint64_t* out);
