/*
 * Writes a table row with digests, size and times for each long name of an entry. The first entry
 * that qualifies builds the header, and g_columns keeps the positions of the cells that depend on
 * the name. write_entry_hashlist fills a base row with what all names share, then copies it per
 * name and overwrites those cells by position. The base row is filled strictly in the order in
 * which build_header adds its columns, so the two must change together.
 */
#include "walker/report/hash_list_rows.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "frame/report/variant_row.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "util/cell/line_ends.h"
#include "util/text/number_text.h"
#include "util/text/uni.h"
#include "walker/report/entry_text.h"

namespace {

// Column positions of the last layout built; one layout per process.
struct hash_list_columns {
    int32_t inode = -1;
    int32_t fn_modify = -1, fn_access = -1, fn_create = -1, fn_change = -1;
    int32_t filename = -1, path = -1, comment = -1;
};
hash_list_columns g_columns;

// The checks run left to right, so a null pointer is caught before the bytes are looked at. A
// stream of size 0 shows "no data" whatever the digest bytes hold.
std::string digest_text(const uint8_t* bytes, size_t count, uint64_t data_size)
{
    if (data_size == 0 || !bytes || count == 0 || std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; }))
        return "no data";
    std::string text;
    bytes_to_hex(text, bytes, static_cast<int32_t>(count), false);
    return text;
}

std::string visible(std::string text) { return show_line_endings(text); }

void build_header(std::ostream& out, mft_entries_ctx& o)
{
    g_columns = hash_list_columns{};
    // Cleared so that the layout is built once; later entries reuse the cells and the positions in
    // g_columns.
    o.header_pending = 0;
    o.header_cells.clear();
    auto& h = o.header_cells;
    // Gives the index of the next cell to be added, so it has to be called before the emplace_back
    // it belongs to. With MD5 only and paired times, inode is 1, the $FILE_NAME times are 7 to 10,
    // filename is 11, path 12 and comment 16.
    auto at = [&h]() { return static_cast<int32_t>(h.size()); };
    if (o.want_md5) h.emplace_back("md5 hash", 32);
    if (o.want_sha1) h.emplace_back("sha1 hash", 40);
    if (o.want_sha256) h.emplace_back("sha256 hash", 64);
    g_columns.inode = at();
    h.emplace_back("inode", 10);
    h.emplace_back("file size", 10);
    const uint64_t d = o.date_format.size(), t = o.time_format.size();
    if (o.pair_datetime) {
        const char* const labels[] = {"Modify UTC [SI]", "Access UTC [SI]", "Create UTC [SI]", "MFT Change UTC [SI]",
                                      "Modify UTC [FN]", "Access UTC [FN]", "Create UTC [FN]",
                                      "MFT Change UTC {FN]"};
        for (int i = 0; i < 8; ++i) {
            if (i == 4) g_columns.fn_modify = at();
            if (i == 5) g_columns.fn_access = at();
            if (i == 6) g_columns.fn_create = at();
            if (i == 7) g_columns.fn_change = at();
            // The width is that of the date, one separating character and the time.
            h.emplace_back(labels[i], d + 1 + t, cell_type::filetime, 0);
        }
    } else {
        const char* const dates[] = {"mdate (SI)", "adate (SI)", "cdate (SI)", "mftdate (SI)",
                                     "mdate (FN)", "adate (FN)", "cdate (FN)", "mftdate (FN)"};
        const char* const times[] = {"mtime-utc", "atime-utc", "ctime-utc", "time-utc"};
        for (int i = 0; i < 8; ++i) {
            // Each time takes two cells here, and the position kept is that of its date cell. With
            // MD5 only, the $FILE_NAME times start at 11, 13, 15 and 17, and filename moves to 19.
            if (i == 4) g_columns.fn_modify = at();
            if (i == 5) g_columns.fn_access = at();
            if (i == 6) g_columns.fn_create = at();
            if (i == 7) g_columns.fn_change = at();
            h.emplace_back(dates[i], d);
            h.emplace_back(times[i % 4], t, cell_type::filetime_time, 0);
        }
    }
    g_columns.filename = at();
    h.emplace_back("filename", 10);
    g_columns.path = at();
    h.emplace_back("path", 20);
    h.emplace_back("hostname", 14);
    h.emplace_back("valid", 3);
    h.emplace_back("filter", 10);
    g_columns.comment = at();
    h.emplace_back("comment", 10);
    // Has to follow the last emplace_back, so that every column is reached, and precede the header
    // row, which is written from these cells.
    if (o.no_whitespace)
        for (auto& cell : h) cell.width = 0;
    write_header_row(out, o);
}

}  // namespace

