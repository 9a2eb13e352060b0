/*
 * Writes codes and records as text to a stream the caller owns. The functions that turn flags into
 * words also serve the record dumps: the snapshot dump names its attribute flags, and the
 * descriptor dump ends with the names of its own. The dumps change the stream's base, fill or
 * alignment and do not restore them, so a caller that prints numbers afterwards must set its own.
 * The bitmap rows share one prefix and one way to show a state, and leave the line open.
 */
#include "vss/vss_text.h"

#include <iomanip>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "time/qe_time.h"
#include "time/time_text.h"
#include "util/cell/text_escapes.h"
#include "util/text/number_text.h"

void vss_snapshot_context_name(std::ostream& out, int32_t context) {
    switch (context) {
        case -1: out << "all"; break;
        case 0: out << "backup"; break;
        case 9: out << "app_rollback"; break;
        case 13: out << "client_accessible_writer"; break;
        case 16: out << "file_share_backup"; break;
        case 25: out << "nas_rollback"; break;
        case 29: out << "client_accessible"; break;
        default: break;
    }
}

std::string vss_record_type_name(uint32_t type) {
    switch (type) {
        case 1: return "volume hdr";
        case 2: return "catelog hdr";
        case 3: return "blk descriptor hdr";
        case 4: return "store hdr";
        case 5: return "store blk ranges hdr";
        case 6: return "store bitmap";
        default: return "unk";
    }
}

void vss_attribute_flags_text(std::ostream& out, uint32_t flags) {
    if (flags == 0) {
        out << "unk";
        return;
    }
    static const struct {
        uint32_t bit;
        const char* text;
    } names[] = {
        {0x1, "persistent"},          {0x2, "no autorecovery"},        {0x4, "client accessible"},
        {0x8, "no autorelease"},      {0x10, "no writers"},            {0x20, "transportable"},
        {0x40, "surfaced"},           {0x80, "transacted"},            {0x10000, "hardware assisted"},
        {0x20000, "differential"},    {0x40000, "plex"},               {0x80000, "imported"},
        {0x100000, "exposed locally"}, {0x200000, "exposed remotely"}, {0x400000, "autorecover"},
        {0x800000, "rollback recovery"}, {0x1000000, "delayed postsnapshot"}, {0x20000000, "txf recovery"},
    };
    std::ostringstream text;
    // Bits without an entry in the table add nothing; 0x5 becomes "persistent; client accessible"
    // once the last separator is cut off.
    for (const auto& n : names)
        if (flags & n.bit) text << n.text << "; ";
    erase_stream_tail(text, 2, true);
    out << text.str();
}

std::string vss_store_blk_descriptor::translate_flags(uint32_t flags) {
    static const char* const names[8] = {"forwarder; ", "overlay; ", "not used; ", "unk1; ",
                                         "unk2; ",      "unk3; ",    "unk4; ",     "unk5; "};
    std::string text;
    // Only the low eight bits have names, taken from bit 0 upward: 3 gives "forwarder; overlay".
    for (uint32_t i = 0; i < 8; ++i)
        if (flags & (1u << i)) text += names[i];
    // The size test matters for a value such as 0x100: it is not zero but sets none of the eight
    // bits, so the text is empty and taking 2 from its size would wrap.
    if (flags != 0 && text.size() >= 2) text.resize(text.size() - 2);
    return text;
}

namespace {

// A width applies to the next value only, so it is set per field, while base and fill are whatever
// the calling dump last set. A value longer than the width is written whole.
std::ostream& hex_field(std::ostream& out, uint64_t value, int width) {
    return out << std::setw(width) << value;
}

}  // namespace

void dump_vss_snapshot(const vss_snap_catalog_entry& entry, std::ostream& out) {
    const vss_snap_catalog_hdr_ex& info = entry.info;
    // Decimal is set first because the stream may still be in hex from an earlier dump.
    out << std::dec << "VSS index [guess]:       " << entry.type3_extra + 1 << std::endl;
    out << std::setfill('0') << std::right;
    out << "VSS Store ID:            " << guid_to_string(entry.store_guid) << std::endl;
    out << std::hex;
    out << "Volume Size:             0x";
    hex_field(out, entry.volume_size, 8) << std::endl;
    out << "Create Time [UTC]:       ";
    write_date_time(out, qe::time(entry.creation_time, 1)) << std::endl;
    out << "Store HdrInfo Offset:    0x";
    hex_field(out, entry.store_header_offset, 8) << std::endl;
    out << "Store Blklist Offset:    0x";
    hex_field(out, entry.store_block_list_offset, 8) << std::endl;
    out << "Blkrange Offset list:    0x";
    hex_field(out, entry.store_block_range_offset, 8) << std::endl;
    out << "Bitmap Offset:           0x";
    hex_field(out, entry.store_bitmap_offset, 8) << std::endl;
    // An NTFS file reference holds the record number in its low 48 bits and the sequence number in
    // its high 16: 0x0003000000001234 prints as inode 0x001234 and seq 0x03.
    out << "MFT & sequence#:         0x";
    hex_field(out, entry.store_file_reference, 8) << " [inode: 0x";
    hex_field(out, entry.store_file_reference & 0x0000FFFFFFFFFFFFULL, 6) << ", seq: 0x";
    hex_field(out, entry.store_file_reference >> 48, 2) << "]" << std::endl;
    out << "Allocation Size:         0x";
    hex_field(out, entry.allocated_size, 8) << std::endl;
    out << "PrevBitmap Offset:       0x";
    hex_field(out, entry.previous_bitmap_offset, 8) << std::endl;
    out << "Snapshot ID:             " << guid_to_string(info.snapshot_id) << std::endl;
    out << "Snapshot Set ID:         " << guid_to_string(info.snapshot_set_id) << std::endl;
    out << "Type:                    0x";
    hex_field(out, info.snapshot_context, 8) << std::endl;
    out << "Provider:                0x";
    hex_field(out, info.provider, 8) << std::endl;
    out << "Attribute Flags:         0x";
    hex_field(out, info.attribute_flags, 8) << " [";
    vss_attribute_flags_text(out, info.attribute_flags);
    out << "]" << std::endl;
    out << "OS Machine:              " << info.operating_machine << std::endl;
    out << "Service Machine:         " << info.service_machine << std::endl;
}

