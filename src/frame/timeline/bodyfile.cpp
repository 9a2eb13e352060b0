/*
 * Writes items as pipe-separated lines that mactime reads, and separately sorts the times of an
 * NTFS entry by stamp. The row writer puts a pending header out first, then assembles the line in
 * its own stream and sends it in one piece. The stamp side feeds four times of one kind at a time
 * into a map, where equal stamps share one entry. That entry collects MACB letters and names over
 * several calls, ready for printing.
 */
#include "frame/timeline/bodyfile.h"

#include <iomanip>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "util/cell/line_ends.h"
#include "util/text/replace_cut.h"
#include "util/text/uni.h"

bodyfile_v3_context::bodyfile_v3_context() { clear(); }

// Drops the borrowed options pointer too: a reused context must be given it again, or the row-end
// flag is no longer consulted and each line ends.
void bodyfile_v3_context::clear() {
    md5.clear();
    name.clear();
    mode.clear();
    inode = owner = group = size = 0;
    macb.clear();
    macb.time_type = qe::time_type::unix_seconds;
    timezone = "UTC";
    spare = 0;
    options = nullptr;
}

void write_bodyfile_header(std::ostream& out) {
    out << "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time";
}

namespace {
// Unix seconds before 1970 are negative counts, as mactime reads them.
int64_t signed_stamp(uint64_t stamp) { return static_cast<int64_t>(stamp); }
}  // namespace

int write_bodyfile_row(bool& header_pending, std::ostream& out, bodyfile_v3_context& ctx) {
    // These settings stay on the caller's stream; the numbers are formatted in the local stream
    // below.
    out << std::setfill(' ') << std::dec << std::left;
    if (header_pending) {
        header_pending = false;
        write_bodyfile_header(out);
        out << std::endl;
        if (ctx.options) ctx.options->header_pending = 0;
    }
    // A '|' left in the name would shift the fields after it. Line ends are made visible on a
    // copy, so ctx.name keeps its own CR and LF.
    replace_chars(ctx.name, '|', ';', false);
    std::string name = ctx.name;
    show_line_endings(name);

    std::ostringstream line;
    // The times go out in the order a, m, c, b, which is not the m, a, c, b order of the MACB
    // letters.
    line << (ctx.md5.empty() ? std::string("0") : ctx.md5) << '|' << name << '|' << ctx.inode << '|' << ctx.mode << '|'
         << ctx.owner << '|' << ctx.group << '|' << ctx.size << '|' << signed_stamp(ctx.macb.stamp_a) << '|'
         << signed_stamp(ctx.macb.stamp_m) << '|' << signed_stamp(ctx.macb.stamp_c) << '|'
         << signed_stamp(ctx.macb.stamp_b);
    out << line.str();
    if (!ctx.options || ctx.options->row_end) out << std::endl;
    return 1;
}

// A bool reference cannot bind to a byte, so the flag is copied in and written back as 0 or 1.
int write_bodyfile_row(uint8_t& header_pending, std::ostream& out, bodyfile_v3_context& ctx) {
    bool pending = header_pending != 0;
    int r = write_bodyfile_row(pending, out, ctx);
    header_pending = pending ? 1 : 0;
    return r;
}

void macb_context::clear() {
    reset_flags();
    long_names.clear();
    short_names.clear();
    path.clear();
    name_suffix.clear();
}

// Leaves names and path alone, so the flags can be gathered afresh for the same entry.
void macb_context::reset_flags() {
    si_text = fn_text = fn83_text = "....";
    si_present = fn_present = fn83_present = 0;
}

// Position must be 0 to 3 and is not checked. Kind 2 with position 2 turns fn_text "...." into
// "..c." and marks fn as present.
void macb_context::set_letter(int kind, int position) {
    static const char letters[] = "macb";
    std::string* text = nullptr;
    uint8_t* present = nullptr;
    switch (kind) {
    case macb_kind::si: text = &si_text, present = &si_present; break;
    case macb_kind::fn: text = &fn_text, present = &fn_present; break;
    case macb_kind::fn83: text = &fn83_text, present = &fn83_present; break;
    default: return;
    }
    // The texts are public and may have been shortened; padding keeps the index inside the string.
    if (text->size() < 4) text->resize(4, '.');
    (*text)[position] = letters[position];
    *present = 1;
}

void macb_context::print(std::ostream& out, bool line_end, bool show_fn83, bool show_fn) const {
    bool written = false;
    if (si_present) {
        out << "si:[" << si_text << "]";
        written = true;
    }
    if (fn_present && show_fn) {
        // The separator depends on what was really written, so a lone fn part starts without "; ".
        out << (written ? "; " : "") << "fn:[" << fn_text << "]";
        written = true;
    }
    if (fn83_present && show_fn83) {
        out << (written ? "; " : "") << "fn8.3[" << fn83_text << "]";
        written = true;
    }
    if (line_end && written) out << std::endl;
}

namespace {
void set_letter_at(macb_context& ctx, int kind, int position) {
    switch (position) {
    case 0: ctx.set_m(kind); break;
    case 1: ctx.set_a(kind); break;
    case 2: ctx.set_c(kind); break;
    default: ctx.set_b(kind); break;
    }
}
}  // namespace

// With m = a = 100, c = 0 and b = 200, stamp 100 gets "ma..", stamp 200 gets "...b" and c is
// skipped. Later calls for another kind add to the same entries.
void add_macb_times(macb_context_map& map, int kind, uint64_t m, uint64_t a, uint64_t c, uint64_t b,
                    const wchar_t* name, bool short_name) {
    const std::string text = name ? uni::to_utf8(std::wstring(name)) : std::string();
    const std::string long_text = short_name ? std::string() : text;
    const std::string short_text = short_name ? text : std::string();
    const uint64_t stamps[4] = {m, a, c, b};
    for (int position = 0; position < 4; ++position) {
        const uint64_t stamp = stamps[position];
        if (stamp == 0) continue;
        auto found = map.find(stamp);
        if (found == map.end()) {
            macb_context fresh;
            (short_name ? fresh.short_names : fresh.long_names).insert(text);
            set_letter_at(fresh, kind, position);
            map.emplace(stamp, std::move(fresh));
        } else {
            set_letter_at(found->second, kind, position);
            found->second.long_names.insert(long_text);
            found->second.short_names.insert(short_text);
        }
    }
}

void set_macb_value(macb_value_record& record, uint32_t code, uint64_t value, const std::string& text) {
    // The low byte must match one code exactly: 0x101 sets m like 1, while a combination such as 3
    // changes nothing.
    switch (code & 0xFF) {
    case 1: record.m = value; break;
    case 2: record.a = value; break;
    case 4: record.c = value; break;
    case 8: record.b = value; break;
    case 16: record.value = value; break;
    case 32: record.text1 = text; break;
    case 64: record.text2 = text; break;
    default: break;
    }
}
