#include "app/report/trash_report.h"

#include <cstring>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "frame/report/variant_row.h"
#include "frame/timeline/l2t_writer.h"
#include "util/kv/key_values.h"
#include "util/kv/zone_info.h"
#include "util/text/number_text.h"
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

// A text put together by pointer in room made for it beforehand: the
// provenance text of every row.
struct text_cursor {
    char* p;
    void append(const char* s, size_t n) {
        std::memcpy(p, s, n);
        p += n;
    }
    text_cursor& operator+=(std::string_view v) {
        append(v.data(), v.size());
        return *this;
    }
    text_cursor& operator+=(char c) {
        *p++ = c;
        return *this;
    }
};

// Appends `opening` (the lead, the key and its quotes up to the value's
// opening quote: `;"src":"`), v and the closing quote to `s` in place.
template <class S, size_t N>
void add_kv(S& s, const char (&opening)[N], std::string_view v) {
    s.append(opening, N - 1);
    s += v;
    s += '"';
}

// The same with a number for v (at most 21 bytes with its quote).
template <class S, size_t N>
void add_number_kv(S& s, const char (&opening)[N], uint64_t v, bool hex) {
    char pair[N + 24];
    std::memcpy(pair, opening, N - 1);
    char* end = put_number_text(pair + N - 1, v, hex);
    *end++ = '"';
    s.append(pair, static_cast<size_t>(end - pair));
}

std::string num(uint64_t v, bool hex) { return number_to_text(v, hex, 0); }

bool first_parent(const row_inode_facts& inode, uint64_t& record) { return inode.first_parent(record); }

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

// The pairs below are appended to the provenance and notes texts, each
// with its ";": one text a row, no text a pair.

// The offset pair.
template <class S>
void offset_pair(S& s, const trash_entry& e, bool hex) {
    const uint64_t at = e.payload_inode.record_offset != 0 ? e.payload_inode.record_offset : e.offset;
    if (at != 0) add_number_kv(s, ";\"offset\":\"", at, hex);
}

// The record's own size (before deletion) where the size column holds the
// payload's and the two differ, so that neither is lost.
template <class S>
void record_size_pair(S& s, const trash_entry& e, bool hex) {
    if (e.resolved && e.size != e.payload_inode.data_size) add_number_kv(s, ";\"record_size\":\"", e.size, hex);
}

template <class S>
void info2_pairs(S& s, const trash_entry& e, bool hex) {
    if (e.version != 0) return;
    add_number_kv(s, ";\"rec#\":\"", e.rec_num, hex);
    add_number_kv(s, ";\"vol#\":\"", e.drive_num, hex);
}

// Room enough for the provenance text's own bytes, beside its path and
// src texts: the braces, the keys and six numbers with their quotes.
constexpr size_t source_text_room = 256;

// The provenance text appended to out.
void append_source_text(std::string& out, const trash_entry& e, bool hex) {
    const row_payload_facts& p = e.payload_inode;
    const size_t start = out.size();
    out.resize(start + p.full_path.size() + e.src.size() + source_text_room);
    text_cursor s{out.data() + start};
    s += '{';
    if (p.inode == 0) {
        add_kv(s, "\"trash_file\":\"", p.full_path);
    } else {
        s += p.full_path;
        add_number_kv(s, "=[\"inode\":\"", p.inode, hex);
        uint64_t parent = 0;
        if (first_parent(p, parent)) add_number_kv(s, ";\"parent_inode\":\"", parent, hex);
        s += ']';
    }
    info2_pairs(s, e, hex);
    if (!e.src.empty()) add_kv(s, ";\"src\":\"", e.src);
    record_size_pair(s, e, hex);
    offset_pair(s, e, hex);
    s += '}';
    out.resize(static_cast<size_t>(s.p - out.data()));
}

}  // namespace

void reset_trash_columns() {
    for (int32_t& c : g_columns) c = -1;
}

