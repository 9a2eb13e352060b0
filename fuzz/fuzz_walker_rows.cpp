// FILE records made of the input, read back as an $MFT file source, decoded
// with their attribute lists followed and written in every report form of
// the walker with option sets taken from the input.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "walker/report/bodyfile_rows.h"
#include "walker/report/cluster_info.h"
#include "walker/report/entry_rows.h"
#include "walker/report/hash_list_rows.h"
#include "walker/report/l2t_rows.h"
#include "walker/report/path_only_line.h"
#include "walker/report/per_path_rows.h"

namespace {

constexpr size_t k_options = 3;
constexpr uint32_t k_record = 1024;
constexpr size_t k_max_records = 8;

// Spreads the three option bytes over the output settings, mostly one bit to a setting. The top
// three bits of the third byte are left alone here: the entry point uses them for the digests, the
// zone information and the last argument of the record read.
void set_options(mft_entries_ctx& o, const uint8_t* bits)
{
    o.hexadecimal = bits[0] & 1;
    o.pair_datetime = (bits[0] >> 1) & 1;
    o.no_whitespace = (bits[0] >> 2) & 1;
    o.hide_dos_fn_times = (bits[0] >> 3) & 1;
    o.include_cluster_info = (bits[0] >> 4) & 1;
    o.include_header = (bits[0] >> 5) & 1;
    o.find_strings_in_header = (bits[0] >> 6) & 1;
    o.include_zone_info = (bits[0] >> 7) & 1;
    o.want_md5 = bits[1] & 1;
    o.want_sha1 = (bits[1] >> 1) & 1;
    o.want_sha256 = (bits[1] >> 2) & 1;
    o.quoted_fields = (bits[1] >> 3) & 1;
    o.include_owner_sid = (bits[1] >> 4) & 1;
    o.entry_level_output = (bits[1] >> 5) & 1;
    o.copy_files = (bits[1] >> 6) & 1;
    // One bit drives both ends, so the time range is either complete or absent.
    o.filter_start_time = (bits[1] >> 7) ? 0x01D0000000000000ull : 0;
    o.filter_stop_time = (bits[1] >> 7) ? 0x01E0000000000000ull : 0;
    o.host_name = (bits[2] & 1) ? "host|x" : "";
    o.delimiter = (bits[2] & 2) ? "," : " | ";
    // The bar also occurs in a delimiter, the host name, a stream name and one of the parent
    // paths, so field text can collide with the separator.
    o.scrub_char = (bits[2] & 4) ? 0 : '|';
    o.copied_path = (bits[2] & 8) ? L"out\\copy\n" : L"";
    o.future_limit = (bits[2] & 16) ? 0x01D0000000000000ull : 0;
}

// Parent paths from the entry's own bytes, so that their texts vary too.
void set_paths(MFT_metadata& m, uint8_t bits)
{
    static const wchar_t* const paths[] = {L"[root]\\", L"<path corrupted>", L"", L"[root]\\a\r\nb\\", L"x|y\\"};
    size_t i = bits;
    // The index wraps after five texts: with bits 13 the parents get texts 3, 4, 0 and so on.
    for (auto& [key, parent] : m.parents) parent.note = paths[i++ % 5];
}

// fresh_headers: each form builds its own layout; else the forms write
// under the layout of the first, as a mixed-up caller would.
void write_all(MFT_metadata& m, mft_entries_ctx& o, bool fresh_headers)
{
    std::ostringstream out;
    for (int form = 0; form < 6; ++form) {
        if (fresh_headers) o.header_pending = 1;
        // Each form gets its own copy, so a change made by one writer does not reach the next. The
        // loops walk the attributes of m, which stay valid even if a writer alters the copy.
        MFT_metadata entry = m;
        switch (form) {
        case 0:
            write_entry_bodyfile(entry, out, o, nullptr);
            for (const auto& [key, a] : m.attributes)
                if (a.is_data) write_entry_bodyfile(entry, out, o, &a);
            break;
        case 1: write_entry_l2t(entry, out, o); break;
        case 4: write_entry_row(entry, out, o, nullptr); break;
        case 5: {
            const std::wstring stream = L"s|t";
            // Raised for this form alone and cleared again, because the context is shared by the
            // other forms and the later records.
            o.csv_per_path_output = 1;
            write_entry_per_path(entry, out, o, &stream);
            o.csv_per_path_output = 0;
            break;
        }
        case 2:
            for (const auto& [key, a] : m.attributes)
                if (a.is_data) write_entry_hashlist(entry, out, o, &a);
            break;
        // Form 3 is the one that lands here.
        default: {
            const std::wstring stream = L"ads";
            write_entry_path_only(entry, out, o, nullptr);
            write_entry_path_only(entry, out, o, &stream);
            format_cluster_info(entry, out, "; ", false, true);
        }
        }
    }
}

}  // namespace

// Turns the bytes after the options into an in-memory record source, then decodes each record,
// dresses it with paths, digests and warnings chosen by the option bits, and writes it in all
// forms. Inputs run from 51 bytes to 8195, which is eight full records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < k_options + 48 || size > k_options + k_max_records * k_record) return 0;
    std::vector<uint8_t> image(data + k_options, data + size);
    // Rounds up to whole records, filling with zeros: 1500 bytes become 2048, or two records.
    image.resize((image.size() + k_record - 1) / k_record * k_record, 0);
    const uint64_t records = image.size() / k_record;

    mft_entries_ctx o;
    set_options(o, data);
    o.mft_file = new uni::fileio(image, false, false);
    // The source is attached by hand and open_source is not called, so the record size, the count
    // and the flags that go with them must be set here.
    o.record_size = k_record;
    o.record_size_learned = 1;
    o.attached = 1;
    o.record_count = records;

    for (uint64_t n = 0; n < records; ++n) {
        MFT_metadata m;
        if (!read_mft_entry(m, o, n, data[2] >> 7)) continue;
        set_paths(m, data[0]);
        if (data[2] & 32) {
            for (uint8_t& b : m.md5_digest) b = data[1];
            m.sha1_digest.assign(20, data[2]);
            // An empty digest is tried as well as one of 32 bytes, so the writers meet both.
            m.sha256_digest.assign(data[2] & 64 ? 32 : 0, 0xAB);
        }
        if (data[2] & 64) {
            // Gives 0 to 6, past the usual zones 0 to 4.
            m.zone_info["ZoneId"] = std::to_string(data[0] % 7);
            m.wildcard_match = data[0] & 1;
            m.wildcard_match_text = L"a\nb";
        }
        if (data[0] & 0x40) m.entry_time_warning = 1, m.entry_time_warning_text = "si:time future";
        // The same bit turns include_header on, so header_pending is raised for each form just
        // when headers are wanted.
        write_all(m, o, data[0] & 0x20);
    }
    return 0;
}
