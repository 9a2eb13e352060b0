#include "app/records/trash_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>

#include "app/records/inode_facts.h"
#include "frame/options/cmd_params.h"
#include "time/qe_time.h"
#include "time/time_format.h"
#include "util/bytes/le_read.h"
#include "util/cell/line_ends.h"
#include "util/text/qe_string.h"

namespace {

using namespace trash_layout;

// Judged on its UTC fields, as the constructor judges it, without the local
// ones (a zone lookup for every time read), and the calendar's work only
// outside the usual years.
bool valid_filetime(uint64_t ft) { return filetime_valid_utc(ft); }

// A drive letter and a colon, each one UTF-16 unit, at `p`.
bool drive_letter_units(const uint8_t* p) {
    // The caller must have four bytes present. "C:" is the bytes 43 00 3A 00: the letter is folded
    // to lower case, and both high bytes must be 0, so a wider character whose low byte happens to
    // be a letter fails.
    uint8_t c = p[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    return c >= 'a' && c <= 'z' && p[1] == 0 && p[2] == ':' && p[3] == 0;
}

// UTF-16LE text over at most `bytes` bytes, ending before the first NUL unit.
void utf16_into(std::string& out, const uint8_t* p, int32_t bytes) {
    out.clear();
    // An odd byte at the end is half a unit and is dropped: 7 bytes are read as 6. Fewer than 2,
    // or a negative count, leaves the text empty.
    if (bytes >= 2) utf16_to_string(p, out, bytes & ~1, false);
}

std::string utf16_field(const uint8_t* p, int32_t bytes) {
    std::string out;
    utf16_into(out, p, bytes);
    return out;
}

// What a row shows of its index file beside the file's facts.
void note_index_fields(trash_entry& entry, const _inode_attributes& index_inode) {
    entry.offset = index_inode.record_offset;
    entry.src = index_inode.name;
    entry.other_info = index_inode.tag;
}

}  // namespace

void copy_index_facts(trash_entry& entry, const _inode_attributes& index_inode) {
    note_index_fields(entry, index_inode);
    entry.index_inode = index_inode;
}

// Works as take_facts, with the parent set kept out of its way in a local. After the call,
// whatever set `to` held before is no longer in it.
void take_used_facts(_inode_attributes& to, _inode_attributes& src) {
    // Emptied first, the set costs the copy nothing, and moves over whole.
    std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
    parents.swap(src.parents);
    take_facts(to, src);
    // Put back only after take_facts has run, so that nothing it writes to the set can replace the
    // parents just saved.
    to.parents.swap(parents);
}

void take_index_facts(trash_entry& entry, _inode_attributes& index_inode) {
    // Read while index_inode is still whole: take_row_facts gets it as an object it may empty, so
    // the name, offset and tag have to be taken first.
    note_index_fields(entry, index_inode);
    take_row_facts(entry.index_inode, index_inode);
}

// An entry reused for a second record still holds the first one's index_inode after this, while
// src, offset and other_info are cleared. A caller that wants matching facts has to copy or take
// them again after each reset.
void trash_entry::reset() {
    version = 0;
    src.clear();
    path.clear();
    other_info.clear();
    witness.clear();
    carved = 0;
    carved_data.clear();
    rec_num = 0;
    drive_num = 0;
    deleted_time = 0;
    size = 0;
    offset = 0;
    user_sid.clear();
    resolved = 0;
    payload_inode.clear();
    sub_path.release();
    sub_path_is_path = 0;
}

// The comparison is with `path` as it is now. Set `path` first: once the flag is set, a later
// change of `path` also changes what shown_sub_path returns.
void trash_entry::set_sub_path(std::string_view text) {
    sub_path_is_path = text == path ? 1 : 0;
    if (sub_path_is_path) {
        sub_path.release();
    } else {
        // The text is copied into a new string before the assignment, so a view into the old
        // sub_path is still good here.
        sub_path = std::string(text);
    }
}

// Version 0 is also the default, so an entry that was never filled, or was just reset, reads as
// "WinXP" too.
const char* trash_entry::get_ver() const {
    switch (version) {
        case 0: return "WinXP";
        case 1: return "Win7 or 8";
        case 2: return "Win10";
        default: return "unk";
    }
}

// ---- $I version 2 -------------------------------------------------------------

bool check_i_record_v2(const uint8_t* record, int32_t length, bool strict) {
    // 30 bytes are the 28 before the path and its first unit, which is what the reads below touch:
    // version at 0, time at 16, unit count at 24, path at 28.
    if (!record || length < i_v2_min) return false;
    if (le::u32(record) != 2) return false;
    const uint32_t units = le::u32(record + 24);
    if (units == 0 || le::u16(record + i_v2_path) == 0) return false;
    // The count includes the NUL, so 2 is the shortest path, one character. The count is not held
    // against `length`: a record cut inside its path still passes, and take_i_record_v2 reads the
    // part that is there.
    if (units < 2 || units > i_v2_max_units) return false;
    // The drive letter and colon take bytes 28 to 31, past the 30 bytes the
    // length test guarantees.
    if (strict && (length < i_v2_path + 4 || !drive_letter_units(record + i_v2_path))) return false;
    return valid_filetime(le::u64(record + 16));
}

namespace {

// The fields of a record that passed check_i_record_v2, into a reset entry.
void take_i_record_v2(trash_entry& entry, const uint8_t* record, int32_t length) {
    // The smaller of the counted path and the bytes present is read. With 40 units in a record of
    // 100 bytes, want is 80 and avail is 72, so 36 units are read and the missing 4 are not looked
    // for.
    const int64_t want = static_cast<int64_t>(le::u32(record + 24)) * 2;
    const int32_t avail = length - i_v2_path;
    utf16_into(entry.path, record + i_v2_path, static_cast<int32_t>(std::min<int64_t>(want, avail)));
    entry.version = le::u32(record);
    entry.deleted_time = le::u64(record + 16);
    entry.size = le::u64(record + 8);
}

}  // namespace

// The entry is reset before the check, so after a false return it holds no field of an earlier
// record except index_inode.
bool read_i_record_v2(trash_entry& entry, const uint8_t* record, int32_t length) {
    entry.reset();
    if (!check_i_record_v2(record, length, false)) return false;
    take_i_record_v2(entry, record, length);
    return true;
}

bool read_i_record_v2(trash_entry& entry, const uint8_t* record, int32_t length,
                      const _inode_attributes* index_inode) {
    entry.reset();
    if (!record || !index_inode) return false;
    if (!check_i_record_v2(record, length, false)) return false;
    take_i_record_v2(entry, record, length);
    copy_index_facts(entry, *index_inode);
    return true;
}

bool add_i_record_v2(std::vector<trash_entry>& entries, const uint8_t* record, int32_t length,
                     bool append, const _inode_attributes* index_inode) {
    // A missing index_inode returns before the list is touched, even when append is false. A
    // record that fails the check below returns after the clearing, so the list is then empty.
    if (!index_inode) return false;
    if (!append) entries.clear();
    if (!check_i_record_v2(record, length, false)) return false;
    // Read in its place: a run files one per $I.
    trash_entry& entry = entries.emplace_back();
    // The new row is added only once the record has passed, so a failed one leaves no blank row
    // behind. Being new, it needs no reset.
    take_i_record_v2(entry, record, length);
    copy_index_facts(entry, *index_inode);
    return true;
}

// ---- $I version 1 -------------------------------------------------------------

bool check_i_record_v1(const uint8_t* record, int32_t length, bool strict) {
    // 544 is the 24 bytes before the path and its whole 520-byte field. Unlike version 2, a record
    // cut inside its path is refused, and the drive letter test below needs no length test of its
    // own.
    if (!record || length < i_v1_size) return false;
    if (le::u32(record) != 1) return false;
    if (le::u16(record + i_v1_path) == 0) return false;
    if (strict && !drive_letter_units(record + i_v1_path)) return false;
    return valid_filetime(le::u64(record + 16));
}

namespace {

// The fields of a record that passed check_i_record_v1, into a reset entry.
void take_i_record_v1(trash_entry& entry, const uint8_t* record, int32_t length) {
    // The whole 260-unit field: a 259-character path is kept whole.
    utf16_into(entry.path, record + i_v1_path, std::min(path_field_bytes, length - i_v1_path));
    // Version, size and time lie at the same offsets as in version 2; what differs is where the
    // path starts and how its length is known.
    entry.version = le::u32(record);
    entry.deleted_time = le::u64(record + 16);
    entry.size = le::u64(record + 8);
}

}  // namespace

bool read_i_record_v1(trash_entry& entry, const uint8_t* record, int32_t length) {
    entry.reset();
    if (!check_i_record_v1(record, length, false)) return false;
    take_i_record_v1(entry, record, length);
    return true;
}

bool read_i_record_v1(trash_entry& entry, const uint8_t* record, int32_t length,
                      const _inode_attributes* index_inode) {
    entry.reset();
    if (!record || !index_inode) return false;
    if (!check_i_record_v1(record, length, false)) return false;
    take_i_record_v1(entry, record, length);
    copy_index_facts(entry, *index_inode);
    return true;
}

// Same order as add_i_record_v2: the null test comes before the clearing, the record test after
// it, and the row is added last.
bool add_i_record_v1(std::vector<trash_entry>& entries, const uint8_t* record, int32_t length,
                     bool append, const _inode_attributes* index_inode) {
    if (!index_inode) return false;
    if (!append) entries.clear();
    if (!check_i_record_v1(record, length, false)) return false;
    trash_entry& entry = entries.emplace_back();
    take_i_record_v1(entry, record, length);
    copy_index_facts(entry, *index_inode);
    return true;
}

void take_i_record(trash_entry& entry, const uint8_t* record, int32_t length) {
    // Anything other than 1 is read as version 2, and no length is tested, so this relies on the
    // check made before. The entry is not reset either: fields outside the record keep their
    // values.
    if (le::u32(record) == 1) {
        take_i_record_v1(entry, record, length);
    } else {
        take_i_record_v2(entry, record, length);
    }
}

// ---- INFO2 --------------------------------------------------------------------
// Record byte k is slot byte k + 4.

namespace {

// The record number, at record byte 260, is slot byte 264. The UTF-16 path starts at slot byte 284
// and its 520 bytes end at 804, so its last two units lie in the first four bytes of the next
// slot.
constexpr int32_t slot_ansi = 4;
constexpr int32_t slot_rec_num = 264;
constexpr int32_t slot_drive = 268;
constexpr int32_t slot_time = 272;
constexpr int32_t slot_size = 280;
constexpr int32_t slot_wide = 284;

// The first unit of the UTF-16 path, 0 when the data ends before it.
uint16_t first_wide_unit(const uint8_t* slot, int32_t length) {
    // Missing data and an empty path give the same answer, so callers fall back to the ANSI path
    // in both cases.
    return length >= slot_wide + 2 ? le::u16(slot + slot_wide) : 0;
}

// The record test over the bytes present; `minimum` is what the caller
// requires from the slot (a whole record, or the trailing part, at least
// its fixed fields).
bool info2_test(const uint8_t* slot, int32_t length, bool strict, int32_t minimum) {
    // The second length test holds whatever `minimum` is: 284 bytes reach the end of the size
    // field, so the fixed fields can be read without further tests.
    if (!slot || length < minimum || length < slot_size + 4) return false;
    // One path is enough: a slot is refused only when both the ANSI and the UTF-16 path are empty.
    if (slot[slot_ansi] == 0 && first_wide_unit(slot, length) == 0) return false;
    // Drive number 0 is A: (a record deleted from a floppy), no gap.
    if (strict && (length < slot_wide + 4 || !drive_letter_units(slot + slot_wide))) return false;
    return valid_filetime(le::u64(slot + slot_time));
}

// The ANSI path's bytes up to its NUL, within its field and the bytes
// present; `whole` tells whether its NUL was there.
std::string ansi_path(const uint8_t* slot, int32_t length, bool& whole) {
    const uint8_t* ansi = slot + slot_ansi;
    // `length` must be over 4, or the limit turns negative and becomes huge as a size_t. Both
    // callers see to it: info2_read has passed the 284-byte test, and a cut tail is looked at only
    // when it has bytes past its first four.
    const int32_t limit = std::min(ansi_field, length - slot_ansi);
    const void* nul = std::memchr(ansi, 0, static_cast<size_t>(limit));
    whole = nul != nullptr;
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - ansi) : static_cast<size_t>(limit);
    return std::string(reinterpret_cast<const char*>(ansi), n);
}

// The UTF-16 path runs to the end of the bytes present without its NUL,
// short of its field's end.
bool wide_path_cut(const uint8_t* slot, int32_t length) {
    // Called only when the first unit is there and not 0, so the difference is positive. A tail of
    // 385 bytes leaves 101, rounded down to 100, which is 50 units to search for the NUL.
    const int32_t present = std::min(path_field_bytes, length - slot_wide) & ~1;
    // A field that is there in full is not cut, even when it has no NUL.
    if (present >= path_field_bytes) return false;
    for (int32_t k = 0; k < present; k += 2)
        if (le::u16(slot + slot_wide + k) == 0) return false;
    return true;
}

// Fills the entry from one slot and picks its path: the ANSI one when there is no UTF-16 path, or
// when a trailing record's UTF-16 path is cut and the ANSI one is complete; otherwise the UTF-16
// one. A `minimum` below 800 is what marks a trailing record.
bool info2_read(trash_entry& entry, const uint8_t* slot, int32_t length, bool strict, int32_t minimum) {
    entry.reset();
    if (!info2_test(slot, length, strict, minimum)) return false;
    bool whole = false;
    if (first_wide_unit(slot, length) == 0) {
        entry.path = ansi_path(slot, length, whole);
    } else if (std::string ansi = ansi_path(slot, length, whole);
               minimum < info2_record && whole && !ansi.empty() && wide_path_cut(slot, length)) {
        // A trailing record the data cuts: the path that is there whole.
        entry.path = std::move(ansi);
    } else {
        // In a slot of exactly 800 bytes this reads 516 bytes, or 258 units; the full 520 are read
        // when at least 804 bytes follow the slot's start.
        entry.path = utf16_field(slot + slot_wide, std::min(path_field_bytes, length - slot_wide));
    }
    entry.version = 0;
    entry.rec_num = le::u32(slot + slot_rec_num);
    entry.drive_num = le::u32(slot + slot_drive);
    entry.deleted_time = le::u64(slot + slot_time);
    entry.size = le::u32(slot + slot_size);
    return true;
}

}  // namespace

