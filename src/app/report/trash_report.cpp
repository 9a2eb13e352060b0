#include "app/report/trash_report.h"

#include <sstream>

#include "frame/options/cmd_params.h"
#include "frame/report/variant_row.h"
#include "frame/timeline/l2t_writer.h"
#include "util/kv/key_values.h"
#include "util/kv/zone_info.h"
#include "util/text/qe_string.h"

namespace {

enum column {
    col_deleted,
    col_modify,
    col_access,
    col_changed,
    col_create,
    col_size,
    col_ver,
    col_file,
    col_sid,
    col_source,
    col_extra,
    col_count
};

const char* const column_labels[col_count] = {
    "deleted date [UTC]", "modify date [UTC]", "access date [UTC]", "mftchanged date [UTC]",
    "create date [UTC]",  "size",              "ver",               "deleted_file",
    "user_sid",           "source_of_data",    "extra_info",
};

// Position of each registered column; -1 drops the cell.
int32_t g_columns[col_count] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

std::string kv(const std::string& k, const std::string& v) { return "\"" + k + "\":\"" + v + "\""; }

// Appends "k":"v" (after `lead`, when given) to `s` in place.
void add_kv(std::string& s, const char* lead, const char* k, const std::string& v) {
    s += lead;
    s += '"';
    s += k;
    s += "\":\"";
    s += v;
    s += '"';
}

std::string num(uint64_t v, bool hex) { return number_to_text(v, hex, 0); }

bool first_parent(const _inode_attributes& inode, uint64_t& record) { return inode.first_parent(record); }

void register_columns(cmd_params& opts) {
    const uint64_t d = opts.date_format.size() + opts.time_format.size() + 1 + (opts.blank_before_time ? 1 : 0);
    for (int c = 0; c < col_count; ++c) {
        const uint64_t width = c <= col_create ? d : 8;
        g_columns[c] = static_cast<int32_t>(opts.header_cells.size());
        opts.header_cells.emplace_back(column_labels[c], width);
    }
    if (opts.no_whitespace) {
        for (qe_variant_lite& h : opts.header_cells) h.width = 0;
    }
}

// The offset pair of the provenance and notes texts, with its ";".
// (Appended rather than ";" + text, which GCC 12 warns of wrongly.)
std::string offset_pair(const trash_entry& e, bool hex) {
    const uint64_t at = e.payload_inode.record_offset != 0 ? e.payload_inode.record_offset : e.offset;
    if (at == 0) return std::string();
    std::string pair(1, ';');
    return pair.append(kv("offset", num(at, hex)));
}

// The record's own size (before deletion) where the size column holds the
// payload's and the two differ, so that neither is lost.
std::string record_size_pair(const trash_entry& e, bool hex) {
    if (!e.resolved || e.size == e.payload_inode.data_size) return std::string();
    std::string pair(1, ';');
    return pair.append(kv("record_size", num(e.size, hex)));
}

std::string info2_pairs(const trash_entry& e, bool hex) {
    if (e.version != 0) return std::string();
    std::string pairs(1, ';');
    pairs.append(kv("rec#", num(e.rec_num, hex))).append(1, ';');
    return pairs.append(kv("vol#", num(e.drive_num, hex)));
}

}  // namespace

void reset_trash_columns() {
    for (int32_t& c : g_columns) c = -1;
}

std::string trash_source_text(const trash_entry& e, bool hex) {
    const _inode_attributes& p = e.payload_inode;
    // Built in one string: a report writes one per row.
    std::string s;
    s.reserve(p.full_path.size() + e.src.size() + 64);
    s += '{';
    if (p.inode == 0) {
        add_kv(s, "", "trash_file", p.full_path);
    } else {
        s += p.full_path;
        add_kv(s, "=[", "inode", num(p.inode, hex));
        uint64_t parent = 0;
        if (first_parent(p, parent)) add_kv(s, ";", "parent_inode", num(parent, hex));
        s += ']';
    }
    s += info2_pairs(e, hex);
    if (!e.src.empty()) add_kv(s, ";", "src", e.src);
    s += record_size_pair(e, hex);
    s += offset_pair(e, hex);
    s += '}';
    return s;
}

