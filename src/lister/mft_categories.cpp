/*
 * Scans the $MFT record by record and condenses each record's attributes into an entry that can be
 * filtered and grouped. The scan first bounds the number of records, then reuses one scratch
 * entry: clear it, load the attributes, fill it, test it, and move it into the result map. Tests
 * look either at the bytes of the entry itself or at a window of the file's unnamed $DATA, which
 * is read from the volume only when a data test asks for it. The remaining functions work on
 * finished entries, regrouping them by extension or picking times and references from their
 * attributes.
 */
#include "lister/mft_categories.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "disk/raw_disk_io.h"
#include "frame/console/status_line.h"
#include "ntfs/tools/attribute_window.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/digest/digest.h"
#include "util/text/case_trim.h"

// Has to run before the entry is filled again, because filling mostly sets bits and would
// otherwise inherit marks from the record before. It also gives a moved-from entry a known state.
void MFT_CATEGORY_ENTRY::clear()
{
    summary = 0;
    std::memset(extension, 0, sizeof extension);
    file_reference = 0;
    // The marks start from this constant, not from zero.
    record_word = k_cleared_marks;
    name.clear();
    hash_text.clear();
    path_components.clear();
    attributes.clear();
    references.clear();
    flag_byte = 0;
    std::memset(digest_head, 0, sizeof digest_head);
    std::memset(digest_tail, 0, sizeof digest_tail);
}

// Afterwards extension_text() is empty and the time and flags in summary are gone, but the deleted
// and directory marks in record_word remain.
void MFT_CATEGORY_ENTRY::clear_category_key()
{
    summary = 0;
    std::memset(extension, 0, sizeof extension);
}

std::string MFT_CATEGORY_ENTRY::extension_text() const
{
    // An extension that fills the whole array has no closing zero, so the end is searched for
    // within the array and falls back to its full length.
    const char* end = static_cast<const char*>(std::memchr(extension, 0, sizeof extension));
    return std::string(extension, end ? end : extension + sizeof extension);
}

