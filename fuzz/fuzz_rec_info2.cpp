// INFO2 reader on arbitrary bytes, as a named index file and as carved data.
#include <cstdint>
#include <vector>

#include "app/records/trash_entry.h"
#include "util/bytes/le_read.h"

#include "fuzz_check.h"

namespace {

// A trailing record the reader kept is the last entry, after a whole one,
// and only part of its 800 bytes is there (a named file's once its fixed
// fields are whole, carved data's once its drive letter is there too). One
// too short for a row is told with what is left of it, for a named file.
void check_cut(const info2_cut_record& cut, const std::vector<trash_entry>& entries, size_t size, bool carved) {
    check(!cut.kept || cut.cut);
    if (!cut.cut) return;
    check(cut.bytes > 0 && cut.bytes < 800 && (size - 20) % 800 == static_cast<size_t>(cut.bytes));
    if (!cut.kept) {
        check(!carved && !cut.holds.empty() && !entries.empty());
        return;
    }
    check(entries.size() >= 2 && entries.back().rec_num == cut.rec_num);
    check(cut.bytes >= (carved ? 285 : 280));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const int32_t n = static_cast<int32_t>(size);
    _inode_attributes facts;
    facts.name = "INFO2";
    std::vector<trash_entry> named, carved;
    info2_cut_record named_cut, carved_cut;
    const bool any_named = add_info2_records(named, bytes.data(), n, false, &facts, false, &named_cut);
    const bool any_carved = add_info2_records(carved, bytes.data(), n, false, &facts, true, &carved_cut);
    // The strict test accepts a subset of what the lenient one accepts.
    check(carved.size() <= named.size());
    check(!any_carved || any_named);
    // At most one record per slot, plus a trailing part.
    const size_t slots = size >= 16 ? (size - 16) / 800 + 1 : 0;
    check(named.size() <= slots);
    // Every drive number is a record's own (0 is A:); the fields are the
    // record's bytes.
    for (const trash_entry& e : named) {
        check(e.version == 0 && e.carved == 0 && e.index_inode.name == "INFO2");
        check(e.src == "INFO2");
    }
    for (const trash_entry& e : carved)
        check(e.carved == 1);
    check_cut(named_cut, named, size, false);
    check_cut(carved_cut, carved, size, true);
    check(!carved_cut.kept || named_cut.kept);
    // The first record read as it stands in its slot.
    if (size >= 816) {
        trash_entry first;
        if (read_info2_record(first, bytes.data() + 16, n - 16)) {
            check(first.rec_num == le::u32(bytes.data() + 280) && first.drive_num == le::u32(bytes.data() + 284) &&
                  first.size == le::u32(bytes.data() + 296));
            check(le::u32(bytes.data() + 12) != 800 || (!named.empty() && named.front().rec_num == first.rec_num));
        }
    }
    if (size >= 16) check_info2_record(bytes.data() + 16, n - 16, true);
    return 0;
}
