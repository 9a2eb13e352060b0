// Inode inspect and extract commands.
#include "ntfs/tools/copy_precise.h"

#include <fstream>
#include <iomanip>
#include <memory>
#include <vector>

#include "frame/options/cmd_params.h"
#include "ntfs/context/volume_open.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/tools/attribute_dump.h"
#include "ntfs/tools/attribute_export.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/output_files.h"
#include "util/text/case_trim.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

namespace {

// Copies one attribute stream of one NTFS file record to standard output, the caller's stream or a
// file, and can write a text report about the record first. The public commands differ in who owns
// the volume and how the record number is found, and all of them end in copy_record. That function
// probes the record, collects its attributes, writes the report, picks the stream and hands it to
// the matching copy routine. The parameter block carries results as well as input: stream offsets,
// compressed-stream facts and sometimes the path or volume name are written back into it.
constexpr uint64_t k_no_record = ~0ull;

// Used for trace lines only: the names converted to UTF-8 and joined with semicolons.
std::string joined_names(const std::vector<std::wstring>& names) {
    std::vector<std::string> utf8;
    to_utf8_strings(names, utf8);
    std::string out;
    join_strings(out, utf8, ";", false);
    return out;
}

// Opens the volume a source names; null when none opens.
CNtfs* open_by_source(ntfs_copy_precise_params& p, cmd_params* options, bool name_fallback) {
    CNtfs* volume = nullptr;
    // The first source that is set decides: disk files, then an image path, then a drive number,
    // then a volume name. If that one does not open, the others are not tried.
    if (!p.path_list.empty()) {
        cmd_params::debug_printf(options, "info: pNTFS vm:%s:0x%llx", joined_names(p.path_list).c_str(),
                                 (unsigned long long)p.volume_offset);
        open_ntfs_vmdk(p.path_list, int64_t(p.volume_offset), &volume, false, false);
    } else if (!p.source_path.empty()) {
        cmd_params::debug_printf(options, "info: pNTFS img:%s:0x%llx", uni::to_utf8(p.source_path).c_str(),
                                 (unsigned long long)p.volume_offset);
        open_ntfs_path(p.source_path, p.volume_offset, &volume, false, false);
    } else if (p.source_drive != -1) {
        cmd_params::debug_printf(options, "info: pNTFS drv:%d:0x%llx", p.source_drive,
                                 (unsigned long long)p.volume_offset);
        open_ntfs_drive(uint32_t(p.source_drive), p.volume_offset, &volume, false, false);
    } else {
        uint32_t type = 33;
        if (!p.volume_name.empty()) {
            // A first colon at index 1 means a drive letter: "D:" gives 32, a name starting with
            // two backslashes gives 35, and anything else keeps 33.
            if (p.volume_name.find(L':') == 1) type = 32;
            else if (p.volume_name.rfind(L"\\\\", 0) == 0) type = 35;
        } else if (name_fallback && !p.inner_path.empty()) {
            if (p.inner_path.find(L':') == 1) {
                // The whole path is stored, not just its drive part, and it stays in the block
                // after the call. A later open with the same block then takes the volume_name
                // branch.
                p.volume_name = p.inner_path;
                type = 32;
            } else if (p.inner_path.rfind(L"\\\\", 0) == 0) {
                p.volume_name = p.inner_path;
                type = 35;
            }
        }
        cmd_params::debug_printf(options, "info: pNTFS part:%s, type:%d", uni::to_utf8(p.volume_name).c_str(),
                                 int(type));
        // Drive letters and "\\.\" names reach a device only through the platform mapping.
        open_ntfs_volume(p.volume_name, &volume, false, false, type);
    }
    if (!volume) cmd_params::debug_printf(options, "err: pNTFS");
    return volume;
}

// Opens the source and resolves inner_path in it; null when either fails
// (a volume that opened is destroyed then).
CNtfs* open_and_find(ntfs_copy_precise_params& p, cmd_params* trace, cmd_params* options, uint64_t& record) {
    CNtfs* volume = nullptr;
    uint64_t parent = 0;
    std::wstring resolved;
    bool found = false;
    // Same precedence as open_by_source, except that the last branch passes inner_path alone and
    // does not look at volume_name. The resolved path and the parent are dropped, so inner_path
    // stays as the caller wrote it.
    if (!p.path_list.empty()) {
        cmd_params::debug_printf(trace, "info: find inode vm:%s:0x%llx", joined_names(p.path_list).c_str(),
                                 (unsigned long long)p.volume_offset);
        found = open_vmdk_and_find_inode(&volume, record, parent, &resolved, p.path_list, int64_t(p.volume_offset),
                                         p.inner_path, true, options, false, false);
    } else if (!p.source_path.empty()) {
        cmd_params::debug_printf(trace, "info: find inode img:%s:0x%llx", uni::to_utf8(p.source_path).c_str(),
                                 (unsigned long long)p.volume_offset);
        found = open_path_and_find_inode(&volume, record, parent, &resolved, p.source_path, p.volume_offset,
                                         p.inner_path, true, options, false, false);
    } else if (p.source_drive != -1) {
        cmd_params::debug_printf(trace, "info: find inode drv#%d:0x%llx", p.source_drive,
                                 (unsigned long long)p.volume_offset);
        found = open_drive_and_find_inode(&volume, record, parent, &resolved, uint32_t(p.source_drive),
                                          p.volume_offset, p.inner_path, true, options, false, false);
    } else {
        cmd_params::debug_printf(trace, "info: find inode file:#%s", uni::to_utf8(p.inner_path).c_str());
        found = open_volume_and_find_inode(&volume, record, parent, &resolved, p.inner_path, true, options, false,
                                           false);
    }
    // All ones is the "no record" mark, so a lookup that reports success with that number still
    // counts as a failure. The lookup may have left a volume open, and this is the last place that
    // holds it; deleting null does nothing.
    if (!found || record == k_no_record) {
        delete volume;
        cmd_params::debug_printf(trace, "err: find inode");
        return nullptr;
    }
    return volume;
}

// The stream name: the text after the first ':' of the path's last component.
std::string stream_name_of(const std::wstring& path) {
    std::vector<std::wstring> parts;
    // One slash anywhere makes the slash the only separator; otherwise the path splits at
    // backslashes. Looking only at the last component keeps a drive colon out: "C:\dir\a.txt:s"
    // gives "s", while "C:\dir\a.txt" gives an empty name, which later selects the unnamed data.
    split_wstring(path, path.find(L'/') != std::wstring::npos ? L'/' : L'\\', parts, false, false);
    if (parts.empty()) return std::string();
    const std::wstring& last = parts.back();
    const size_t colon = last.find(L':');
    return colon == std::wstring::npos ? std::string() : uni::to_utf8(last.substr(colon + 1));
}

std::ostream& hex(std::ostream& out, uint64_t value, int digits) {
    // The width holds for this one value, but the hex base stays on the stream until something
    // sets it back. Zero padding comes from the fill character that write_report sets.
    return out << std::hex << std::setw(digits) << value;
}

void write_report(const std::string& name, CNtfs& v, uint64_t record, const std::wstring& inner_path,
                  const std::vector<_test_attribute_stats>& items) {
    // A report that cannot be created is dropped silently; the copy goes on and its result is not
    // affected.
    if (!prepare_output_file(name, false, &v)) return;
    std::ofstream out(name, std::ios::trunc);
    if (!out.good()) return;
    out << std::right << std::setfill('0');
    out << uni::to_utf8(inner_path) << "\n\n";
    out << "Misc stats:\n";
    hex(out << "  cluster size:         0x", uint64_t(v.m_cluster_size), 8) << '\n';
    hex(out << "  sectors/cluster:      0x", v.m_sectors_per_cluster, 8) << '\n';
    // A cluster size that is not positive becomes 0, which skips the placement block below and its
    // divisions.
    const uint64_t cs = v.m_cluster_size > 0 ? uint64_t(v.m_cluster_size) : 0;
    const uint64_t record_bytes = v.m_record_alloc_size > 0 ? uint64_t(v.m_record_alloc_size) : v.get_mft_record_size();
    if (v.m_Validated && cs) {
        // Finds the record's byte position inside the MFT and turns it into a cluster index and a
        // remainder. With 1024-byte records and 4096-byte clusters, record 101 lies at 103424,
        // which is index 25 and offset 1024.
        const uint64_t at = record_bytes * record;
        const uint64_t index = at / cs, within = at % cs;
        uint64_t first = 0;
        for (const auto& run : v.m_mft_stats.data_runs) {
            // `first` is the index at which the run starts within the MFT. For index 25 and runs
            // of 16 clusters at 1000 and 32 at 5000, the first run ends at 15, the second covers
            // 16 to 47, and the result is 5000 + 25 - 16 = 5009. The length test matters: an empty
            // run at index 0 would make the subtraction wrap and match everything.
            if (run.length && first + run.length - 1 >= index) {
                const uint64_t lcn = run.lcn + index - first;
                hex(out << "  MFT entry LCN:offset: 0x", lcn, 8) << ":0x";
                hex(out, within, 4) << " [" << std::dec << lcn << ":" << within << "]\n";
                const uint64_t start = v.get_disk_start_offset();
                const uint16_t bps = v.get_bytes_per_sector();
                // Partition start in bytes, then in sectors; an unknown sector size of 0 prints 0
                // sectors instead of dividing by it.
                hex(out << "  start of partition:   0x", start, 12)
                    << " bytes [0x" << std::hex << (bps ? start / bps : 0) << " sectors]\n";
                break;
            }
            first += run.length;
        }
    }
    out << '\n';
    for (const auto& item : items) {
        dump_attribute_stats(item, out, nullptr);
        out << '\n';
    }
}

enum class command { with_volume, precise };

// Steps from the stream name on, on an open volume and a known record.
bool copy_record(command which, CNtfs& v, uint64_t record, ntfs_copy_precise_params& p, cmd_params* trace,
                 cmd_params* options) {
    const std::string stream = stream_name_of(p.inner_path);
    {
        // A probe: the bytes are thrown away, and only the success of the read counts. A record
        // that cannot be read thus ends the command before its attributes are collected or a
        // report is written.
        uint8_t* buffer = nullptr;
        uint64_t position = 0;
        uint32_t length = v.get_mft_record_size();
        if (!v.read_file_record(record, &buffer, &position, &length, true)) {
            cmd_params::debug_printf(trace, "err: fixup: 0x%llx", (unsigned long long)record);
            return false;
        }
        delete[] buffer;
    }
    std::vector<_test_attribute_stats> items;
    if (!collect_attributes(v, record, items, false)) {
        cmd_params::debug_printf(trace, "err: categorize: 0x%llx", (unsigned long long)record);
        return false;
    }
    if (which == command::with_volume && options) {
        options->log_rec.inode = record;
        options->log_rec.flag3 = 1;
    }
    const std::string report = uni::to_utf8(p.report_path);
    // Written before a stream is chosen, so a report can exist even though the command then
    // returns false because no stream matched.
    if (!report.empty() && !items.empty()) write_report(report, v, record, p.inner_path, items);

    // Both pointers refer to elements of `items`, so the vector must not grow or be reordered
    // between here and the copy call.
    _test_attribute_stats* chosen = nullptr;
    _test_attribute_stats* wof = nullptr;
    uint64_t modified = 0;
    bool si_seen = false;
    for (auto& item : items) {
        const uint32_t type = item.head.key.type;
        if (type == 0x10) {
            // The two commands treat a repeated 0x10 attribute differently: with a held volume the
            // last one sets `modified`, in the other the first one does.
            if (which == command::with_volume) {
                modified = item.head.si.modified;
                if (options) {
                    options->log_rec.mtime = item.head.si.modified;
                    options->log_rec.btime = item.head.si.created;
                    options->log_rec.ctime = item.head.si.mft_changed;
                    options->log_rec.atime = item.head.si.accessed;
                    options->log_rec.time_type = 1;
                    options->log_rec.kind += log_record::kind_filetimes;
                }
            } else if (!si_seen) {
                modified = item.head.si.modified;
            }
            si_seen = true;
            continue;
        }
        // With a stream name, a 0x80 or 0xA0 attribute of that name matches, so a path ending in
        // ":$I30" can select a directory's index blocks. Without one, only the unnamed 0x80
        // attribute matches and 0xA0 is never taken.
        bool match = false;
        if (type == 0xA0 && !item.attribute_name.empty() && !stream.empty())
            match = compare_strings(item.attribute_name.c_str(), stream.c_str(), true) == 0;
        else if (type == 0x80) {
            if (!stream.empty())
                match = !item.attribute_name.empty() &&
                        compare_strings(item.attribute_name.c_str(), stream.c_str(), true) == 0;
            else if (item.attribute_name.empty())
                match = true;
            else if (which == command::with_volume && item.attribute_name == "WofCompressedData")
                wof = &item;
        }
        if (!match) continue;
        // If several attributes match, the precise command keeps the first and the held-volume
        // command the last.
        if (which == command::precise) {
            if (!chosen) chosen = &item;
        } else {
            chosen = &item;
        }
    }
    if (!chosen) return false;
    const uint64_t cs = v.m_cluster_size > 0 ? uint64_t(v.m_cluster_size) : 0;
    if (which == command::precise) {
        // Set only for the unnamed data stream; for a named stream or an index the field keeps
        // what the caller had in it. No runs gives 0. The offset counts from the start of the
        // volume: 4096-byte clusters and a first run at 1000 give 4096000, without volume_offset.
        if (chosen->head.key.type == 0x80 && chosen->attribute_name.empty())
            p.data_offset = chosen->runs.empty() ? 0 : cs * chosen->runs.front().lcn;
    } else {
        // A modification time of zero also covers a record with no 0x10 attribute at all, since
        // `modified` starts at zero. Only this command refuses such a record.
        if (modified == 0) return false;
        p.data_offset = 0;
        if (!chosen->runs.empty()) {
            if (options) options->log_rec.size = chosen->head.nr.valid_size;
            p.data_offset = cs * chosen->runs.front().lcn;
        } else if (options) {
            // Reached without runs: a resident stream logs its value length, a non-resident one
            // logs 0.
            options->log_rec.size = chosen->head.key.non_resident ? 0 : chosen->head.res.v.value_length;
        }
        // The compressed stream takes over only after data_offset and the logged size were taken
        // from the unnamed stream, so those two keep describing the unnamed one. A compressed
        // stream without runs is ignored and the unnamed stream is copied.
        if (wof && !wof->runs.empty()) {
            p.wof_compressed = 1;
            chosen = wof;
            p.wof_offset = cs * wof->runs.front().lcn;
            p.wof_size = wof->head.nr.valid_size;
            // The larger of the valid and data sizes, unless the valid size is 0: 5000 and 8192
            // give 8192, but 0 and 8192 stay 0.
            if (wof->head.nr.data_size > p.wof_size && p.wof_size != 0) p.wof_size = wof->head.nr.data_size;
        }
    }
    const bool use_alloc = p.use_alloc != 0, skip_sparse = p.skip_sparse != 0;
    // The destinations are tried in order: standard output, stream, export with metadata, and last
    // the plain file, which is the default whatever to_file says. Setting two flags therefore uses
    // only the earlier one. Asking for a stream without giving one returns false.
    if (p.to_stdout) return copy_attribute_to_stdout(&v, *chosen, use_alloc, skip_sparse, options);
    if (p.to_stream)
        return p.out_stream && copy_attribute_with_progress(*p.out_stream, &v, *chosen, use_alloc, skip_sparse,
                                                            p.show_progress != 0, options);
    if (p.write_meta)
        return export_attribute_data(p.output_path.c_str(), p.report_path.empty() ? nullptr : p.report_path.c_str(),
                                     &v, *chosen, use_alloc, skip_sparse, modified, options);
    return extract_attribute_with_report(p.output_path.c_str(), nullptr, &v, chosen, use_alloc, skip_sparse, options);
}

}  // namespace