bool is_info2_header(const uint8_t* data, int32_t length) {
    return data && length >= 16 && le::u32(data + 12) == static_cast<uint32_t>(info2_record);
}

bool check_info2_record(const uint8_t* slot, int32_t length, bool strict) {
    return info2_test(slot, length, strict, info2_record);
}

bool read_info2_record(trash_entry& entry, const uint8_t* slot, int32_t length) {
    return info2_read(entry, slot, length, false, info2_record);
}

bool read_info2_record(trash_entry& entry, const uint8_t* slot) {
    return read_info2_record(entry, slot, info2_record);
}

bool add_info2_records(std::vector<trash_entry>& entries, const uint8_t* data, int32_t length,
                       bool append, const _inode_attributes* index_inode, bool carved) {
    // Each shorter overload fills in one more default and calls the next; the work is done in the
    // one that takes a hand_over.
    return add_info2_records(entries, data, length, append, index_inode, carved, nullptr);
}

std::string info2_cut_text(const info2_cut_record& cut) {
    if (cut.kept)
        return "record " + std::to_string(cut.rec_num) + " is cut after " + std::to_string(cut.bytes) + " of its " +
               std::to_string(info2_record) + " bytes: its path may be partial";
    // The number fills record bytes 260 to 263, so 264 bytes must be there. With fewer, rec_num is
    // 0 because it could not be read, and the text leaves it out.
    const bool numbered = cut.bytes >= slot_rec_num + 4 - slot_ansi;
    return "record" + (numbered ? " " + std::to_string(cut.rec_num) : std::string()) + " is cut after " +
           std::to_string(cut.bytes) + " of its " + std::to_string(info2_record) + " bytes: no row; what is left holds " +
           cut.holds;
}

