// Attribute detail dump.
#include "ntfs/tools/attribute_dump.h"

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "disk/structure_dumps.h"
#include "ntfs/index/ntfs_dumps.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/security/sd_text.h"
#include "time/qe_time.h"
#include "time/time_text.h"
#include "util/hexview/hex_view.h"
#include "util/text/uni.h"

namespace {

// Renders one collected attribute item as text. dump_attribute_stats switches on the item's type
// code: records, names, ids and volume details are written in place, while the stream types share
// stream_block, which shows either sizes and cluster runs or the resident bytes. The small helpers
// write to the stream they are given and rely on the '0' fill and right alignment that the
// dispatcher sets first. Number base is stream state too and carries over from one write to the
// next. The wide overload renders through the narrow one.
constexpr uint64_t k_record_mask = 0x0000FFFFFFFFFFFFull;

// setw lasts for one value only, but std::hex stays on the stream, so a decimal number written
// after this needs its own std::dec. The padding is zeros only because the caller has set the
// fill.
std::ostream& hex(std::ostream& out, uint64_t value, int digits) {
    return out << std::hex << std::setw(digits) << value;
}

// value (digits hex) " [" decimal "]"
std::ostream& hex_dec(std::ostream& out, uint64_t value, int digits) {
    // For value 0x2A and 4 digits this appends "002a [42]", and it leaves the stream in decimal.
    hex(out, value, digits) << " [" << std::dec << value << "]";
    return out;
}

std::ostream& time_text(std::ostream& out, uint64_t filetime) {
    std::string date, time;
    format_date_time_ms(date, time, qe::time(filetime, 1), false);
    return out << date << " " << time;
}

void four_times(std::ostream& out, uint64_t modified, uint64_t accessed, uint64_t created, uint64_t mft) {
    time_text(out << "  modified:  ", modified) << '\n';
    time_text(out << "  accessed:  ", accessed) << '\n';
    time_text(out << "  created:   ", created) << '\n';
    time_text(out << "  mft mod:   ", mft) << '\n';
}

// Finishes a line the caller has begun, so each branch must end it with a newline. With no volume,
// or when the lookup fails, nothing but the newline is added; a lookup that succeeds with no path
// gives "invalid".
void parent_paths(std::ostream& out, CNtfs* volume, uint64_t parent) {
    std::vector<std::string> paths;
    if (!volume || !get_inode_paths_utf8(volume, parent, {}, paths)) {
        out << '\n';
        return;
    }
    if (paths.size() > 1) {
        out << " = has multiple paths\n";
        for (size_t i = 0; i < paths.size(); ++i) out << "    path " << std::dec << i << " : " << paths[i] << '\n';
    } else if (paths.size() == 1) {
        if (!paths[0].empty()) out << " = " << paths[0];
        out << '\n';
    } else {
        out << " = invalid\n";
    }
}

void stream_block(const _test_attribute_stats& a, std::ostream& out, const char* label) {
    const auto& k = a.head.key;
    out << label << (a.attribute_name.empty() ? std::string("(unnamed)") : a.attribute_name);
    // Compression is tested before encryption, so at most one of the two is named, while sparse is
    // independent: flags 0x8001 give ", data compressed, sparse clusters".
    if (k.flags & 0x0001) out << ", data compressed";
    else if (k.flags & 0x4000) out << ", data encrypted";
    if (k.flags & 0x8000) out << ", sparse clusters";
    out << '\n';
    if (k.non_resident) {
        const auto& nr = a.head.nr;
        hex_dec(out << "  allocated:  0x", nr.allocated, 12) << '\n';
        hex_dec(out << "  file size:  0x", nr.data_size, 12) << '\n';
        hex_dec(out << "  valid data: 0x", nr.valid_size, 12) << '\n';
        // The compressed size is shown only for a stream that has a compression unit and a nonzero
        // value there.
        if (nr.compression_unit != 0 && nr.compressed != 0) hex(out << "  compressed size: 0x", nr.compressed, 12) << '\n';
        if (!a.runs.empty()) {
            out << "  cluster runs\n";
            for (const auto& r : a.runs) {
                hex(out << "    ", r.lcn, 16) << " : ";
                // The end of the range is inclusive: lcn 0x100 with count 8 prints 0x100 : 0x107.
                hex(out, r.lcn + r.count - 1, 16);
                if (r.sparse) out << " [sparsed]";
                out << '\n';
            }
        }
    } else {
        hex_dec(out << "  valid size:  0x", a.head.res.v.value_length, 4) << '\n';
        if (!a.resident_value.empty()) {
            out << "  ";
            for (size_t i = 0; i < a.resident_value.size(); ++i) {
                hex(out, a.resident_value[i], 2) << " ";
                // Breaks the line after each 16th byte and indents the next one to match the
                // first.
                if ((i + 1) % 16 == 0) out << "\n  ";
            }
            out << '\n';
        }
    }
}

}  // namespace