bool ntfs_copy_precise_with_volume(CNtfs** volume, ntfs_copy_precise_params* params, cmd_params* options) {
    if (!volume || !params) return false;
    ntfs_copy_precise_params& p = *params;
    // Tested before anything is opened, and whenever a stream is set, even if to_stream is off.
    if (p.out_stream && !p.out_stream->good()) {
        cmd_params::debug_printf(options, "err: out stream bad");
        return false;
    }
    if (!*volume) {
        *volume = open_by_source(p, options, true);
        // From here on the opened volume sits in the caller's pointer and stays there even if a
        // later step fails, so the caller has to release it in that case too.
        if (!*volume) return false;
    }
    CNtfs& v = **volume;
    uint64_t record = p.record_number;
    // A known record number skips the lookup; inner_path then only supplies the stream name and
    // the report's heading.
    if (record == k_no_record) {
        cmd_params::debug_printf(options, "info: find inode %s", uni::to_utf8(p.inner_path).c_str());
        std::wstring resolved;
        uint64_t parent = 0;
        if (!find_inode_by_path(record, parent, resolved, &v, p.inner_path, true, options) || record == k_no_record) {
            cmd_params::debug_printf(options, "err: find inode");
            return false;
        }
        // copy_record takes the stream name and the report heading from inner_path, so from here
        // both follow the resolved path. The caller sees the changed path as well.
        if (!resolved.empty()) p.inner_path = resolved;
    } else {
        cmd_params::debug_printf(options, "info: inode %s", uni::to_utf8(p.inner_path).c_str());
    }
    return copy_record(command::with_volume, v, record, p, options, options);
}

