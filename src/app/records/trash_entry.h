#pragma once
// One deleted item, and the readers of the three Recycle-Bin index formats:
// $I version 1 (fixed 260-unit path), $I version 2 (counted path) and INFO2
// (800-byte records behind a 20-byte header). Every reader takes the bytes
// and the number of bytes it may read, and never reads past that number.
#include <cstdint>
#include <functional>
#include <map>
#include <memory_resource>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/inode_facts.h"
#include "ntfs/collection/inode_collection.h"
#include "util/lean/interned_text.h"
#include "util/lean/lean_value.h"

class cmd_params;

class trash_entry {
public:
    // Small members side by side: a run keeps one per deleted item.
    uint32_t version = 0;   // 0 INFO2, 1 or 2 for $I
    uint32_t rec_num = 0;
    uint32_t drive_num = 0;  // 0 = A:
    uint8_t carved = 0;
    uint8_t resolved = 0;
    // The file a paired row shows is most often its path itself: then
    // `sub_path` holds nothing, and this says so.
    uint8_t sub_path_is_path = 0;
    std::string src;        // name of the index file, or the carve label
    std::string path;       // path before deletion, UTF-8
    // The label of the pass or road that found the row, where one is said:
    // a handful of texts a run, held once.
    interned_text other_info;
    // What the volume's other witnesses say against the row's records;
    // mostly empty, a pointer until it holds a text.
    lean_value<std::string> witness;
    // Only carved INFO2 windows hold bytes here.
    lean_value<std::vector<uint8_t>> carved_data;
    uint64_t deleted_time = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    // Of the index file's and the payload's records, only what the row
    // reads: a run holds a row per deleted item, and two whole decoded
    // records were most of its size.
    row_inode_facts index_inode;
    // The folder every row of a SID folder shares: one copy per text.
    interned_text user_sid;
    row_payload_facts payload_inode;
    // What the row shows for the file once resolved, where it is not
    // `path` itself (read it through shown_sub_path).
    lean_value<std::string> sub_path;

    // The file column of a resolved row: `path`, with what lies below a
    // payload folder, or the payload's own name where no record named it.
    const std::string& shown_sub_path() const { return sub_path_is_path ? path : sub_path.get(); }
    // Sets it; a text that is `path` itself is not held twice.
    void set_sub_path(std::string_view text);

    // Every field back to its default except `index_inode`.
    void reset();
    const char* get_ver() const;
};

// A run's rows by result key, in the order the report writes them; the
// collection keeps their nodes in a pool of their own.
using trash_results = std::pmr::multimap<std::string, trash_entry>;

// Layout constants of the formats.
namespace trash_layout {
inline constexpr int32_t i_v2_min = 30;
inline constexpr int32_t i_v2_path = 28;
// The field is a 32-bit count; a Windows path runs to 32,767 units and its NUL.
inline constexpr uint32_t i_v2_max_units = 32768;
inline constexpr int32_t i_v1_size = 544;
inline constexpr int32_t i_v1_path = 24;
inline constexpr int32_t path_field_bytes = 520;  // 260 UTF-16 units
inline constexpr int32_t info2_header = 20;
inline constexpr int32_t info2_record = 800;
inline constexpr int32_t info2_slot_start = 16;   // slot i = 16 + 800 * i
inline constexpr int32_t info2_min = 816;
inline constexpr int32_t info2_tail_min = 289;
// A named file's trailing record gives a row once its fixed fields (ANSI
// path, numbers, time, size) are whole: 280 of its bytes, from its slot.
inline constexpr int32_t info2_tail_row_min = 284;
inline constexpr int32_t ansi_field = 260;
}  // namespace trash_layout

bool check_i_record_v2(const uint8_t* record, int32_t length, bool strict);
bool read_i_record_v2(trash_entry& entry, const uint8_t* record, int32_t length);
bool read_i_record_v2(trash_entry& entry, const uint8_t* record, int32_t length,
                      const _inode_attributes* index_inode);
bool add_i_record_v2(std::vector<trash_entry>& entries, const uint8_t* record, int32_t length,
                     bool append, const _inode_attributes* index_inode);

// The fields of a $I record that passed check_i_record_v1 or
// check_i_record_v2 (as its version field says) into a fresh entry; the
// index file's facts are not touched.
void take_i_record(trash_entry& entry, const uint8_t* record, int32_t length);
// A row's index file facts, its source, offset and label.
void copy_index_facts(trash_entry& entry, const _inode_attributes& index_inode);
// The same from an entry that nothing reads them from again: its path moves
// over, and the entry is left with no runs or parents, as take_facts and
// take_used_facts leave one.
void take_index_facts(trash_entry& entry, _inode_attributes& index_inode);
// take_facts for an entry used up by its row: its parent references move
// over too, and `src` keeps none.
void take_used_facts(_inode_attributes& to, _inode_attributes& src);