namespace {

constexpr uint64_t k_root_record = 5;

// Kinds 1 to 4 test the entry, kinds 30 to 39 test file data. A test of another kind is passed
// over and has no influence on the result.
bool is_entry_test(int32_t kind) { return kind >= 1 && kind <= 4; }
bool is_data_test(int32_t kind) { return kind >= 30 && kind <= 39; }

// Fills the entry from its attribute items. With data_index, an unnamed
// $DATA becomes the entry's data record (the last one wins) instead of
// counting towards the runs flag.
void fill_entry(MFT_CATEGORY_ENTRY& e, int32_t* data_index)
{
    // Items are handled in the order they were collected, which matters where a later one replaces
    // an earlier one. The index is kept because data_index must point back into the same vector.
    for (size_t i = 0; i < e.attributes.size(); ++i) {
        const _test_attribute_stats& a = e.attributes[i];
        switch (a.head.key.type) {
        case 0x110: {
            e.file_reference = a.head.rec.file_reference;
            const uint8_t f = a.head.rec.record_flags;
            if (f & 0x01) {
                e.summary |= MFT_CATEGORY_ENTRY::k_summary_deleted;
                e.record_word |= MFT_CATEGORY_ENTRY::k_deleted;
            }
            if (f & 0x02) {
                e.summary |= MFT_CATEGORY_ENTRY::k_summary_directory;
                e.record_word |= MFT_CATEGORY_ENTRY::k_directory;
            }
            if (f & 0x04) e.record_word |= MFT_CATEGORY_ENTRY::k_read;
            // Bits 3 to 6 of the flags hold a small link count from 0 to 15. For flags 0x2A, bit 1
            // marks a directory and (0x2A >> 3) & 0xF gives 5 links.
            e.record_word = (e.record_word & ~MFT_CATEGORY_ENTRY::k_links_mask) |
                            (uint64_t((f >> 3) & 0xF) << MFT_CATEGORY_ENTRY::k_links_shift);
            if (f & 0x80) e.record_word |= MFT_CATEGORY_ENTRY::k_has_base;
            break;
        }
        case 0x10:
            // summary holds the modification time and the flag bits together, so the time is
            // masked to its own bits and the rest is left as it was.
            e.summary = (e.summary & ~MFT_CATEGORY_ENTRY::k_time_mask) |
                        (a.head.si.modified & MFT_CATEGORY_ENTRY::k_time_mask);
            break;
        case 0x30: {
            // The collected item keeps the namespace in its indexed byte.
            const uint8_t space = a.head.fn.indexed;
            // Namespaces 1 and 3 carry the long Windows name and replace any name found before; 0
            // (POSIX) and 2 (DOS) count only while there is none. So a short PROGRA~1 met first
            // gives way to Program Files, and the parent changes along with the name.
            const bool long_name = space == 1 || space == 3;
            const bool other_name = (space == 0 || space == 2) && e.name.empty();
            if (!long_name && !other_name) break;
            e.name = a.file_name;
            e.record_word = (e.record_word & ~MFT_CATEGORY_ENTRY::k_parent_mask) | reference_record(a.head.fn.parent);
            break;
        }
        default:
            // The break leaves only the switch, so the file's main data does not set the runs mark
            // when the caller wants its index. Named streams and other attributes with runs still
            // set it.
            if (data_index && a.head.key.type == 0x80 && a.attribute_name.empty()) {
                *data_index = static_cast<int32_t>(i);
                break;
            }
            if (!a.runs.empty()) e.record_word |= MFT_CATEGORY_ENTRY::k_has_runs;
            break;
        }
    }
    // Lowered before the digest and the extension are taken, so README.TXT and readme.txt yield
    // the same values for both.
    to_lower(e.name);
    if (!e.name.empty()) {
        // Twelve of the 16 MD5 bytes are kept: 0 to 7 in the head and 12 to 15 in the tail. An
        // entry without a name keeps zeros in both.
        uint8_t digest[16] = {};
        if (authlib::md5_buffer(reinterpret_cast<const uint8_t*>(e.name.data()), static_cast<uint32_t>(e.name.size()),
                       digest)) {
            std::memcpy(e.digest_head, digest, 8);
            std::memcpy(e.digest_tail, digest + 12, 4);
        }
    }
    if (!(e.record_word & MFT_CATEGORY_ENTRY::k_directory)) {
        // The text after the last dot counts, cut to the size of the array: archive.tar.gz gives
        // gz, and a name ending in a dot gives nothing. Directories have no extension, whatever
        // their name.
        const size_t dot = e.name.rfind('.');
        if (dot != std::string::npos) {
            const size_t n = std::min<size_t>(e.name.size() - dot - 1, sizeof e.extension);
            std::memcpy(e.extension, e.name.data() + dot + 1, n);
        }
    }
    // An entry that found no parent is placed under the root directory, record 5. The OR works as
    // an assignment here because the parent bits are zero.
    if (e.parent() == 0) e.record_word |= k_root_record;
}

// Gives a record that could not be read a recognisable place in the result: marked deleted, under
// the root, with a fixed name. The parent bits must be emptied first, since the root's number is
// then ORed in.
void mark_unreadable(MFT_CATEGORY_ENTRY& e, uint64_t record)
{
    e.file_reference = reference_record(record);
    e.record_word |= MFT_CATEGORY_ENTRY::k_deleted;
    e.record_word &= ~(MFT_CATEGORY_ENTRY::k_has_runs | MFT_CATEGORY_ENTRY::k_read | MFT_CATEGORY_ENTRY::k_parent_mask);
    e.record_word |= k_root_record;
    e.name = "<bad filerecord>";
}

// The number of records to visit: $MFT's data size over the record size,
// never more than the records its runs hold nor than the device has bytes
// for, so that a forged size or run in record 0 cannot send the scan
// through billions of absent records.
bool count_mft_records(CNtfs* volume, std::vector<_test_attribute_stats>& scratch, uint64_t& count)
{
    // Uses scratch to load the attributes of record 0, the $MFT itself, so whatever scratch held
    // is lost. False when there is no volume, no $DATA or a size of zero.
    count = 0;
    if (!volume || !get_inode_attributes(*volume, 0, scratch)) return false;
    const auto data = std::find_if(scratch.begin(), scratch.end(),
                                   [](const _test_attribute_stats& a) { return a.head.key.type == 0x80; });
    if (data == scratch.end()) return false;
    // Copies: the packed fields cannot be bound to references.
    const uint64_t data_size = data->head.nr.data_size, valid_size = data->head.nr.valid_size;
    // The larger of the two sizes is taken for a non-resident $DATA; a resident one states its
    // length directly.
    const uint64_t size = data->head.key.non_resident ? std::max(data_size, valid_size) : data->head.res.v.value_length;
    if (size == 0) return false;
    const uint64_t record_size = volume->get_mft_record_size();
    // With 1024-byte records, a size of 10240000 allows 10000 records; if the volume reports only
    // 8000, the count is 8000.
    count = std::min<uint64_t>(size / record_size, volume->get_record_count());
    if (const RAW_DISK_IO* disk = volume->get_disk()) {
        const uint64_t bytes = disk->disk_size(), offset = volume->get_volume_offset();
        // A volume offset at or past the end of the device gives 0 records instead of letting the
        // subtraction wrap.
        count = std::min<uint64_t>(count, bytes > offset ? (bytes - offset) / record_size : 0);
    }
    return true;
}

// fail means the test said no or could not be run; reject means there was no data to test, which
// also ends an any-of search.
enum class test_outcome { pass, fail, reject };

// Where the data tests of one entry read: the last window taken.
struct data_window {
    bool taken = false;
    uint64_t offset = 0;
    // Points into the attribute's own window_bytes, so it holds only until the next window is read
    // or those bytes are released.
    const uint8_t* bytes = nullptr;
    uint64_t available = 0;
};

// Reads the bytes at the test's offset, unless the last window already serves, and runs the test
// on them. An entry without an unnamed $DATA is rejected at once.
test_outcome run_data_test(CNtfs* volume, _test_attribute_stats* data, const mft_attribute_test& test,
                           data_window& window)
{
    if (!data) return test_outcome::reject;
    // A window is reused only for the same offset and a length it covers: after 64 bytes at offset
    // 0, a test for 16 bytes there needs no read, while one for 128 bytes or another offset does.
    if (!(window.taken && window.available >= test.length && test.offset == window.offset)) {
        if (!read_attribute_window(*data, volume, test.offset, test.length)) return test_outcome::reject;
        window.taken = true;
        window.offset = test.offset;
        window.bytes = data->window_bytes.empty() ? nullptr : data->window_bytes.data();
        window.available = data->window_bytes.size();
        // The window may begin before the offset asked for, so the pointer is moved up: a start of
        // 512 and an offset of 520 skip 8 bytes. If the skip uses up the window, nothing is left
        // to test.
        if (window.bytes && data->window_start < test.offset) {
            const uint64_t skip = test.offset - data->window_start;
            if (skip >= window.available) {
                window.bytes = nullptr;
                window.available = 0;
            } else {
                window.bytes += skip;
                window.available -= skip;
            }
        }
    }
    if (!window.bytes) return test_outcome::reject;
    // A disabled test or one without a function counts as failed, not as absent, so it blocks an
    // entry when every test has to pass.
    if (!test.test_fn || !test.enabled) return test_outcome::fail;
    return test.test_fn(test, window.bytes, window.available) ? test_outcome::pass : test_outcome::fail;
}

// The test function sees the entry as raw memory, so tests of this kind depend on the layout of
// MFT_CATEGORY_ENTRY; moving its fields changes what they read.
test_outcome run_entry_test(const MFT_CATEGORY_ENTRY& entry, const mft_attribute_test& test)
{
    if (!test.test_fn || !test.enabled) return test_outcome::fail;
    return test.test_fn(test, reinterpret_cast<const uint8_t*>(&entry), sizeof entry) ? test_outcome::pass
                                                                                       : test_outcome::fail;
}

// Every test must pass; *window_taken tells whether data was read.
bool passes_every_test(CNtfs* volume, MFT_CATEGORY_ENTRY& entry, int32_t data_index,
                       std::vector<mft_attribute_test>& tests, bool* window_taken)
{
    bool passed = true;
    for (const auto& t : tests) {
        if (!is_entry_test(t.kind)) continue;
        if (run_entry_test(entry, t) != test_outcome::pass) {
            passed = false;
            break;
        }
    }
    // One window serves all data tests of the entry, so tests that share an offset can share a
    // read.
    data_window window;
    _test_attribute_stats* data = data_index >= 0 ? &entry.attributes[size_t(data_index)] : nullptr;
    for (const auto& t : tests) {
        if (!is_data_test(t.kind)) continue;
        const test_outcome r = run_data_test(volume, data, t, window);
        if (window_taken) *window_taken = window.taken;
        if (r != test_outcome::pass) return false;
    }
    return passed;
}

}  // namespace