namespace {

// What a trailing record too short for a row still holds, for its message:
// its ANSI path (or the part of it there) and its drive number.
std::string cut_record_holds(const uint8_t* slot, int32_t length) {
    // At most two parts: the path, then the drive number once slot bytes 268 to 271 are there.
    // `whole` decides whether the path is quoted as complete or as its first bytes.
    std::vector<std::string> parts;
    bool whole = false;
    const std::string ansi = ansi_path(slot, length, whole);
    if (!ansi.empty())
        parts.push_back((whole ? "the path \"" : "the first " + std::to_string(ansi.size()) + " bytes of its path \"") +
                        shown_evidence_text(ansi) + "\"");
    if (length >= slot_drive + 4) parts.push_back("drive number " + std::to_string(le::u32(slot + slot_drive)));
    if (parts.empty()) return "no path";
    return parts.size() == 1 ? parts[0] : parts[0] + " and " + parts[1];
}

}  // namespace

bool add_info2_records(std::vector<trash_entry>& entries, const uint8_t* data, int32_t length,
                       bool append, const _inode_attributes* index_inode, bool carved, info2_cut_record* cut) {
    // An empty hand_over has no `take`, so all rows stay in `entries`.
    return add_info2_records(entries, data, length, append, index_inode, carved, cut, info2_hand_over{});
}