std::string trash_extra_text(const trash_entry& e) {
    const std::vector<uint8_t>& zone = e.payload_inode.zone_data;
    if (zone.empty() && e.other_info.empty() && e.witness.empty()) return std::string();
    std::ostringstream s;
    s << "{";
    if (!zone.empty()) {
        key_value_map pairs;
        if (parse_key_values(pairs, zone)) {
            write_zone_info(s, pairs, true);
            s << ";";
        }
    }
    if (!e.other_info.empty()) s << kv("other_info", e.other_info);
    if (!e.witness.empty()) s << (e.other_info.empty() ? "" : ";") << kv("witness", e.witness);
    s << "}";
    return s.str();
}

void write_trash_rows(std::ostream& out, trash_results& results, cmd_params& opts) {
    if (opts.csvl2t) {
        write_trash_l2t(out, results, opts);
        return;
    }
    if (opts.header_pending && !opts.bodyfile) {
        register_columns(opts);
        write_header_row(out, opts);
    }
    const bool hex = opts.hexadecimal != 0;
    for (auto& item : results) {
        const trash_entry& e = item.second;
        variant_row row(static_cast<uint32_t>(opts.header_cells.size()), 1);
        auto text = [&](int c, const std::string& t) {
            if (g_columns[c] >= 0) row.set_text(g_columns[c], t, cell_type::text, 0);
        };
        auto stamp = [&](int c, uint64_t ft) {
            if (g_columns[c] >= 0) row.set_u64(g_columns[c], ft, cell_type::filetime, 0);
        };
        stamp(col_deleted, e.deleted_time);
        if (e.resolved) {
            const macb_input& t = e.payload_inode.si_times;
            stamp(col_modify, t.stamp_m);
            stamp(col_access, t.stamp_a);
            stamp(col_changed, t.stamp_c);
            stamp(col_create, t.stamp_b);
        }
        text(col_size, num(e.resolved ? e.payload_inode.data_size : e.size, hex));
        text(col_ver, e.get_ver());
        text(col_file, e.resolved ? e.sub_path : e.path);
        text(col_sid, e.user_sid);
        text(col_source, trash_source_text(e, hex));
        text(col_extra, trash_extra_text(e));
        write_variant_row(out, row, opts);
    }
}

void write_trash_l2t(std::ostream& out, trash_results& results, cmd_params& opts) {
    if (!opts.csvl2t) {
        write_trash_rows(out, results, opts);
        return;
    }
    const bool hex = opts.hexadecimal != 0;
    for (auto& item : results) {
        const trash_entry& e = item.second;
        const _inode_attributes& p = e.payload_inode;
        log2timeline_context ctx;
        ctx.set_from_options(&opts);
        ctx.macb.set_labels("Last Modified", "Last Accessed", "Deleted", "Created");
        if (e.resolved) {
            const uint64_t c = e.deleted_time != 0 ? e.deleted_time : p.si_times.stamp_c;
            ctx.macb.set_times(p.si_times.stamp_m, p.si_times.stamp_a, c, p.si_times.stamp_b, 1);
        } else {
            ctx.macb.set_times(0, 0, e.deleted_time, 0, 1);
        }
        ctx.source = "TRASH";
        ctx.sourcetype = "RECYCLE_BIN";
        ctx.short_text = e.resolved ? e.sub_path : e.path;
        ctx.desc = ctx.short_text + "; ";
        if (e.version == 0) ctx.desc += "rec# " + num(e.rec_num, hex) + "; vol# " + num(e.drive_num, hex) + "; ";
        ctx.desc += "size " + num(e.resolved ? p.data_size : e.size, hex);
        ctx.filename = e.src;
        ctx.inode = std::to_string(e.resolved ? p.inode : e.index_inode.inode);
        std::string notes = "{";
        uint64_t parent = 0;
        if (p.inode == 0) {
            notes += kv("trash_file", p.full_path);
        } else if (first_parent(p, parent)) {
            notes += kv("parent_inode", num(parent, hex));
        }
        notes += info2_pairs(e, hex);
        notes += record_size_pair(e, hex);
        notes += offset_pair(e, hex);
        notes += "}";
        ctx.notes = notes;
        const std::string extra = trash_extra_text(e);
        ctx.extra = extra.empty() ? std::string(e.get_ver()) : extra;
        write_l2t_rows(opts.header_pending, out, ctx);
    }
}
