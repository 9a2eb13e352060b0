/*
 * Turns one drive into table rows: a row for each partition, or a single row for the drive itself
 * when it has none. While header_pending is set, the header is built and written first, and
 * g_columns records the index at which each named column landed. Rows are then filled through set,
 * set_drive_cells and set_range, which aim at those indexes, and are written as soon as they are
 * complete. The indexes are process-wide state, so a header must have been built in this process
 * before a row can show its cells.
 */
#include "disk/drive_report.h"

#include <cstring>
#include <sstream>

#include "disk/drives.h"
#include "disk/gpt_types.h"
#include "disk/structure_dumps.h"
#include "frame/options/cmd_params.h"
#include "frame/report/variant_row.h"
#include "util/text/number_text.h"

namespace {

// Columns after the three drive columns, in header order.
enum column { guid_col, sig_col, type_col, start_col, end_col, count_col, vol_guid_col, vol_sig_col,
              format_col, mount_col, label_col, description_col, column_total };

// Registered once per process by a header build; a cell aimed at -1 is dropped.
int32_t g_columns[column_total] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// False until build_header runs, so the three drive cells stay out of a row made without a header.
bool g_drive_columns[3] = {false, false, false};

bool all_zero(const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Prints the high and low 16 bits as zero-padded halves: 0x00A1B2C3 becomes "00a1-b2c3". That is
// at most nine characters and the terminator, which fits buf.
std::string signature_text(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x-%04x", v >> 16, v & 0xFFFF);
    return buf;
}

// The three drive cells must be added first, because set_drive_cells addresses them by the fixed
// indexes 0, 1 and 2 and not through g_columns.
void build_header(cmd_params& options, bool sectors) {
    auto& cells = options.header_cells;
    cells.clear();
    cells.emplace_back("drive", 11);
    cells.emplace_back("drive_type", 10);
    cells.emplace_back("media_type", 10);
    for (bool& f : g_drive_columns) f = true;
    struct heading {
        column col;
        const char* label;
        uint64_t width;
    };
    const heading offsets[] = {{start_col, "start_offset", 14}, {end_col, "end_offset", 18}, {count_col, "num_bytes", 14}};
    const heading sector_cols[] = {{start_col, "start_sector", 12}, {end_col, "end_sector", 12}, {count_col, "num_sectors", 12}};
    // The index is taken before the cell is appended, so guid_col, the first one added, gets 3 and
    // description_col, the last, gets 14.
    auto add = [&](const heading& h) {
        g_columns[h.col] = int32_t(cells.size());
        cells.emplace_back(h.label, h.width);
    };
    add({guid_col, "disk_or_partition_type_guid", 36});
    add({sig_col, "disk_sig", 9});
    add({type_col, "type", 4});
    // Both arrays fill the same three columns and differ only in label and width, so set_range
    // need not know the unit of its numbers.
    for (const heading& h : sectors ? sector_cols : offsets) add(h);
    add({vol_guid_col, "vol_guid", 36});
    add({vol_sig_col, "vol sig", 9});
    add({format_col, "format", 6});
    add({mount_col, "mnt pt", 6});
    add({label_col, "vol_label", 9});
    add({description_col, "description", 1});
    // Runs after the last add so that it reaches every cell, the drive columns included.
    if (options.no_whitespace)
        for (auto& c : cells) c.width = 0;
}

void set(variant_row& row, column c, const std::string& text, uint32_t flags = 0) {
    row.set_text(g_columns[c], text, cell_type::text, flags);
}

// A device path wins over the drive number. 0xFFFF is what drive_stats::clear stores when there is
// no number; the first cell then stays unset.
void set_drive_cells(variant_row& row, const drive_stats& d) {
    if (g_drive_columns[0]) {
        if (!d.m_device_path.empty())
            row.set_text(0, d.m_device_path, cell_type::text, 0);
        else if (d.m_drive_num != 0xFFFF)
            row.set_u64(0, d.m_drive_num, cell_type::u16, cell_flag::decimal);
    }
    if (g_drive_columns[1]) row.set_text(1, d.m_drive_type, cell_type::text, 0);
    if (g_drive_columns[2]) row.set_u64(2, d.m_media_type, cell_type::u32, cell_flag::decimal);
}

// end is inclusive. With none set the numbers are not looked at, so a caller may pass a count of 0
// together with an end that wrapped below zero.
void set_range(variant_row& row, bool hex, bool none, uint64_t start, uint64_t end, uint64_t count) {
    if (none) {
        set(row, start_col, "-");
        set(row, end_col, "-");
        set(row, count_col, "-");
        return;
    }
    set(row, start_col, number_to_text(start, hex, 0), cell_flag::right_align);
    set(row, end_col, number_to_text(end, hex, 0), cell_flag::right_align);
    set(row, count_col, number_to_text(count, hex, 0), cell_flag::right_align);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Picks one base text, best source first: the type table's name with the format behind it, the
// partition's own description, its format, and last describe_partition_type. Media and size
// suffixes are appended to whichever was chosen.
std::string compose_description(const partition_info& p, const drive_stats& d, const std::string* table_name,
                                bool hex) {
    std::string text;
    if (table_name) {
        text = *table_name;
        if (!p.m_format.empty()) text += "; " + p.m_format;
    } else if (!p.m_description.empty()) {
        text = p.m_description;
    } else if (!p.m_format.empty()) {
        text = p.m_format;
    } else {
        text = describe_partition_type(p);
    }
    if (d.m_media_type == 12) text += "; fixed";
    if (d.m_media_type == 11) text += "; removable";
    // Sizes need a known cluster size: 8 sectors of 512 bytes give a cluster of 4096. Only the
    // beginning of text is tested, so the media suffixes added above do not affect the two mbr
    // exceptions.
    if (p.m_sectors_per_cluster != 0 && !starts_with(text, "mbr") && !starts_with(text, "protective_mbr")) {
        text += "; sector_size: " + number_to_text(p.m_sector_size, hex, 4);
        text += "; cluster_size: " + number_to_text(uint32_t(p.m_sectors_per_cluster * p.m_sector_size), hex, 4);
    }
    return text;
}

}  // namespace

void build_drive_report(drive_stats& d, std::ostream& os, cmd_params& options, bool sectors) {
    if (options.header_pending) {
        build_header(options, sectors);
        write_header_row(os, options);
    }
    const bool hex = options.hexadecimal != 0;
    const uint32_t extra = options.quoted_fields ? cell_flag::quote : 0;
    // Rows are as wide as the header, so this must be read after build_header has filled the
    // cells.
    const uint32_t columns = uint32_t(options.header_cells.size());

    if (d.m_partitions.empty()) {
        if (d.m_bytes_per_sector == 0) d.m_bytes_per_sector = 512;
        const uint64_t b = d.m_bytes_per_sector;
        variant_row row(columns, 1, extra);
        set_drive_cells(row, d);
        if (d.m_disk_guid.size() == 16 && !all_zero(d.m_disk_guid.data(), 16))
            set(row, guid_col, guid_to_string(d.m_disk_guid.data()));
        // A zero signature leaves the cell unset here, whereas partition rows print it as
        // "0000-0000".
        if (d.m_disk_signature != 0) set(row, sig_col, signature_text(d.m_disk_signature));
        set(row, type_col, "-");
        if (sectors) {
            // Only whole sectors count: 1000000 bytes at 512 give 1953 sectors, numbered 0 to
            // 1952. When n is 0, n - 1 wraps, and the n == 0 argument keeps that value out of the
            // row.
            const uint64_t n = d.m_disk_size / b;
            set_range(row, hex, n == 0, 0, n - 1, n);
        } else {
            set_range(row, hex, d.m_disk_size == 0, 0, d.m_disk_size - 1, d.m_disk_size);
        }
        for (column c : {vol_sig_col, format_col, mount_col, label_col}) set(row, c, "-");
        set(row, description_col, "-- in work --");
        write_variant_row(os, row, options);
        return;
    }

    // The table must stay unchanged while the loop runs, because table_name points into it.
    gpt_type_table table;
    build_gpt_type_table(table);
    for (const partition_info& p : d.m_partitions) {
        // A partition counts in its own sector size, which the drive's may
        // not match (or may not know).
        const uint64_t b = p.m_sector_size ? p.m_sector_size : d.m_bytes_per_sector;
        const uint64_t s = p.m_start_sector, c = p.m_num_sectors;
        variant_row row(columns, 1, extra);
        set_drive_cells(row, d);
        // Stays null when the type GUID is unset or not in the table; compose_description then
        // falls back on the partition's own texts.
        const std::string* table_name = nullptr;
        if (!all_zero(&p.m_type_guid, 16)) {
            set(row, guid_col, guid_to_string(&p.m_type_guid));
            const auto it = table.find(p.m_type_guid);
            if (it != table.end()) table_name = &it->second.m_name;
        } else if (d.m_disk_guid.size() >= 16) {
            set(row, guid_col, guid_to_string(d.m_disk_guid.data()));
        }
        set(row, sig_col, signature_text(d.m_disk_signature));
        // The GPT flag decides first. VBR is used only for a lone partition with a valid boot
        // record on a drive without that flag.
        const char* kind = "MBR";
        if (d.m_gpt_disk)
            kind = "GPT";
        else if (d.m_partitions.size() == 1 && p.m_valid_boot_record)
            kind = "VBR";
        set(row, type_col, kind);
        // The end is the last sector or byte inside the partition. With s = 2048, c = 100 and b =
        // 512, the sector form gives 2048, 2147, 100 and the byte form 1048576, 1099775, 51200.
        if (sectors)
            set_range(row, hex, false, s, s + c - 1, c);
        else
            set_range(row, hex, false, s * b, (s + c) * b - 1, c * b);
        if (!all_zero(&p.m_partition_guid, 16)) set(row, vol_guid_col, guid_to_string(&p.m_partition_guid));
        if (p.m_volume_serial != 0) set(row, vol_sig_col, signature_text(p.m_volume_serial));
        set(row, format_col, number_to_text(p.m_type & 0xFF, hex, 0));
        set(row, mount_col, p.m_mount_point);
        set(row, label_col, p.m_volume_label);
        set(row, description_col, compose_description(p, d, table_name, hex));
        write_variant_row(os, row, options);
    }
}