bool categorize_all_mft_entries(CNtfs* volume, std::map<uint64_t, MFT_CATEGORY_ENTRY>& out)
{
    MFT_CATEGORY_ENTRY entry;
    uint64_t count = 0;
    // The scratch entry's attribute vector is lent to the count; clear() empties it again before
    // record 0 is filled.
    if (!count_mft_records(volume, entry.attributes, count)) return false;
    for (uint64_t n = 0; n < count; ++n) {
        entry.clear();
        // An unreadable record still gets an entry, so this result has a place for every record
        // number below count.
        if (!get_inode_attributes(*volume, n, entry.attributes)) {
            entry.attributes.clear();
            mark_unreadable(entry, n);
        } else {
            fill_entry(entry, nullptr);
        }
        // Moved, not copied: clear() makes the scratch entry whole again.
        out.emplace(n, std::move(entry));
    }
    return !out.empty();
}

bool categorize_mft_entries(CNtfs* volume, std::map<uint64_t, MFT_CATEGORY_ENTRY>& out,
                            std::map<uint64_t, MFT_w_name>& names, std::vector<mft_attribute_test>& tests,
                            bool progress)
{
    names.clear();
    MFT_CATEGORY_ENTRY entry;
    uint64_t count = 0;
    if (!count_mft_records(volume, entry.attributes, count)) return false;
    for (uint64_t n = 0; n < count; ++n) {
        // Refreshed at every 99th record only, which keeps console output from slowing the scan.
        if (progress && n % 99 == 0)
            show_status("analyzing entry %llu of %llu", static_cast<unsigned long long>(n),
                        static_cast<unsigned long long>(count));
        entry.clear();
        if (!get_inode_attributes(*volume, n, entry.attributes)) {
            // Without tests the unreadable record is listed under its placeholder name. With tests
            // it is left out, as there is nothing they could be run on.
            if (tests.empty()) {
                entry.attributes.clear();
                mark_unreadable(entry, n);
                out.emplace(n, std::move(entry));
            }
            continue;
        }
        // Starts at -1 for each record, so an entry without an unnamed $DATA cannot take over the
        // index of the one before.
        int32_t data_index = -1;
        fill_entry(entry, &data_index);
        bool window_taken = false;
        const bool passed = passes_every_test(volume, entry, data_index, tests, &window_taken);
        // Recorded before the verdict is used: a folder that fails the tests still has its name
        // and parent here for entries that refer to it.
        names.emplace(n, MFT_w_name{n, entry.parent(), entry.name});
        if (passed) {
            // Swapping with an empty vector gives the memory back, which clear() on the vector
            // would not be sure to do. Otherwise the result map would carry file data for each
            // entry that passed.
            if (window_taken && data_index >= 0) {
                // The window start stays: only the bytes are given back.
                std::vector<uint8_t>().swap(entry.attributes[size_t(data_index)].window_bytes);
            }
            out.emplace(n, std::move(entry));
        }
    }
    if (progress) clear_status_line();
    return !out.empty();
}