bool add_info2_records(std::vector<trash_entry>& entries, const uint8_t* data, int32_t length,
                       bool append, const _inode_attributes* index_inode, bool carved, info2_cut_record* cut,
                       const info2_hand_over& hand_over) {
    // Cleared ahead of every return, so a caller that reuses the object never sees an earlier
    // file's cut record.
    if (cut) *cut = info2_cut_record{};
    if (!append) entries.clear();
    if (!index_inode || !data || length < info2_min) return false;
    if (!is_info2_header(data, length)) return false;

    trash_entry work;
    auto keep = [&]() {
        // Has to follow info2_read, whose reset clears src, offset and other_info; the carved flag
        // is set here for the same reason.
        copy_index_facts(work, *index_inode);
        work.carved = carved ? 1 : 0;
        // Copied, not moved: `work` is used for the next slot, and its rec_num is still read after
        // the tail has been kept.
        entries.push_back(work);
        // `take` is expected to empty the list. If it leaves the rows, the size stays at or above
        // `every` and it is called again after each further row. Rows added since the last call
        // are left in `entries` for the caller.
        if (hand_over.take && entries.size() >= hand_over.every) hand_over.take(entries);
    };

    bool appended = false;
    int64_t at = info2_slot_start;
    // A slot that fails the test is passed over and the walk goes on at the next. The length given
    // is all that is left, not 800, so that the end of the UTF-16 path can be read past the slot.
    for (; length - at >= info2_record; at += info2_record) {
        const int32_t left = static_cast<int32_t>(length - at);
        if (info2_read(work, data + at, left, carved, info2_record)) {
            keep();
            appended = true;
        }
    }
    // A named file's data that ends inside a record loses it: whatever its
    // length, a row where its fixed fields are whole, and said. A carved
    // window ends where its clusters do: only a tail that reads as a
    // record is taken.
    const int32_t tail = static_cast<int32_t>(length - at);
    // The tail's first four bytes belong to the record before it. Two whole records make 1620
    // bytes: slots at 16 and 816 are read, the walk ends at 1616 with a tail of 4, and present is
    // 0, so nothing is cut.
    const int32_t present = tail - (info2_header - info2_slot_start);
    // Without a whole record before it, a tail is neither kept nor reported.
    if (!appended || present <= 0 || tail >= info2_record) return appended;
    // Carved data needs more bytes because its strict test reads the drive letter and colon, up to
    // slot byte 287.
    const int32_t minimum = carved ? info2_tail_min : info2_tail_row_min;
    if (tail >= minimum && info2_read(work, data + at, tail, carved, minimum)) {
        keep();
        if (cut) *cut = {true, true, work.rec_num, present, std::string()};
    } else if (!carved && cut) {
        const uint8_t* record = data + at + slot_ansi;
        // A tail of nothing but zeros is taken as unused space and not reported.
        if (std::any_of(record, record + present, [](uint8_t b) { return b != 0; })) {
            // The same limit as in info2_cut_text: 268 bytes from the slot are 264 of the record.
            const uint32_t number = tail >= slot_rec_num + 4 ? le::u32(data + at + slot_rec_num) : 0;
            *cut = {false, true, number, present, cut_record_holds(data + at, tail)};
        }
    }
    return appended;
}