void dump_attribute_stats(const _test_attribute_stats& a, std::ostream& out, CNtfs* volume) {
    // Must come before any helper runs, since their fixed-width numbers depend on this fill and
    // alignment.
    out << std::right << std::setfill('0');
    switch (a.head.key.type) {
    // This code follows $LOGGED_UTILITY_STREAM (0x100) and marks the item that describes the file
    // record itself.
    case 0x110: {
        const auto& rec = a.head.rec;
        out << "File Record: \n";
        hex_dec(out << "  MFT entry: 0x", rec.file_reference & k_record_mask, 8) << '\n';
        hex_dec(out << "  Seq Num:   0x", rec.file_reference >> 48, 4) << '\n';
        out << "  Type:      " << ((rec.record_flags & 0x02) ? "directory" : "file") << '\n';
        if (rec.record_flags & 0x01) out << "  deleted\n";
        if (rec.record_flags & 0x80) hex(out << "  references mft entry: 0x", rec.base_reference, 12) << '\n';
        // Bits 3 to 6 hold the link count, and the full value 15 is printed as -1. Flags 0x12 mean
        // a directory (0x02) with 0x12 >> 3 = 2 links.
        const unsigned links = (rec.record_flags >> 3) & 15;
        out << "  Ref Count: ";
        if (links == 15) out << "-1";
        else out << std::dec << links;
        out << '\n';
        break;
    }
    case 0x10: {
        const auto& si = a.head.si;
        std::string names;
        file_attributes_to_string(names, si.file_attributes);
        out << "Standard Info Attrib: (" << names << ")\n";
        four_times(out, si.modified, si.accessed, si.created, si.mft_changed);
        hex(out << "  secure id: 0x", si.security_id, 8) << '\n';
        break;
    }
    case 0x30: {
        const auto& fn = a.head.fn;
        out << "Filename Attrib: " << a.file_name;
        if (fn.indexed & 1) out << ", (indexed)";
        out << '\n';
        // No newline here: parent_paths completes the line.
        hex_dec(out << "  parnt mft: 0x", fn.parent & k_record_mask, 8);
        parent_paths(out, volume, fn.parent & k_record_mask);
        four_times(out, fn.modified, fn.accessed, fn.created, fn.mft_changed);
        break;
    }
    case 0x40:
        write_guid_braced(out << "Object ID Attrib: ", a.head.res.object_id) << '\n';
        break;
    case 0x50:
        out << "Security Descriptor Attrib: \n";
        if (!a.resident_value.empty())
            sd_to_text(out, a.resident_value.data(), uint32_t(a.resident_value.size()), "  ");
        break;
    case 0x60:
        out << "Volume Name Attrib: ";
        // A decoded name is preferred; failing that, the raw resident bytes are shown as a hex
        // view.
        if (!a.file_name.empty()) out << a.file_name << '\n';
        else if (!a.resident_value.empty()) hex_view_vector(a.resident_value, out, 0, 0);
        else out << "none specified\n";
        break;
    case 0x70: {
        const unsigned major = a.head.res.v.major, minor = a.head.res.v.minor;
        out << "Volume Info Attrib: major:minor ver = " << std::dec << major << ":" << minor
            << ntfs_version_suffix(major, minor) << '\n';
        break;
    }
    case 0xC0:
        out << "Reparse Point Attrib: " << (a.file_name.empty() ? a.attribute_name : a.file_name) << '\n';
        break;
    case 0x80: stream_block(a, out, "Data Attrib: "); break;
    case 0x90: stream_block(a, out, "Index Root Attrib: "); break;
    case 0xA0: stream_block(a, out, "Index Allocation Attrib: "); break;
    case 0xB0: stream_block(a, out, "Bitmap Attrib: "); break;
    case 0x100: stream_block(a, out, "Logged Utility Stream Attrib: "); break;
    default: break;
    }
}

void dump_attribute_stats(const _test_attribute_stats& a, std::wostream& out, CNtfs* volume) {
    // All formatting happens on this private stream, so the caller's wide stream keeps its own
    // fill and alignment.
    std::ostringstream text;
    dump_attribute_stats(a, text, volume);
    out << uni::to_wide(text.str());
}
