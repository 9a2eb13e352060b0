#pragma once
// Rows of one small listed directory, "\docs" (record 40), as the directory
// reader hands them to the listing forms.
#include <cstring>
#include <string>

#include "lister/dir_entry.h"
#include "lister/lister_options.h"

namespace lister_test {

// 2020-01-02 03:04:05.678 UTC and 2019-12-31 23:59:58.001 UTC.
constexpr uint64_t k_t1 = 132224078456780000ull;
constexpr uint64_t k_t2 = 132223103980010000ull;
constexpr uint64_t k_docs = 40;
// Object id bytes 00 01 .. 0f.
constexpr uint64_t k_oid_low = 0x0706050403020100ull;
constexpr uint64_t k_oid_high = 0x0f0e0d0c0b0a0908ull;

inline NTFS_DIR_TYPE make_row(uint32_t type, uint16_t flags, uint64_t record, uint16_t seq, uint64_t size,
                              const std::wstring& name, const std::wstring& sort_key) {
    NTFS_DIR_TYPE row;
    row.path = L"\\docs";
    row.type = type;
    row.record_flags = flags;
    row.mft_entry = record;
    row.seq_num = seq;
    row.size = size;
    row.name = name;
    row.sort_key = sort_key;
    row.parent_entry = k_docs;
    row.si_create_time = row.si_modify_time = row.si_mft_change_time = row.si_access_time = k_t1;
    return row;
}

// A $FILE_NAME with its four times set to t (creation, modification, MFT
// change, access).
inline _NTFS_FILE_NAME_EX file_name(uint64_t t, bool dos) {
    _NTFS_FILE_NAME_EX n;
    for (int i = 0; i < 4; ++i) std::memcpy(n.value + 8 + 8 * i, &t, 8);
    n.is_dos = dos ? 1 : 0;
    return n;
}

// The directory itself, its $I30 and "zone" streams, a file with a stream and
// an object id, a symbolic link with no modification time, a subdirectory.
inline void fill_docs(ostrel_opts& opts) {
    opts.entries.clear();
    opts.entries.insert(make_row(0x10, 3, k_docs, 2, 0, L"docs", L"\\docs"));
    opts.entries.insert(make_row(0x100, 3, k_docs, 2, 4096, L"docs:$I30", L"\\docs:$i30"));
    opts.entries.insert(make_row(0x1000, 3, k_docs, 2, 26, L"docs:zone", L"\\docs:zone"));
    NTFS_DIR_TYPE file = make_row(1, 1, 41, 1, 255, L"a&b<c>.txt", L"\\docs\\a&b<c>.txt");
    file.si_attributes = 0x20;
    file.object_id[0] = k_oid_low;
    file.object_id[1] = k_oid_high;
    opts.entries.insert(file);
    opts.entries.insert(make_row(0x1000, 1, 41, 1, 4, L"a&b<c>.txt:s1", L"\\docs\\a&b<c>.txt:s1"));
    NTFS_DIR_TYPE link = make_row(1, 1, 43, 1, 0, L"link", L"\\docs\\link");
    link.symlink = L"\\??\\C:\\target";
    link.si_modify_time = 0;
    opts.entries.insert(link);
    opts.entries.insert(make_row(0x10, 3, 42, 3, 0, L"sub", L"\\docs\\sub"));
}

}  // namespace lister_test