// Runs the tests on one finished entry. With all set, every test must pass and an empty list gives
// true; otherwise one pass is enough and an empty list gives false. Entry tests go first, so a
// match there saves reading the volume.
bool apply_attribute_tests(CNtfs* volume, MFT_CATEGORY_ENTRY* entry, int32_t data_index,
                           std::vector<mft_attribute_test>& tests, bool all)
{
    if (!entry) return false;
    // An index outside the attribute vector is treated as having no data, so a data test is then
    // rejected.
    if (data_index >= 0 && size_t(data_index) >= entry->attributes.size()) data_index = -1;
    if (all) return passes_every_test(volume, *entry, data_index, tests, nullptr);

    for (const auto& t : tests) {
        if (!is_entry_test(t.kind) || !t.test_fn || !t.enabled) continue;
        if (run_entry_test(*entry, t) == test_outcome::pass) return true;
    }
    data_window window;
    _test_attribute_stats* data = data_index >= 0 ? &entry->attributes[size_t(data_index)] : nullptr;
    for (const auto& t : tests) {
        if (!is_data_test(t.kind)) continue;
        const test_outcome r = run_data_test(volume, data, t, window);
        if (r == test_outcome::pass) return true;
        // A rejection ends the search at once: data tests after it are not tried, even if they ask
        // for another offset.
        if (r == test_outcome::reject) return false;
    }
    return false;
}