// Returns the first match only, in this order, so an entry matched by both pattern and extension
// shows just the pattern. The type match is named only when nothing else matched.
std::string entry_filter_text(const MFT_metadata& e)
{
    if (e.wildcard_match) return "pattern(" + uni::to_utf8(e.wildcard_match_text) + ")";
    if (e.dir_match) return "dir(" + uni::to_utf8(e.dir_match_text) + ")";
    if (e.inode_match) return "inode(" + uni::to_utf8(e.inode_match_text) + ")";
    if (e.ext_match) return "ext(" + uni::to_utf8(e.ext_match_text) + ")";
    if (e.name_match) return "name(" + uni::to_utf8(e.name_match_text) + ")";
    if (e.match_value) return "type(" + uni::to_utf8(e.match_note) + ")";
    return {};
}

void write_entry_hashlist(const MFT_metadata& entry, std::ostream& out, mft_entries_ctx& o,
                          const NTFS_ATTRIBUTE_HEADER_EX* stream)
{
    // Comes before the header is built, so an entry that fails this test neither writes a row nor
    // uses up the pending header.
    if (entry.standard_info.empty() || !stream || !(o.want_md5 || o.want_sha1 || o.want_sha256)) return;
    const uint64_t size = stream_data_size(*stream);
    if (o.header_pending) build_header(out, o);

    const _NTFS_STANDARD_INFO_EX& si = entry.standard_info.begin()->second;
    // Has to agree with the layout from build_header: one cell per time when paired, else a date
    // cell and a time cell. For that reason col moves on by what each setter returns and not by a
    // fixed 1.
    const uint16_t time_type = o.pair_datetime ? cell_type::filetime : cell_type::filetime_pair;
    variant_row base(static_cast<uint32_t>(o.header_cells.size()), true, o.quoted_fields ? cell_flag::quote : 0);
    int32_t col = 0;
    if (o.want_md5) col += base.set_text(col, digest_text(entry.md5_digest, 16, size), cell_type::text, 0x40);
    if (o.want_sha1)
        col += base.set_text(col, digest_text(entry.sha1_digest.data(), entry.sha1_digest.size(), size),
                             cell_type::text, 0x40);
    if (o.want_sha256)
        col += base.set_text(col, digest_text(entry.sha256_digest.data(), entry.sha256_digest.size(), size),
                             cell_type::text, 0x40);
    col += base.set_u64(col, entry.record_number, cell_type::u64, 4);
    col += base.set_u64(col, size, cell_type::u64, 8);
    col += base.set_u64(col, si.modified(), time_type, 1);
    col += base.set_u64(col, si.accessed(), time_type, 0);
    col += base.set_u64(col, si.created(), time_type, 2);
    col += base.set_u64(col, si.mft_changed(), time_type, 0);
    // Holds the places of the four $FILE_NAME times, so that the cells after them land in their
    // columns. The loop over the names fills them in.
    for (int i = 0; i < 4; ++i) col += base.set_u64(col, 0, time_type, 0);
    col += base.set_text(col, "", cell_type::text, 0);
    col += base.set_text(col, "", cell_type::text, 0x20);
    col += base.set_text(col, o.host_name, cell_type::text, 0);
    col += base.set_text(col, entry.in_use() ? "yes" : "deleted", cell_type::text, 0);
    col += base.set_text(col, entry_filter_text(entry), cell_type::text, 0);
    base.set_text(col, "", cell_type::text, 0);

    // An entry without names still gets one row, with its digests and $STANDARD_INFORMATION times
    // but empty name and path cells.
    if (entry.file_names.empty()) {
        write_variant_row(out, base, o);
        return;
    }
    for (const auto& [key, name] : entry.file_names) {
        if (name.is_dos) continue;
        const auto parent = entry.parents.find(mft_inode_t(name.parent()));
        // The parent found must carry exactly the name's reference. A name that points to folder
        // record 40 with sequence 3 gets no row from a parent kept with sequence 4.
        if (parent == entry.parents.end() || parent->second.reference != name.parent()) continue;
        // A fresh copy per name: the inode and comment cells are set only for some names and would
        // otherwise carry over to the next row.
        variant_row row = base;
        row.set_text(g_columns.path, visible(uni::to_utf8(parent->second.note)), cell_type::text, 0);
        // The name lies in an extension record. For entry 40 with a name in record 52 the inode
        // cell shows 52, and the comment refers back to 40.
        if (name.tag != entry.record_number) {
            row.set_u64(g_columns.inode, name.tag, cell_type::u64, 4);
            row.set_text(g_columns.comment, "refinode=[" + number_to_text(entry.record_number, o.hexadecimal, 8) + "]",
                         cell_type::text, 0);
        }
        row.set_text(g_columns.filename, visible(uni::to_utf8(name.name)), cell_type::text, 0);
        // Set by kept position, because the columns in front depend on the digest and date
        // options. The order is modified, accessed, created, MFT changed, as in the header.
        row.set_u64(g_columns.fn_modify, name.modified(), time_type, 0);
        row.set_u64(g_columns.fn_access, name.accessed(), time_type, 0);
        row.set_u64(g_columns.fn_create, name.created(), time_type, 0);
        row.set_u64(g_columns.fn_change, name.mft_changed(), time_type, 0);
        write_variant_row(out, row, o);
    }
}