// ---- why a named index file gives no record ------------------------------------

bool info2_holds_no_record(const uint8_t* data, int32_t length) {
    if (length < info2_header || !is_info2_header(data, length)) return false;
    // A file that is exactly its 20-byte header has nothing to scan and also counts as holding no
    // record.
    for (int32_t i = info2_header; i < length; ++i)
        if (data[i] != 0) return false;
    return true;
}

std::vector<std::string> info2_records_skipped_for_time(const uint8_t* data, int32_t length) {
    std::vector<std::string> out;
    if (!data || length < info2_min || !is_info2_header(data, length)) return out;
    for (int64_t at = info2_slot_start; length - at >= info2_record; at += info2_record) {
        const uint8_t* slot = data + at;
        // Slots with neither path are empty, not refused for their time. The UTF-16 unit can be
        // read directly, since 800 bytes are known to be there. A trailing cut record is not
        // covered by this walk.
        if (slot[slot_ansi] == 0 && le::u16(slot + slot_wide) == 0) continue;
        const uint64_t ft = le::u64(slot + slot_time);
        if (valid_filetime(ft)) continue;
        out.push_back("record " + std::to_string(le::u32(slot + slot_rec_num)) + ": deletion time " + std::to_string(ft) +
                      " is not plausible");
    }
    return out;
}