namespace {

// ntfs_copy_precise with its trace lines going to `trace` (null: none).
bool copy_precise(ntfs_copy_precise_params& p, cmd_params* trace, cmd_params* options, bool by_path) {
    if (p.out_stream && !p.out_stream->good()) {
        cmd_params::debug_printf(trace, "err: out stream bad");
        return false;
    }
    // Owns the volume for this call only and destroys it on every return, so whatever the caller
    // needs afterwards has to be in the parameter block.
    std::unique_ptr<CNtfs> volume;
    // When resolving by path, a record number left in the block is ignored.
    uint64_t record = by_path ? k_no_record : p.record_number;
    if (record != k_no_record) {
        // No name fallback here: with a known record, inner_path is not tried as a volume name.
        volume.reset(open_by_source(p, trace, false));
    } else {
        volume.reset(open_and_find(p, trace, options, record));
    }
    if (!volume) return false;
    return copy_record(command::precise, *volume, record, p, trace, options);
}

}  // namespace

bool ntfs_copy_precise(ntfs_copy_precise_params* params, cmd_params* options) {
    return params && copy_precise(*params, options, options, false);
}

bool ntfs_copy_precise_by_path(ntfs_copy_precise_params* params, cmd_params* options) {
    // The null silences only this command's own trace lines; `options` still reaches the lookup
    // and the copy routines.
    return params && copy_precise(*params, nullptr, options, true);
}