// Copies the entries, leaving the input as it is. The input map runs in record order, so two txt
// files in records 30 and 12 come out as 12, then 30; directories and names without a dot gather
// under the empty key.
bool regroup_categories_by_extension(const std::map<uint64_t, MFT_CATEGORY_ENTRY>& in,
                                     std::multimap<std::string, MFT_CATEGORY_ENTRY>& out)
{
    // A multimap places an equal key after those already there.
    for (const auto& [n, e] : in) out.emplace(e.extension_text(), e);
    return true;
}

// Takes the first $STANDARD_INFORMATION item. Null pointers are skipped, and when false is
// returned the outputs have not been touched.
bool get_si_times(const std::vector<_test_attribute_stats>& attributes, uint64_t* modified, uint64_t* created,
                  uint64_t* accessed, uint64_t* mft_changed)
{
    for (const auto& a : attributes) {
        if (a.head.key.type != 0x10) continue;
        if (modified) *modified = a.head.si.modified;
        if (created) *created = a.head.si.created;
        if (accessed) *accessed = a.head.si.accessed;
        if (mft_changed) *mft_changed = a.head.si.mft_changed;
        return true;
    }
    return false;
}

bool get_fn_times(const std::vector<_test_attribute_stats>& attributes, uint64_t* modified, uint64_t* created,
                  uint64_t* accessed, uint64_t* mft_changed)
{
    for (const auto& a : attributes) {
        // A $FILE_NAME item with a creation time of zero is passed over, so the times come from
        // the first name that has one, which need not be the name the entry shows.
        if (a.head.key.type != 0x30 || a.head.fn.created == 0) continue;
        if (modified) *modified = a.head.fn.modified;
        if (created) *created = a.head.fn.created;
        if (accessed) *accessed = a.head.fn.accessed;
        if (mft_changed) *mft_changed = a.head.fn.mft_changed;
        return true;
    }
    return false;
}

// Reads the reference from the record item. For a base record it is zero: out is then set to 0 and
// the result is false, whereas with no record item at all out stays unchanged.
bool get_base_reference(const std::vector<_test_attribute_stats>& attributes, uint64_t* out)
{
    for (const auto& a : attributes) {
        if (a.head.key.type != 0x110) continue;
        if (out) *out = a.head.rec.base_reference;
        return a.head.rec.base_reference != 0;
    }
    return false;
}