void dump_vss_descriptor(const vss_store_blk_descriptor_stub_ex& d, std::ostream& out, const cmd_params* options) {
    const std::string sep = options ? options->delimiter : std::string("; ");
    out << std::setfill('0') << std::hex << std::right;
    // The casts give the braced list the single element type it needs. The last value gets a
    // separator too, as the flag names follow it.
    for (uint64_t v : {d.block_offset, d.relative_store_offset, d.store_data_offset, uint64_t(d.flags),
                       uint64_t(d.allocation_bitmap)}) {
        out << "0x";
        hex_field(out, v, 10) << sep;
    }
    out << vss_store_blk_descriptor::translate_flags(d.flags) << std::endl;
}

void dump_store_hdr_stub(const vss_store_hdr_stub& s, std::ostream& out, const cmd_params* options) {
    const std::string sep = options ? options->delimiter : std::string("; ");
    out << std::setfill('0') << std::hex << std::right;
    for (uint64_t v : {s.device_offset, s.relative_offset, s.current_offset, s.next_offset, s.size}) {
        out << "0x";
        hex_field(out, v, 8) << sep;
    }
    out << "0x";
    hex_field(out, s.descriptor_index, 8) << std::endl;
}

void dump_snapshot_numbers(std::ostream& out,
                           const std::multimap<uint64_t, const vss_store_blk_descriptor_stub_ex*>& descriptors) {
    out << std::setfill('0') << std::hex << std::right;
    uint64_t last = 0;
    for (const auto& [key, descriptor] : descriptors) {
        (void)descriptor;
        const uint64_t number = key >> 32;
        // The keys are sorted, so a snapshot's rows are adjacent and a rule is drawn where the
        // number changes. As last starts at 0, numbers 1, 1, 2 get a rule before the first and
        // third rows, and rows of number 0 get none.
        if (number != last) out << "        ----------------------" << std::endl;
        out << "Snap #: " << std::dec << number << std::hex << std::endl << std::endl;
        if (number != 0) last = number;
    }
}

namespace {

// Any non-zero value other than 255 counts as set, not just 1.
char state_char(uint8_t state) { return state == 255 ? '.' : state ? '1' : '0'; }

void row_key(std::ostream& out, int64_t key) {
    // Both words are five characters wide, so the states line up whatever the key.
    out << std::setfill(' ') << std::left << (key == -1 ? "match" : "     ") << " : ";
}

}  // namespace

bool dump_bitmap_row_wide(std::ostream& out, int64_t key, const uint8_t states[13]) {
    row_key(out, key);
    // Fourteen characters from thirteen states: the tenth repeats the first
    // state's value unless the tenth state is not available.
    char c[14];
    for (int i = 0; i < 9; ++i) c[i] = state_char(states[i]);
    c[9] = states[9] == 255 ? '.' : state_char(states[0]);
    c[10] = state_char(states[9]);
    for (int i = 10; i < 13; ++i) c[i + 1] = state_char(states[i]);
    const std::string s(c, 14);
    // The third group holds states 7, 8, the repeat, 9 and 10: with states[0] at 1 and states[9]
    // at 0, its third and fourth characters are 1 and 0.
    out << s.substr(0, 5) << '-' << s.substr(5, 2) << '-' << s.substr(7, 5) << '-' << s.substr(12, 2);
    return key == -1;
}

bool dump_bitmap_row_short(std::ostream& out, int64_t key, uint8_t reference, uint8_t a, uint8_t b, uint8_t c,
                           uint8_t d, uint8_t e) {
    row_key(out, key);
    // The middle character shows agreement, not a state: e at 0 with reference at 0 gives 1. As
    // 255 is tested first, an e that is not available gives a dot even if reference is 255 too.
    const char middle = e == 255 ? '.' : e == reference ? '1' : '0';
    out << state_char(a) << state_char(b) << middle << state_char(c) << state_char(d) << '-';
    return key == -1;
}
