// Export of attribute data to digest-named files, and data files with a
// parse report.
#include "ntfs/tools/attribute_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "frame/dir/file_ops.h"
#include "ntfs/context/record_utils.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/tools/attribute_dump.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/output_files.h"
#include "util/text/paths.h"
#include "util/text/uni.h"

namespace {

// Saves attribute data either under a digest-based name or into a named file with an optional
// report. The first path copies into a temporary file, learns the MD5 from that copy, and only
// then can build the final name and rename to it. The second writes straight to the data file,
// then appends the attribute dump, the text gathered during the copy and, for index allocations, a
// table for each block read back from that file. The wide overloads convert their names to UTF-8
// and share the narrow code.
bool export_utf8(const std::string& target, const std::string* meta, CNtfs* volume, _test_attribute_stats& attribute,
                 bool use_alloc, bool skip_sparse, uint64_t name_value, cmd_params* options) {
    std::string dir, name;
    if (!split_path(target, dir, name) || name.empty()) return false;
    if (dir.empty()) dir = ".";
    // Placing the temporary file in the target's directory keeps the later rename within one
    // directory. mkstemp overwrites the X characters in this string, so temp then holds the real
    // name.
    std::string temp = dir + "/_XXXXXX";
    const int fd = ::mkstemp(temp.data());
    // mkstemp creates the file with mode 0600, hence the change to 0644. The descriptor is closed
    // because the stream below reopens the file by name.
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    ::close(fd);
    bool ok = false;
    std::string md5;
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (file.good()) {
            std::ostringstream second;
            // An empty digest counts as failure, since the final name cannot be formed without it.
            ok = copy_attribute_data(volume, attribute, file, second, use_alloc, skip_sparse, false, true, md5,
                                     options) &&
                 !md5.empty();
            // Closing writes out what is still buffered, so the failure test after it also catches
            // a late write error.
            file.close();
            ok = ok && !file.fail();
        }
    }
    if (ok) {
        // Sixteen hex digits and the terminating null. A value of 0x1a2b yields "0000000000001a2b"
        // as the name's first part.
        char value[17];
        std::snprintf(value, sizeof value, "%016llx", static_cast<unsigned long long>(name_value));
        const std::string final_name = dir + "/" + value + "_" + name + "_" + md5;
        // The input test has to precede the rename, because rename replaces a file that already
        // has the final name.
        ok = !output_is_input(final_name, volume) && std::rename(temp.c_str(), final_name.c_str()) == 0;
        if (ok && meta) ok = std::rename(meta->c_str(), (final_name + "_meta.txt").c_str()) == 0;
    }
    // After a successful rename the temporary name is gone; on the failure paths before it, this
    // deletes the partial file.
    remove_file(temp);
    return ok;
}

}  // namespace

// A null meta stays a null pointer and is not turned into an empty name, because export_utf8 takes
// any non-null pointer as a file to move.
bool export_attribute_data(const char* target, const char* meta, CNtfs* volume, _test_attribute_stats& attribute,
                           bool use_alloc, bool skip_sparse, uint64_t name_value, cmd_params* options) {
    if (!target || !volume) return false;
    const std::string meta_text = meta ? meta : "";
    return export_utf8(target, meta ? &meta_text : nullptr, volume, attribute, use_alloc, skip_sparse, name_value,
                       options);
}

// The null test on target must come before the conversion, as a std::wstring cannot be built from
// a null pointer.
bool export_attribute_data(const wchar_t* target, const wchar_t* meta, CNtfs* volume,
                           _test_attribute_stats& attribute, bool use_alloc, bool skip_sparse, uint64_t name_value,
                           cmd_params* options) {
    if (!target || !volume) return false;
    const std::string meta_text = meta ? uni::to_utf8(std::wstring(meta)) : "";
    return export_utf8(uni::to_utf8(std::wstring(target)), meta ? &meta_text : nullptr, volume, attribute, use_alloc,
                       skip_sparse, name_value, options);
}

bool extract_attribute_with_report(const char* data_file, const char* report_file, CNtfs* volume,
                                   _test_attribute_stats* attribute, bool use_alloc, bool skip_sparse,
                                   cmd_params* options) {
    if (!data_file || !volume || !attribute) return false;
    if (!prepare_output_file(data_file, false, volume)) return false;
    std::ofstream data(data_file, std::ios::binary | std::ios::trunc);
    if (!data.good()) return false;
    std::ostringstream second;
    const bool ok = copy_attribute_to_stream(volume, *attribute, data, second, use_alloc, skip_sparse, options);
    // The report is written only after a successful copy, and trouble opening it does not change
    // the result.
    if (ok && report_file && prepare_output_file(report_file, true, volume)) {
        std::ofstream report(report_file, std::ios::app);
        if (report.good()) {
            report << "Parsed output from the following attribute: \n\n";
            // Passing no volume leaves the parent's paths out of a file name dump.
            dump_attribute_stats(*attribute, report, nullptr);
            report << '\n' << second.str() << '\n';
            if (attribute->head.key.type == 0xA0 && !use_alloc) {
                // The data stream is still open, so its buffer must reach the file before a second
                // stream reads it back.
                data.flush();
                std::ifstream in(data_file, std::ios::binary);
                in.seekg(0, std::ios::end);
                const std::streamoff size = in.tellg();
                in.seekg(0, std::ios::beg);
                // Counts whole 4096-byte blocks: 10000 bytes give 2, and the last 1808 get no
                // table. A failed tellg returns -1, which gives 0 blocks.
                const uint64_t blocks = size > 0 ? uint64_t(size) / 4096 : 0;
                std::vector<uint8_t> block(4096);
                const uint32_t sector_size = volume->get_bytes_per_sector();
                for (uint64_t i = 0; i < blocks && in.good(); ++i) {
                    if (!in.read(reinterpret_cast<char*>(block.data()), 4096)) break;
                    dump_indx_block_table(attribute->attribute_name.c_str(), block.data(), 4096, sector_size, report,
                                          i == 0);
                }
            }
        }
    }
    data.close();
    return ok;
}

bool extract_attribute_with_report(const wchar_t* data_file, const wchar_t* report_file, CNtfs* volume,
                                   _test_attribute_stats* attribute, bool use_alloc, bool skip_sparse,
                                   cmd_params* options) {
    // Checked before the conversion; the volume and attribute pointers are left to the narrow
    // overload.
    if (!data_file) return false;
    const std::string data = uni::to_utf8(std::wstring(data_file));
    const std::string report = report_file ? uni::to_utf8(std::wstring(report_file)) : "";
    return extract_attribute_with_report(data.c_str(), report_file ? report.c_str() : nullptr, volume, attribute,
                                         use_alloc, skip_sparse, options);
}