std::string trash_source_text(const trash_entry& e, bool hex) {
    std::string s;
    s.reserve(e.payload_inode.full_path.size() + e.src.size() + 64);
    append_source_text(s, e, hex);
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
    plain_row_writer writer(opts);
    if (writer.usable()) {
        // The cells straight into the row's line; scratch holds the texts
        // made here, kept from one row to the next.
        std::string scratch;
        for (auto& item : results) {
            const trash_entry& e = item.second;
            writer.stamp(g_columns[col_deleted], e.deleted_time);
            if (e.resolved) {
                const row_times& t = e.payload_inode.si_times;
                writer.stamp(g_columns[col_modify], t.stamp_m);
                writer.stamp(g_columns[col_access], t.stamp_a);
                writer.stamp(g_columns[col_changed], t.stamp_c);
                writer.stamp(g_columns[col_create], t.stamp_b);
            }
            scratch.clear();
            append_number_text(scratch, e.resolved ? e.payload_inode.data_size : e.size, hex, 0);
            writer.text(g_columns[col_size], scratch);
            writer.text(g_columns[col_ver], e.get_ver());
            writer.text(g_columns[col_file], e.resolved ? e.shown_sub_path() : e.path);
            writer.text(g_columns[col_sid], e.user_sid);
            if (g_columns[col_source] >= 0) {
                scratch.clear();
                append_source_text(scratch, e, hex);
                writer.text(g_columns[col_source], scratch);
            }
            if (g_columns[col_extra] >= 0 &&
                (!e.payload_inode.zone_data.empty() || !e.other_info.empty() || !e.witness.empty()))
                writer.text(g_columns[col_extra], trash_extra_text(e));
            writer.end_row(out);
        }
        writer.finish(out);
        return;
    }
    // One row for the whole report: each result fills its cells' storage in
    // place, so that a row takes no allocation once the longest texts have
    // been seen.
    variant_row row(static_cast<uint32_t>(opts.header_cells.size()), 1);
    // The text cell of a column, emptied; null for a column not registered.
    auto text = [&row](int c) { return g_columns[c] >= 0 ? row.text_cell(g_columns[c]) : nullptr; };
    auto stamp = [&row](int c, uint64_t ft) {
        if (g_columns[c] >= 0) row.set_u64(g_columns[c], ft, cell_type::filetime, 0);
    };
    for (auto& item : results) {
        const trash_entry& e = item.second;
        // Every cell is set below (a fresh row's empty text where there is
        // nothing to show): nothing of the row before stays.
        stamp(col_deleted, e.deleted_time);
        if (e.resolved) {
            const row_times& t = e.payload_inode.si_times;
            stamp(col_modify, t.stamp_m);
            stamp(col_access, t.stamp_a);
            stamp(col_changed, t.stamp_c);
            stamp(col_create, t.stamp_b);
        } else {
            for (const int c : {col_modify, col_access, col_changed, col_create}) text(c);
        }
        if (std::string* t = text(col_size)) append_number_text(*t, e.resolved ? e.payload_inode.data_size : e.size, hex, 0);
        if (std::string* t = text(col_ver)) *t = e.get_ver();
        if (std::string* t = text(col_file)) *t = e.resolved ? e.shown_sub_path() : e.path;
        if (std::string* t = text(col_sid)) *t = e.user_sid;
        if (std::string* t = text(col_source)) append_source_text(*t, e, hex);
        std::string* extra = text(col_extra);
        if (extra && (!e.payload_inode.zone_data.empty() || !e.other_info.empty() || !e.witness.empty()))
            *extra = trash_extra_text(e);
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
        const row_payload_facts& p = e.payload_inode;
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
        ctx.short_text = e.resolved ? e.shown_sub_path() : e.path;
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
        info2_pairs(notes, e, hex);
        record_size_pair(notes, e, hex);
        offset_pair(notes, e, hex);
        notes += "}";
        ctx.notes = notes;
        const std::string extra = trash_extra_text(e);
        ctx.extra = extra.empty() ? std::string(e.get_ver()) : extra;
        write_l2t_rows(opts.header_pending, out, ctx);
    }
}
