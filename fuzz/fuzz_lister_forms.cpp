// The four listing forms over rows taken from the input: names, link texts,
// times, sizes, object ids and file-name times as a damaged volume could
// give them. Every written row stays one line, every XML record is printable
// ASCII, and the subdirectories handed back are the directory rows not written.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "lister/listing_forms.h"

namespace {

// Past the end of the data take() yields zero bytes, so a row that runs out of input is still
// filled completely, with zeros and empty texts.
struct input_reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint64_t take(size_t bytes) {
        uint64_t v = 0;
        // Little-endian: bytes 34 12 give 0x1234.
        for (size_t i = 0; i < bytes; ++i) v |= uint64_t(at < size ? data[at++] : 0) << (8 * i);
        return v;
    }
    std::wstring text() {
        const size_t units = take(1) % 24;
        std::wstring out;
        // Units are taken raw, so line breaks, NULs and unpaired surrogates can land in names and
        // paths.
        for (size_t i = 0; i < units; ++i) out += static_cast<wchar_t>(take(2));
        return out;
    }
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// These flags live outside the entry point because the checks below allow each header once per
// process, not once per call. They must be set in step with the first non-empty listing.
bool csv_header_written = false;
bool compact_header_written = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    input_reader in{data, size};
    ostrel_opts opts;
    const uint64_t bits = in.take(2);
    opts.hexadecimal = bits & 1;
    opts.pair_datetime = (bits >> 1) & 1;
    opts.split_pathfile = (bits >> 2) & 1;
    opts.show_fn_times = (bits >> 3) & 1;
    opts.show_object_id = (bits >> 4) & 1;
    opts.last_level = (bits >> 5) & 1;
    opts.blank_before_time = (bits >> 6) & 1;
    if ((bits >> 7) & 1) {
        opts.delimiter = ",";
        opts.scrub_char = ',';
        opts.scrub_replacement = ' ';
    }
    // Drawn from the same range 0 to 7 as each row's mft_entry, so some rows refer to the listed
    // directory itself.
    const uint64_t dir_record = in.take(1) % 8;
    const std::wstring dir_path = in.text();
    static const uint32_t types[] = {1, 0x10, 0x100, 0x1000, 0, 7};
    // Each pass consumes at least one byte, so the loop ends even when an insert adds nothing.
    while (!in.done() && opts.entries.size() < 64) {
        NTFS_DIR_TYPE row;
        row.type = types[in.take(1) % 6];
        row.record_flags = static_cast<uint16_t>(in.take(2));
        row.mft_entry = in.take(1) % 8;
        row.seq_num = static_cast<uint16_t>(in.take(2));
        row.size = in.take(8);
        row.si_attributes = static_cast<uint32_t>(in.take(4));
        row.si_create_time = in.take(8);
        row.si_modify_time = in.take(8);
        row.si_mft_change_time = in.take(8);
        row.si_access_time = in.take(8);
        row.object_id[0] = in.take(8);
        row.object_id[1] = in.take(8);
        row.path = in.text();
        row.name = in.text();
        row.symlink = in.text();
        row.sort_key = in.text();
        for (uint64_t n = in.take(1) % 4; n > 0; --n) {
            _NTFS_FILE_NAME_EX name;
            name.is_dos = in.take(1) & 1;
            for (int t = 0; t < 4; ++t) {
                const uint64_t v = in.take(8);
                // The four times fill bytes 8 to 39 of the value, eight bytes each.
                std::memcpy(name.value + 8 + 8 * t, &v, 8);
            }
            row.file_names.push_back(name);
        }
        opts.entries.insert(row);
    }

    // Rows written: all but the directory rows of other records below the last level.
    size_t handed_back = 0;
    for (const auto& row : opts.entries)
        handed_back += row.is_directory() && row.mft_entry != dir_record && !opts.last_level;
    const size_t written = opts.entries.size() - handed_back;
    const bool empty = opts.entries.empty();
    // The same set goes to all four writers without being cleared, and its size is checked after
    // each, so a writer has to replace the contents rather than add to them.
    std::multiset<NTFS_DIR_TYPE> subdirs;

    std::ostringstream xml;
    write_dir_listing_xml(xml, subdirs, opts, dir_path, dir_record);
    check(subdirs.size() == handed_back);
    for (unsigned char c : xml.str()) check((c >= 0x20 && c <= 0x7e) || c == '\n' || c == '\r');
    if (!empty) {
        check(count_of(xml.str(), "<data_entry>") == written);
        check(count_of(xml.str(), "</data_entry>") == written);
    }

    std::ostringstream paths;
    write_dir_listing_paths(paths, subdirs, opts, dir_path, dir_record);
    check(subdirs.size() == handed_back);
    // An empty listing still gives exactly one line. Otherwise the count holds only if line breaks
    // inside names and paths never reach the output.
    check(count_of(paths.str(), "\n") == (empty ? 1 : written));
    check(paths.str().find('\r') == std::string::npos);

    std::ostringstream csv;
    write_dir_listing_csv(csv, subdirs, opts, dir_path, dir_record);
    check(subdirs.size() == handed_back);
    size_t header_lines = 0;
    // An empty listing does not use up the header, so the flag stays clear until rows exist.
    if (!empty && !csv_header_written) {
        csv_header_written = true;
        header_lines = 1;
    }
    check(count_of(csv.str(), "\n") == (empty ? 1 : written + header_lines));
    check(csv.str().find('\r') == std::string::npos);

    std::ostringstream compact;
    // Bit 8 is the first one not spent on the options above, so this argument varies independently
    // of them.
    write_dir_listing_compact(compact, subdirs, opts, dir_path, dir_record, bits & 0x100);
    check(subdirs.size() == handed_back);
    header_lines = 0;
    if (!empty && !compact_header_written) {
        compact_header_written = true;
        // The compact header takes two lines: three written rows give five lines the first time
        // and three in later runs.
        header_lines = 2;
    }
    check(count_of(compact.str(), "\n") == (empty ? 1 : written + header_lines));
    check(compact.str().find('\r') == std::string::npos);
    return 0;
}