std::string i_v2_cut_text(const uint8_t* data, int32_t length) {
    if (!data || length < i_v2_min || le::u32(data) != 2) return std::string();
    const uint32_t units = le::u32(data + 24);
    // A path of 40 units needs 28 + 80 = 108 bytes: at 100 bytes the text is given, at 108 it is
    // not. A count out of range gives no text, as the check refuses such a record anyway.
    if (units < 2 || units > i_v2_max_units || int64_t(length) >= i_v2_path + 2 * int64_t(units)) return std::string();
    return "version 2 file of " + std::to_string(length) + " bytes is cut inside its " + std::to_string(units) +
           "-unit path: its path may be partial";
}

std::string i_version_text(const uint8_t* data, int32_t length) {
    // An INFO2's header (its record size of 800 at byte 12) holds other
    // fields there.
    if (!data || length < 8 || is_info2_header(data, length)) return std::string();
    const uint32_t version = le::u32(data);
    // The check functions read only the low 32 bits, so such a record still gives a row. The bytes
    // 02 00 00 00 01 00 00 00 are shown as 0x0000000100000002, read as version 2.
    if ((version != 1 && version != 2) || le::u32(data + 4) == 0) return std::string();
    char text[96];
    std::snprintf(text, sizeof text, "its version field holds 0x%016llx: read as version %u",
                  static_cast<unsigned long long>(le::u64(data)), version);
    return text;
}