bool check_i_record_v1(const uint8_t* record, int32_t length, bool strict);
bool read_i_record_v1(trash_entry& entry, const uint8_t* record, int32_t length);
bool read_i_record_v1(trash_entry& entry, const uint8_t* record, int32_t length,
                      const _inode_attributes* index_inode);
bool add_i_record_v1(std::vector<trash_entry>& entries, const uint8_t* record, int32_t length,
                     bool append, const _inode_attributes* index_inode);

// The INFO2 header mark: the u32 record size at byte 12 is 800 (false when
// fewer than 16 bytes are present).
bool is_info2_header(const uint8_t* data, int32_t length);
// `slot` points 4 bytes before the record; `length` counts from the slot.
bool check_info2_record(const uint8_t* slot, int32_t length, bool strict);
bool read_info2_record(trash_entry& entry, const uint8_t* slot, int32_t length);
bool read_info2_record(trash_entry& entry, const uint8_t* slot);
// A trailing record that the data ends inside: whether the reader kept a
// row of it, its number and the bytes of its 800 that are there. One too
// short for a row (its fixed fields not whole, or failing the test) is told
// all the same, with what is left of it in `holds`.
struct info2_cut_record {
    bool kept = false;
    bool cut = false;
    uint32_t rec_num = 0;
    int32_t bytes = 0;
    std::string holds;
};
// Every record of INFO2 data (header included). Records of a named index file
// take the lenient test; carved data the strict one (drive letter and colon).
// A record that the data cuts is kept after whole ones; `cut`, when given,
// tells of it. Where its UTF-16 path is cut and its ANSI path is whole, the
// entry takes the ANSI path.
bool add_info2_records(std::vector<trash_entry>& entries, const uint8_t* data, int32_t length,
                       bool append, const _inode_attributes* index_inode, bool carved);
bool add_info2_records(std::vector<trash_entry>& entries, const uint8_t* data, int32_t length,
                       bool append, const _inode_attributes* index_inode, bool carved, info2_cut_record* cut);
// The same, handing the entries over to `take` each time `every` of them
// are held (and not after the last): a large INFO2's rows are filed as its
// records are read, never all held at once beside their rows.
struct info2_hand_over {
    size_t every = 0;
    std::function<void(std::vector<trash_entry>&)> take;
};
bool add_info2_records(std::vector<trash_entry>& entries, const uint8_t* data, int32_t length,
                       bool append, const _inode_attributes* index_inode, bool carved, info2_cut_record* cut,
                       const info2_hand_over& hand_over);
// "record N is cut after B of its 800 bytes: its path may be partial"; for
// one that gave no row, "record[ N] is cut after B of its 800 bytes: no row;
// what is left holds ...".
std::string info2_cut_text(const info2_cut_record& cut);

// "version 2 file of N bytes is cut inside its U-unit path: its path may be
// partial" when a $I of version 2 ends before the path its length field
// counts (Windows writes that many units, the NUL included); empty when the
// bytes hold it whole or are no version 2 record.
std::string i_v2_cut_text(const uint8_t* data, int32_t length);
// Why a $I read as version 1 or 2 by its field's low half is damaged: the
// field is 64 bits, its high half 0; empty when it is.
std::string i_version_text(const uint8_t* data, int32_t length);

// Why the bytes of an index file named `name` ("$I..." or holding "INFO2")
// give no record, for the examiner; empty when they are a valid INFO2 header,
// since an INFO2 with no record left is a finding rather than a fault.
// `cut`, when given, tells whether the reason is that the data ends too soon.
std::string index_file_problem(const std::string& name, const uint8_t* data, int32_t length, bool* cut = nullptr);
// A whole INFO2 header followed by nothing but zeros: the index of an emptied
// Recycle Bin, which is a finding, not damage.
bool info2_holds_no_record(const uint8_t* data, int32_t length);

// The whole records of INFO2 data that the reader passes over for their
// deletion time alone (a path is there, the time is not plausible), each as
// "record N: deletion time T is not plausible", N its own record number.
std::vector<std::string> info2_records_skipped_for_time(const uint8_t* data, int32_t length);

// Labelled text lines of one entry.
void dump_trash_entry(const trash_entry& entry, std::ostream& out, const cmd_params* opts);