// Gives the first reason that applies. The order matters: each length test covers the reads after
// it, and the later tests follow those of the check functions.
std::string index_file_problem(const std::string& name, const uint8_t* data, int32_t length, bool* cut) {
    if (cut) *cut = false;
    if (!data || length <= 0) return "empty file";
    const std::string size = std::to_string(length) + " bytes";
    if (name.find("INFO2") != std::string::npos && name.compare(0, 2, "$I") != 0) {
        if (length < info2_header) {
            if (cut) *cut = true;
            return "INFO2 file of " + size + " is cut inside its header";
        }
        if (is_info2_header(data, length)) {
            // Bytes of a first record and no whole one: the record the
            // reader cannot keep is named.
            if (length >= info2_min || info2_holds_no_record(data, length)) return std::string();
            if (cut) *cut = true;
            const int32_t present = length - info2_header;
            // This comes to 264, counted from the end of the header. A file of 300 bytes has 280
            // of them, so its number, at file bytes 280 to 283, can be named.
            const int32_t number_end = slot_rec_num + 4 - (info2_header - info2_slot_start);
            std::string number;
            if (present >= number_end) number = " " + std::to_string(le::u32(data + info2_slot_start + slot_rec_num));
            return "record" + number + " is cut after " + std::to_string(present) + " of its " +
                   std::to_string(info2_record) + " bytes";
        }
        return "INFO2 record size " + std::to_string(le::u32(data + 12)) + " is not 800";
    }
    if (length < 8) return "$I file of " + size + " is shorter than its version";
    // All 64 bits are compared here, so a field with anything in its high half is reported as an
    // unknown version, even when its low half is 1 or 2.
    const uint64_t version = le::u64(data);
    std::string time_text;
    // Returns true for a time that is not plausible and leaves the sentence in time_text, which
    // the caller then returns.
    auto bad_time = [&](int32_t at) {
        const uint64_t ft = le::u64(data + at);
        if (valid_filetime(ft)) return false;
        time_text = "deletion time " + std::to_string(ft) + " is not plausible";
        return true;
    };
    if (version == 1) {
        if (length < i_v1_size) return "version 1 file of " + size + " is shorter than 544";
        if (le::u16(data + i_v1_path) == 0) return "empty path";
        if (bad_time(16)) return time_text;
    } else if (version == 2) {
        if (length < i_v2_min) return "version 2 file of " + size + " is shorter than 30";
        const uint32_t units = le::u32(data + 24);
        if (units < 2 || units > i_v2_max_units) return "path length " + std::to_string(units) + " is out of range";
        if (le::u16(data + i_v2_path) == 0) return "empty path";
        if (bad_time(16)) return time_text;
    } else {
        return "unknown version " + std::to_string(version);
    }
    // Reached when the bytes pass every test above, so no more exact reason can be given from
    // them.
    return "no record could be read";
}

// ---- text form ----------------------------------------------------------------

void dump_trash_entry(const trash_entry& entry, std::ostream& out, const cmd_params* opts) {
    // These settings stay on a stream, and the size line below leaves it in hex and right-aligned.
    // Without this, the record number of a second entry would be printed in hex.
    out << std::left << std::dec << std::setfill(' ');
    const char* type = "unk";
    switch (entry.version) {
        case 0: type = "WinXP"; break;
        case 1: type = "Post WinXP, Pre Win10"; break;
        case 2: type = "Win10"; break;
        default: break;
    }
    out << "type:  " << type << "\n";
    out << "name:  " << entry.path << "\n";
    out << "rec#:  " << entry.rec_num << "\n";
    out << "drv#:  " << entry.drive_num << "\n";
    std::string date, tm;
    qe::time t(entry.deleted_time, qe::time_type::filetime);
    format_time_with_descriptor(date, tm, t, opts ? opts->format_descriptor : time_format_descriptor{});
    out << "time:  " << entry.deleted_time << " [" << date << " " << tm << "]\n";
    // The hex form is padded to 8 digits, so 4096 is shown as 0x00001000; a size over 32 bits
    // simply runs longer.
    out << "size:  " << entry.size << " [0x" << std::right << std::hex << std::setw(8) << std::setfill('0')
        << entry.size << "]\n";
    out << std::setfill(' ');
}
