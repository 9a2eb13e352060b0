#include "app/flow/main_flow.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <streambuf>
#include <vector>

#include "app/carve/carving.h"
#include "app/collect/trash_inodes.h"
#include "frame/io/results_file.h"
#include "frame/io/results_guard.h"
#include "frame/options/output_guard.h"
#include "app/options/trash_options.h"
#include "app/report/trash_report.h"
#include "disk/data_run.h"
#include "disk/disk_stretches.h"
#include "disk/ntfs_volume_select.h"
#include "disk/ntfs_boot_sector.h"
#include "disk/raw_disk_io.h"
#include "ntfs/volume/inode_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "frame/console/closed_streams.h"
#include "frame/console/run_context.h"
#include "frame/console/status_line.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/dir/stdin_stream_ex.h"
#include "frame/io/fileio.h"
#include "frame/options/args.h"
#include "frame/options/file_filter.h"
#include "platform/fuse_daemons.h"
#include "platform/heap_pages.h"
#include "platform/mount_facts.h"
#include "platform/partition_source.h"
#include "platform/platform.h"
#include "util/cell/line_ends.h"
#include "util/text/qe_string.h"

const std::string g_program_name = "vok";
const char* const vok_version_text = "ver: 0.37";

namespace {

// The walk of a recycle folder goes as deep as the tree: it goes by
// descriptors, so no path length bounds it; symbolic links are not followed,
// and a folder met again inside itself (bound there) ends that branch with
// its problem said.
constexpr int walk_depth_limit = std::numeric_limits<int>::max();

// The names "-pipe" reads, and what the one status call made for each found.
struct pipe_list {
    std::vector<std::string> names;
    std::vector<listed_facts> facts;
};

// A folder of the evidence that could not be listed: said, and the run
// does not end as if it had read everything.
void say_unlisted_folder(const std::string& folder, int error, void* context) {
    std::string shown = folder;
    while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
    // Below the folder named, a link in a folder's place (put there since
    // it was listed, or on its way) is not followed, nor is a folder met
    // again inside itself (a mount of it there) listed again.
    std::string why = std::strerror(error);
    if (error == ELOOP) {
        platform::file_facts facts;
        why = platform::stat_path(shown, facts, false) && facts.type() != platform::link_type
                  ? "a folder met again inside itself, not listed again"
                  : "a symbolic link, not followed";
    }
    print_error("prob reading folder: %s: %s, skipped\n", shown.c_str(), why.c_str());
    if (context) ++static_cast<_trash_inodes*>(context)->m_unread_files;
}

const char* const usage_lines[] = {
    "   vok -file <file> \n",
    "   vok -image <dd image> [-offset <vol offset>] [options] = ***\n",
    "\n",
    " Basic Options\n",
    "  -csv                         = comma separated value output\n",
    "  -csvl2t                      = log2timeline output\n",
    "\n",
    " Additional Options\n",
    "  -dateformat mm/dd/yyyy       = \"yyyy-mm-dd\" is the default\n",
    "  -timeformat hh:mm:ss         = \"hh:mm:ss.xxx\" is the default\n",
    "  -no_whitespace               = remove whitespace between csv delimiter\n",
    "  -csv_separator \"|\"           = change csv delimiter to a pipe char\n",
    "  -pipe                        = pipe specially named files to process\n",
    "  -filter <*partial*|*.ext>    = filters stdin data from -pipe option\n",
    "\n",
    " Experimental Options \n",
    "  -mftscan                     = scan $MFT entries [default option for images]\n",
    "  -rawscan [-cluster_size <#>] = scan each cluster [slow]; use with -image\n",
    "  -include_vss_clusters        = scan VSS clusters [use w/ -mftscan]\n",
    "  -include_unalloc_clusters    = scan unalloc clusters [use w/ -mftscan]\n",
    "\n",
};

bool wants_usage(const std::vector<std::string>& args) {
    for (const char* name : {"-h", "-help", "/?", "--help"}) {
        if (has_option(name, args, true)) return true;
    }
    return false;
}

// Why the $MFT walk gave nothing: the message names the walk as the
// collection step is called, and says what the user can act on.
std::string walk_reason(const trash_options& o) {
    return o.walk_problem.empty() ? std::string("the $MFT could not be walked") : o.walk_problem;
}

// Of the `records` a walk reads, those within the $MFT's data size: the
// slots past it (clusters allocated ahead) hold no record by design.
uint64_t records_in_data(CNtfs& volume, uint64_t records) {
    const uint64_t size = volume.mft_inode_stats().data_stored_size, record = volume.get_mft_record_size();
    return size == 0 || record == 0 ? records : std::min(records, size / record);
}

// Whether the source ends before the last byte of the $MFT's first
// `records` records, run by run (a cut inside a cluster counts: the records
// past it are lost).
bool mft_cut_by_source(CNtfs& volume, uint64_t records) {
    const uint64_t cluster = uint64_t(volume.m_cluster_size), held = bytes_on_source(volume);
    uint64_t wanted = 0;
    if (cluster == 0 || __builtin_mul_overflow(records, uint64_t(volume.get_mft_record_size()), &wanted)) return false;
    std::vector<LCN_RUN_EX> runs;
    data_runs_to_lcn_runs(volume.mft_inode_stats().data_runs, runs);
    for (const LCN_RUN_EX& run : runs) {
        if (wanted == 0) break;
        uint64_t bytes = 0, at = 0, end = 0;
        if (__builtin_mul_overflow(run.count, cluster, &bytes)) bytes = ~0ull;
        const uint64_t used = std::min(bytes, wanted);
        wanted -= used;
        if (run.sparse) continue;
        if (__builtin_mul_overflow(run.lcn, cluster, &at) || __builtin_add_overflow(at, used, &end) || end > held)
            return true;
    }
    return false;
}

// A cut image is read as far as it goes. A cut that takes records of the
// $MFT leaves their rows out: a problem (the walk counts them). One past the
// $MFT is said as a note: what else lies past it (an index file's clusters)
// is said where it is read. True when the cut takes records.
bool say_cut_volume(CNtfs& volume, const std::string& source, uint64_t records) {
    const std::string cut = cut_volume_text(volume);
    if (cut.empty()) return false;
    const bool takes_records = mft_cut_by_source(volume, records);
    print_error("%s%s: %s\n", takes_records ? "prob reading volume: " : "note: ", source.c_str(), cut.c_str());
    return takes_records;
}

// The volume a raw scan reads its cluster size and $MFT from: at the given
// offset, or, on a disk image scanned from its start, the first NTFS
// partition that opens. Null when none does.
std::unique_ptr<CNtfs> raw_scan_volume(const trash_options& o) {
    auto volume = std::make_unique<CNtfs>(o.image_path, o.image_offset, false, false, ntfs_source_path);
    // A stretch of a disk has its own volume or none.
    if (volume->is_valid() || o.image_offset != 0 || o.raw_range_end != 0)
        return volume->is_valid() ? std::move(volume) : nullptr;
    // The partition table of a cut disk names a partition that runs past
    // its end: accepted, as the scan reads what there is. Asked for offset
    // 0 of a disk, the selection suggests the NTFS partition's offset.
    std::ostringstream said;
    uint64_t at = 0;
    uint8_t found = 0;
    select_ntfs_volume_in_image(said, o.image_path, at, found, true);
    if (!found || at == 0) return nullptr;
    volume = std::make_unique<CNtfs>(o.image_path, at, false, false, ntfs_source_path);
    return volume->is_valid() ? std::move(volume) : nullptr;
}

// Slots of the $MFT's data without a record header: one line, after the
// lines of the records a witness names. Each lost what it held.
// Records with a torn sector follow, their rows as the records read.
void say_headerless_slots(trash_options& o, const std::string& prefix) {
    if (!o.m_headerless.empty()) {
        print_error("%s%s\n", prefix.c_str(), o.m_headerless.text().c_str());
        o.m_unread_records += o.m_headerless.count();
    }
    if (!o.m_torn.empty()) {
        print_error("%s%s\n", prefix.c_str(), o.m_torn.text().c_str());
        o.m_unread_records += o.m_torn.count();
    }
}

// The $MFT's bitmap, against which the rows' records are judged.
void take_witnesses(trash_options& o, CNtfs& volume, const std::string& source, uint64_t records) {
    o.m_volume_said = "prob reading volume: " + source + ": ";
    if (!read_mft_bitmap(volume, 0, (records + 7) / 8, o.m_in_use_bits)) o.m_in_use_bits.clear();
}

// Where the $MFTMirr's clusters lie on the source: as its record in the
// $MFT places them, else where the boot sector does (four records, or its
// one cluster where a cluster holds more: the format fills it with copies
// of as many).
void mirror_spans(trash_options& o, CNtfs& volume) {
    const uint64_t cluster = uint64_t(volume.m_cluster_size);
    std::vector<LCN_RUN_EX> runs;
    uint8_t* record = nullptr;
    uint64_t position = 0;
    uint32_t length = 0;
    if (volume.read_file_record(1, &record, &position, &length, true)) {
        INODE_STATS stats;
        parse_record_inode_stats(volume, record, length, stats, 1, false);
        delete[] record;
        data_runs_to_lcn_runs(stats.data_runs, runs);
    }
    if (runs.empty()) {
        LCN_RUN_EX run;
        run.lcn = volume.get_mftmirr_lcn();
        run.count = (std::max<uint64_t>(cluster, 4ull * o.raw_record_size) + cluster - 1) / cluster;
        runs.push_back(run);
    }
    // A mirror is never more than one cluster of the largest size: a
    // damaged run list would have every record it covers read twice.
    uint64_t left = std::max<uint64_t>(cluster, max_ntfs_cluster_bytes);
    for (const LCN_RUN_EX& run : runs) {
        uint64_t at = 0;
        uint64_t bytes = 0;
        if (left == 0 || run.sparse || __builtin_mul_overflow(run.lcn, cluster, &at) ||
            __builtin_add_overflow(at, volume.get_volume_offset(), &at) ||
            __builtin_mul_overflow(run.count, cluster, &bytes))
            break;
        bytes = std::min(bytes, left);
        left -= bytes;
        o.m_mirror_spans.emplace_back(at, bytes);
    }
}

// A raw scan's settings from the volume the image holds: its cluster size,
// record size and where the $MFT's records lie. `cut_in_mft` tells whether
// the image is cut inside the $MFT (said). The volume, when one opens.
std::unique_ptr<CNtfs> prepare_raw_scan(trash_options& o, bool& cut_in_mft, std::string& open_problem) {
    std::unique_ptr<CNtfs> volume = raw_scan_volume(o);
    cut_in_mft = false;
    open_problem.clear();
    if (!volume) {
        // No volume because the image would not open (too few descriptors
        // left) is no image without a volume: the scan cannot run.
        RAW_DISK_IO probe(o.image_path);
        if (!probe.opened) {
            open_problem = open_problem_text(probe);
            return volume;
        }
    }
    if (o.m_cluster_bytes == 0) o.m_cluster_bytes = volume ? uint32_t(volume->m_cluster_size) : 4096;
    if (!volume) return volume;
    o.raw_record_size = static_cast<uint32_t>(volume->get_mft_record_size());
    // The $MFT's own runs give each record found in them its place.
    std::vector<LCN_RUN_EX> runs;
    data_runs_to_lcn_runs(volume->mft_inode_stats().data_runs, runs);
    const uint64_t cluster = uint64_t(volume->m_cluster_size);
    for (const LCN_RUN_EX& run : runs) {
        uint64_t at = 0;
        uint64_t bytes = 0;
        if (run.sparse || __builtin_mul_overflow(run.lcn, cluster, &at) ||
            __builtin_add_overflow(at, volume->get_volume_offset(), &at) ||
            __builtin_mul_overflow(run.count, cluster, &bytes)) {
            break;
        }
        o.m_mft_spans.emplace_back(at, bytes);
    }
    mirror_spans(o, *volume);
    o.m_mft_records = records_in_data(*volume, mft_records_in_size(*volume));
    cut_in_mft = say_cut_volume(*volume, o.image_path, o.m_mft_records);
    return volume;
}

// A volume that holds no recycle folder: the same answer on every road.
void say_no_recycle_folder(const std::string& source) {
    print_error("%s: %s\n", source.c_str(), no_recycle_folder_text);
}

// An empty report must not pass for an empty Recycle Bin. Records without
// a recycle folder are an answer, as on every road; without any, only the
// carver (into a results file) can have read what the image holds. False
// when the report is short.
bool say_nothing_found(const trash_options& o, bool records) {
    if (records) {
        say_no_recycle_folder(o.image_path);
        return true;
    }
    print_error("%s: no FILE record found\n", o.image_path.c_str());
    return o.m_results_stream != nullptr;
}

// The raw scan of `o`'s image, or of the stretch of it `o` names, into its
// collection, up to its rows (none written). `found` tells whether a
// recycle folder was found, `records` whether any FILE record was; `alone`
// says so when neither holds (a stretch leaves that to its disk). False
// when the report is short of what the source holds.
bool raw_scan_rows(trash_options& o, bool& found, bool& records, bool alone) {
    bool source_ok = true;
    bool cut_in_mft = false;
    std::string open_problem;
    const std::unique_ptr<CNtfs> volume = prepare_raw_scan(o, cut_in_mft, open_problem);
    if (cut_in_mft) source_ok = false;
    o.m_use_index_lookup = 0;
    // A compressed index file is decoded from the clusters of its volume.
    o.m_stream_volume = volume.get();
    found = open_problem.empty() && o.pull_raw_scan(o.image_path, &o);
    if (open_problem.empty()) open_problem = o.walk_problem;
    if (!found && !open_problem.empty()) {
        // Not an image without records: one that could not be read (left
        // in walk_problem for the caller, which then writes no report).
        print_error("prob reading image: %s: %s\n", o.image_path.c_str(), open_problem.c_str());
        o.walk_problem = open_problem;
        o.m_stream_volume = nullptr;
        return false;
    }
    if (!o.m_unread_stretches.empty()) source_ok = false;
    records = !o.m_entries.empty() || o.m_set_aside_count != 0;
    o.read_road_indexes(volume.get());
    // On a disk scanned volume by volume, each volume is named by its offset.
    std::string source = o.image_path;
    if (o.raw_range_end != 0) source += " at offset " + std::to_string(o.raw_range_start);
    if (volume) take_witnesses(o, *volume, source, o.m_mft_records);
    say_headerless_slots(o, "prob reading volume: " + source + ": ");
    if (!found && alone && !say_nothing_found(o, records)) source_ok = false;
    if (o.index_root_children()) o.build_r_indexes();
    o.process_rows(o.image_offset, o);
    o.m_stream_volume = nullptr;
    return source_ok;
}

// A raw scan of a disk with several volumes: each volume, and each stretch
// outside every volume, is scanned apart into a collection of its own, so
// that record numbers, which repeat from volume to volume, join parents,
// extension records and payloads of one volume only. The rows of all of
// them make one report. False when the report is short of what the source
// holds.
bool raw_scan_disk(trash_options& o, const std::vector<disk_stretch>& stretches, std::ostream& sink) {
    bool source_ok = true;
    bool found_any = false;
    bool records_any = false;
    for (const disk_stretch& stretch : stretches) {
        auto part = std::make_unique<trash_options>();
        static_cast<cmd_params&>(*part) = o;
        part->image_path = o.image_path;
        part->rawscan = o.rawscan;
        part->mftscan = o.mftscan;
        part->progress_total = o.progress_total;
        part->m_cluster_bytes = o.m_cluster_bytes;
        part->m_cluster_bytes_set = o.m_cluster_bytes_set;
        part->m_results_stream = o.m_results_stream;
        part->m_source_label = o.m_source_label;
        // A volume's clusters count from its start, whatever its boot sector
        // still says; bytes outside every volume have no clusters of their own.
        part->image_offset = stretch.volume ? stretch.start : 0;
        part->raw_range_start = stretch.start;
        part->raw_range_end = stretch.end;
        // A partition of another file system holds no record of its own
        // size to try as well.
        if (stretch.volume && !stretch.ntfs) part->raw_record_size = 1024;
        reset_trash_process_state();
        bool found = false;
        bool records = false;
        if (!raw_scan_rows(*part, found, records, false)) source_ok = false;
        found_any = found_any || found;
        records_any = records_any || records;
        o.m_unread_files += part->m_unread_files;
        o.m_unread_records += part->m_unread_records;
        o.m_skipped_records += part->m_skipped_records;
        o.m_cut_records += part->m_cut_records;
        o.m_skipped_index_files += part->m_skipped_index_files;
        o.m_empty_index_files += part->m_empty_index_files;
        // Rows of equal keys stay in the order of the disk.
        for (auto& row : part->m_results) o.m_results.emplace_hint(o.m_results.end(), row.first, std::move(row.second));
    }
    if (!found_any && !say_nothing_found(o, records_any)) source_ok = false;
    write_trash_rows(sink, o.m_results, o);
    return source_ok;
}

// Volume scan of an image (at its offset) or of a partition: false (after the
// messages) when the volume does not validate, its $MFT cannot be walked or a
// requested pass could not run.
bool run_volume_scan(trash_options& o, const std::string& source, uint64_t offset, bool image_road,
                     std::ostream& sink, bool& reported) {
    // A pass that could not run leaves the report incomplete: status 1.
    bool passes_ok = true;
    // The carvers file what they find only into a results file: a pass
    // asked for that cannot run is a problem.
    if (o.include_unalloc && !o.m_results_stream) {
        print_error("prob scanning volume: %s: -include_unalloc_clusters carves only into a results file (-out)\n",
                    source.c_str());
        passes_ok = false;
    }
    if (o.include_vss && !o.m_results_stream) {
        print_error("prob scanning volume: %s: -include_vss_clusters carves only into a results file (-out)\n",
                    source.c_str());
        passes_ok = false;
    }
    CNtfs volume(source, offset, false, false, image_road ? ntfs_source_path : ntfs_source_partition);
    if (!volume.is_valid()) {
        print_error("%s", volume_open_line(source, offset).c_str());
        return false;
    }
    const INODE_STATS& stats = volume.mft_inode_stats();
    o.m_cluster_bytes = uint32_t(volume.get_bytes_per_sector()) * ntfs_sectors_per_cluster(volume.get_sectors_per_cluster());
    // The records the runs map or, when the run list is cut short, as many
    // as the $MFT's headers claim, never past its data size: the walk reads
    // those on the source and counts the others as missing.
    const uint64_t records = mft_records_in_size(volume);
    const uint64_t record_size = volume.get_mft_record_size();
    std::vector<LCN_RUN_EX> runs;
    data_runs_to_lcn_runs(stats.data_runs, runs);
    RAW_DISK_IO* device = volume.get_disk();
    if (device && device->opened) {
        if (say_cut_volume(volume, source, records)) passes_ok = false;
        const uint64_t mapped = records * record_size;
        // Slots past the $MFT's data size hold no record by design.
        o.m_mft_records = records_in_data(volume, records);
        device->set_run_mapping(o.m_cluster_bytes, runs, mapped, volume.get_volume_offset());
        o.m_stream_volume = &volume;
        if (o.m_use_index_lookup) o.lookup_recycle_dirs(&volume, &o);
        const bool pulled = o.pull_mft_data(device, mapped, &o);
        say_headerless_slots(o, "prob reading volume: " + source + ": ");
        take_witnesses(o, volume, source, records);
        if (!pulled && o.walk_problem != no_recycle_folder_text) {
            print_error("prob calling pull_mft_data from %s: %s\n", source.c_str(), walk_reason(o).c_str());
            o.m_source = nullptr;
            o.m_stream_volume = nullptr;
            return false;
        }
        // A volume without a bin is an answer, its report empty; what of
        // its $MFT was lost is said on its own. The carving passes matter
        // most there: they run on the records that were read.
        if (!pulled) say_no_recycle_folder(source);
        o.mftscan = 0;
        o.m_append = 1;
        o.debug_trace("MFT parse finished: store_count: 0x%08x", static_cast<unsigned>(o.m_entries.size()));
        // Without a results file the passes carve nothing (said above); they
        // are not run, so that they print no progress for nothing.
        const bool carving_into_results = o.m_results_stream != nullptr;
        if (o.include_vss && carving_into_results && !volume_has_vss_catalog(&volume)) {
            print_error("%s: no shadow copies on this volume\n", source.c_str());
        } else if (o.include_vss && carving_into_results) {
            o.index_root_children();
            if (!scan_vss_stores(&volume, &o)) {
                print_error("prob scanning volume: %s: the shadow-copy catalog could not be loaded\n",
                            source.c_str());
                passes_ok = false;
            }
            if (o.m_unsearched_copies != 0) passes_ok = false;
            o.debug_trace("vss parse finished: store_count: 0x%08x", static_cast<unsigned>(o.m_entries.size()));
        }
        if (o.include_unalloc && carving_into_results) {
            o.index_root_children();
            // The pass says what it could not read (its $Bitmap, or clusters).
            if (!scan_mft_and_unalloc(&volume, &o)) passes_ok = false;
            o.debug_trace("unalloc parse finished: store_count: 0x%08x", static_cast<unsigned>(o.m_entries.size()));
        }
        // Folders carved from a store or from free clusters take their paths
        // as the walked ones did, up to the recycle root carved beside them.
        if (carving_into_results && (o.include_vss || o.include_unalloc)) get_inode_path(o);
        o.say_torn_carved_records("prob reading volume: " + source + ": ");
        if (o.index_root_children()) o.build_r_indexes();
        if (image_road) o.debug_trace("# of m_r_indexes: %d", static_cast<int>(o.m_r_indexes.size()));
        o.say_damaged_road_records();
    }
    o.process_and_report(sink, o.image_offset, o);
    reported = true;
    // The device goes with the volume; the collection only borrowed it.
    o.m_source = nullptr;
    o.m_stream_volume = nullptr;
    o.m_owns_source = 0;
    return passes_ok;
}

// Every item the reader yields, empty ones left out, and for each whether
// it was listed as a link.
std::vector<std::string> read_list(qeportdir::stdin_stream_ex& reader, std::vector<uint8_t>& links) {
    std::vector<std::string> items;
    std::string item;
    while (reader.read(item, true)) {
        if (item.empty()) continue;
        // The listing of a large folder grows the heap on the way.
        if ((items.size() & 255) == 0) platform::advise_heap_growth();
        items.push_back(std::move(item));
        links.push_back(reader.last_link ? 1 : 0);
    }
    return items;
}

// The files "-pipe" names, read from standard input whole before any output
// is decided, so that none of them can be written, each with what its one
// status call found: the mounts, the outputs and the reader are all judged
// by it. False when standard input cannot be read.
bool read_pipe_list(trash_options& opts, pipe_list& list) {
    qeportdir::stdin_stream_ex reader(&opts);
    reader.clear();
    std::vector<std::string>& items = list.names;
    if (!reader.read_list(items, true)) return false;
    items.erase(std::remove(items.begin(), items.end(), std::string()), items.end());
    list.facts = listed_facts_of(items);
    return true;
}

// False when the directory enumeration could not be set up. With "-pipe"
// the list is `piped`, read and asked about before the outputs were opened.
bool run_file_list(trash_options& opts, pipe_list piped) {
    _trash_inodes* collection = &opts;
    opts.m_use_index_lookup = 0;
    opts.m_source_label = "files from stdin";
    // The whole list first, so that the entries are made in one block of
    // the right size rather than moved at every growth of the vector.
    std::vector<std::string> items;
    // What the listing said each item was; empty for a list of names.
    std::vector<uint8_t> links;
    // What each item's status call found, when the list was asked about.
    std::vector<listed_facts> known;
    if (opts.pipe) {
        items = std::move(piped.names);
        known = std::move(piped.facts);
        host_files_below(std::string());
    } else {
        qeportdir::stdin_stream_ex reader(&opts);
        // The lister takes a folder text without '/' for a Windows path and
        // lists it with '\': a folder named relative to the current one
        // ("dir-sample1") would list nothing on this platform.
        std::string dir = opts.enum_dir;
        if (!dir.empty() && dir.find('/') == std::string::npos) dir += '/';
        if (!reader.init_to_enumdir(dir, opts.num_subdirs, opts.filters)) return false;
        const qeportdir::unlisted_folders problems{say_unlisted_folder, collection};
        reader.problems = &problems;
        // A deleted folder ($R... of a SID folder) is paired as a list naming
        // it pairs it.
        reader.yield_folders = true;
        items = read_list(reader, links);
        host_files_below(dir);
    }
    const host_file_batch::room room = host_file_batch::kept_of(items);
    opts.m_host_payloads.reserve(opts.m_host_payloads.size() + room.payloads);
    opts.m_host_index_files.reserve(opts.m_host_index_files.size() + room.index_files);
    platform::advise_heap_growth();
    host_file_batch batch(*collection);
    // The last path taken is the run's source path: a filed path has moved
    // into its entry, one that was not filed is still in the list.
    const std::string* last_path = nullptr;
    uint64_t last_entry = no_index;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string& path = items[i];
        file_stats facts;
        if (file_passes_filters(&opts, nullptr, path, opts.filters, &facts, false)) {
            const host_listed listed =
                i < links.size() ? (links[i] ? host_listed::link : host_listed::file) : host_listed::unknown;
            last_entry = batch.add(std::move(path), &opts, listed, i < known.size() ? &known[i] : nullptr);
            last_path = &path;
        } else {
            opts.debug_trace("skipping pipe: %s", path.c_str());
        }
    }
    std::string_view last_name;
    const std::string* filed_path = nullptr;
    if (last_entry != no_index && opts.index_file_texts(last_entry, last_name, filed_path)) {
        opts.m_source_path = *filed_path;
    } else if (last_path) {
        opts.m_source_path = *last_path;
    }
    // The list's names have moved into their entries: what is left of it
    // (a list piped in is hundreds of thousands of empty strings) goes
    // before the files are read.
    std::vector<std::string>().swap(items);
    std::vector<uint8_t>().swap(links);
    batch.load();
    opts.build_r_indexes();
    return true;
}

// A run keeps hundreds of thousands of records in small blocks; the process
// ends right after the run, and giving them back one by one would cost about
// as much as writing the report. They stay reachable until exit (so no leak
// is reported); a further run in the same process frees the one before.
trash_options* g_finished_run = nullptr;

void keep_until_exit(std::unique_ptr<trash_options> run) {
    delete g_finished_run;
    g_finished_run = run.release();
}

// The one mode a run takes, in the order the options choose it.
enum class run_mode { mft_file, raw_scan, recycle_folder, volume_scan, image_scan, index_file, file_list, none };

run_mode pick_mode(const trash_options& o, const std::vector<std::string>& args) {
    if (o.mftscan && !o.m_source_path.empty()) return run_mode::mft_file;
    if (o.rawscan && !o.image_path.empty()) return run_mode::raw_scan;
    if (!o.recycle_dir.empty()) return o.mftscan ? run_mode::volume_scan : run_mode::recycle_folder;
    if (!o.bin_missing_root.empty()) return run_mode::recycle_folder;
    if (!o.image_path.empty()) return run_mode::image_scan;
    if (has_option("-file", args, true)) return run_mode::index_file;
    if (o.pipe || o.enum_dir_given) return run_mode::file_list;
    return run_mode::none;
}

// A named file or folder that is not there is said before anything is
// written, rather than answered with an empty report.
bool named_source_present(const trash_options& o, run_mode mode, const std::string& file_value) {
    platform::file_facts facts;
    if (mode == run_mode::index_file && !platform::stat_path(file_value, facts, true)) {
        print_error("prob opening file: %s: %s\n", file_value.c_str(),
                    file_value.empty() ? "empty path" : std::strerror(errno));
        return false;
    }
    if (mode == run_mode::file_list && !o.pipe) {
        if (!platform::stat_path(o.enum_dir, facts, true)) {
            print_error("prob opening folder: %s: %s\n", o.enum_dir.c_str(),
                        o.enum_dir.empty() ? "empty path" : std::strerror(errno));
            return false;
        }
        if ((facts.mode & 0xF000) != 0x4000) {
            print_error("prob opening folder: %s: %s\n", o.enum_dir.c_str(), std::strerror(ENOTDIR));
            return false;
        }
    }
    return true;
}

// What this run reads, from its parsed options, against which its outputs
// are checked. An index file's folder is examined too: its payload is read
// from there.
run_inputs inputs_of(const trash_options& o, const std::string& file_value, const pipe_list& piped) {
    run_inputs inputs;
    inputs.volumes = {o.image_path, o.partition_folder};
    if (o.partition_mode) inputs.volumes.push_back(o.partition_root);
    inputs.files = {o.m_source_path};
    inputs.folders = {o.recycle_dir};
    inputs.folders.insert(inputs.folders.end(), o.recycle_dirs.begin(), o.recycle_dirs.end());
    if (o.enum_dir_given) inputs.listed_folders.emplace_back(o.enum_dir, o.num_subdirs);
    // A folder the list names is read as the folder it is, its own entries
    // and no more ("find dir -print0 | vok -pipe" names dir and every folder
    // in it): what lies beside it, in the examiner's case folder, is not
    // read. A file named is read with its folder, where its payload lies.
    inputs.listed = &piped.names;
    inputs.listed_known = &piped.facts;
    inputs.index_files.push_back(file_value);
    return inputs;
}

// The path a mode opens first, when it opens one.
std::string first_source(const trash_options& o, run_mode mode) {
    switch (mode) {
    case run_mode::mft_file: return o.m_source_path;
    case run_mode::raw_scan:
    case run_mode::image_scan: return o.image_path;
    case run_mode::volume_scan: return host_source_path(o.partition_root);
    case run_mode::recycle_folder: return o.recycle_dir;
    default: return std::string();
    }
}

// The device or image a mount reads: the mount table's source, which for a
// FUSE file system counts only when its daemon holds it open. Where the
// table's text cannot name it (a comma in the image's path cuts the text
// there), the one file or device held by the daemon that serves the mount,
// tied to it by the mount's device number. Empty when none is found.
std::string mounted_storage(const std::string& folder) {
    const std::string source = unquoted_source(platform::mounted_source(folder));
    platform::file_facts st, at;
    const bool named = !source.empty() && host_system().stat(source, st) &&
                       (st.type() == platform::block_device_type || st.type() == platform::regular_file_type);
    uint64_t magic = 0;
    if (!host_system().fs_magic(folder, magic) || magic != platform::fs_kind::fuse) return named ? source : std::string();
    const platform::fuse_daemons_seen seen = host_system().fuse_daemons();
    const auto same = [](const platform::file_facts& a, const platform::file_facts& b) {
        return a.type() == b.type() &&
               (a.type() == platform::block_device_type ? a.rdev == b.rdev : a.dev == b.dev && a.ino == b.ino);
    };
    if (named)
        for (const platform::fuse_held& held : seen.held)
            if (same(held.facts, st)) return source;
    if (!host_system().stat(folder, at)) return std::string();
    std::string found;
    for (const platform::fuse_daemon& d : seen.daemons) {
        if (std::find(d.serves.begin(), d.serves.end(), at.dev) == d.serves.end()) continue;
        // A daemon serving several file systems, or holding several files,
        // does not tell which is this one's.
        if (d.serves.size() != 1) return std::string();
        for (size_t h : d.held) {
            if (h >= seen.held.size()) continue;
            const platform::fuse_held& held = seen.held[h];
            if (held.facts.type() != platform::block_device_type && held.facts.type() != platform::regular_file_type)
                continue;
            // The name /proc gives is where it is now, when it still leads
            // to the file held.
            platform::file_facts now;
            if (!found.empty() || !host_system().stat(held.name, now) || !same(now, held.facts)) return std::string();
            found = held.name;
        }
    }
    return found;
}

// The line that refuses to read `path` (a `what`: "file", "folder",
// "partition") where reading would set access times, with the way out.
std::string marked_mount_line(const char* what, const std::string& path, const platform::marked_mount& m) {
    const std::string where = m.below ? m.point + " in it is " + m.why : "it lies on " + m.point + ", " + m.why;
    return std::string("prob opening ") + what + ": " + path + ": " + where +
           ": mount it read-only, or read that volume (-partition " + m.point + ")\n";
}

// A mount point whose folders would be walked where reading sets access
// times (FUSE mounted read-write, or files of another owner): its volume is
// read from the device or image it reads instead, as -mftscan reads it, and
// that is said (`note`, once the outputs are judged); without one the run is
// refused with the way out. A folder below such a mount point is not walked
// either: its run is refused. False when refused.
bool keep_access_times(trash_options& o, std::string& note) {
    if (!o.partition_mode || o.partition_folder.empty()) return true;
    if (o.mftscan) {
        // The volume mounted there, read from its storage: one the mount
        // table's text cannot name is found by its daemon.
        const std::string storage = mounted_storage(o.partition_folder);
        if (!storage.empty()) o.partition_root = o.recycle_dir = storage;
        return true;
    }
    platform::marked_mount marked;
    if (!platform::reading_meets_marked_mount(o.partition_folder, 0, marked)) return true;
    char real[PATH_MAX];
    if (::realpath(o.partition_folder.c_str(), real) && marked.point != real) {
        print_error("%s", marked_mount_line("partition", o.partition_folder, marked).c_str());
        return false;
    }
    const std::string storage = mounted_storage(o.partition_folder);
    if (storage.empty()) {
        print_error("prob opening partition: %s: %s, and the device or image it reads cannot be found: mount it "
                    "read-only, or name that device or image (-partition <device> -mftscan)\n",
                    o.partition_folder.c_str(), marked.why.c_str());
        return false;
    }
    note = "note: " + o.partition_folder + ": " + marked.why + ": its volume is read from " + storage +
           ", as -mftscan reads it\n";
    o.partition_root = storage;
    o.recycle_dir = storage;
    o.mftscan = 1;
    o.m_use_index_lookup = 1;
    return true;
}

// Every file and folder a host road reads, judged before any is read: one
// on a mount where reading sets access times, or a folder listed with one
// in its tree, is not read, and the run is refused with the way out, one
// line for each such mount. False when refused.
bool host_reads_leave_no_trace(const trash_options& o, run_mode mode, const std::string& file_value,
                               const pipe_list& piped) {
    std::vector<std::string> said, points;
    const auto refuse = [&said, &points](const char* what, const std::string& path, const platform::marked_mount& m) {
        if (std::find(points.begin(), points.end(), m.point) != points.end()) return;
        points.push_back(m.point);
        said.push_back(marked_mount_line(what, path, m));
    };
    platform::marked_mount marked;
    if (mode == run_mode::index_file && platform::reading_meets_marked_mount(file_value, 0, marked))
        refuse("file", file_value, marked);
    if (mode == run_mode::file_list && !o.pipe &&
        platform::reading_meets_marked_mount(o.enum_dir, o.num_subdirs, marked))
        refuse("folder", o.enum_dir, marked);
    if (mode == run_mode::file_list && o.pipe) {
        // Each file judged by its mount, once per mount; a folder named is
        // listed for its own entries.
        platform::marked_mounts_of_files files;
        for (size_t i = 0; i < piped.names.size() && i < piped.facts.size(); ++i) {
            const std::string& item = piped.names[i];
            const listed_facts& st = piped.facts[i];
            if (!st.there) continue;
            if (st.type() == platform::folder_type ? platform::reading_meets_marked_mount(item, 0, marked)
                                                   : !files.leaves_no_trace(item, st.facts(), marked))
                refuse(st.type() == platform::folder_type ? "folder" : "file", item, marked);
        }
    }
    if (mode == run_mode::recycle_folder)
        for (const std::string& folder : o.recycle_dirs.empty() ? std::vector<std::string>{o.recycle_dir} : o.recycle_dirs)
            if (!folder.empty() && platform::reading_meets_marked_mount(folder, evidence::kAnyDepth, marked))
                refuse("folder", folder, marked);
    for (const std::string& line : said) print_error("%s", line.c_str());
    return said.empty();
}

// A stream that keeps nothing: the report of a run whose source did not
// open, whose messages say why.
class discarding_buffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

void print_usage() {
    std::string text(77, '-');
    text += "\n\n" + g_program_name + "\n\n" + "Usage\n" + "\n";
    for (const char* line : usage_lines) text += line;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void signal_callback(const std::string&) {}

bool is_running_as_root() { return getuid() == 0 || geteuid() == 0; }

namespace {

// The line that heads every form: a name given on the command line is
// marked as the rows mark it, so that it can forge no line and drive no
// terminal.
std::string banner_of(const std::vector<std::string>& args) {
    std::string command_line;
    join_args(command_line, args, '"');
    show_line_endings(command_line);
    return g_program_name + " " + vok_version_text + " " + command_line + "\n";
}

// The options parsed; false when the run ends here with `status` (the
// usage asked for or wanted, or options that do not parse).
bool parse_run_options(trash_options& o, std::vector<std::string>& args, const std::string& banner,
                       int& status) {
    o.defer_debug_log = 1;
    if (args.size() <= 1) {
        std::cout << banner;
        std::cout.flush();
        print_usage();
        status = 0;
        return false;
    }
    if (!o.parse_options(args, vok_version_text)) {
        // An output that cannot be made is no wrong command line either.
        if (!o.problem_of_system && !output_unmakeable()) {
            std::cout << banner;
            std::cout.flush();
            print_usage();
        }
        status = 1;
        return false;
    }
    return true;
}

// The outputs judged against what the run reads, and the diagnostics log
// opened once it is known to be no input and the source is open; false
// when the run ends here with `status`.
bool outputs_judged(trash_options& o, cmdline_ctx& ctx, run_mode mode, const std::string& file_value,
                    const pipe_list& piped, bool source_unopened, int& status) {
    const bool outputs_ok = outputs_allowed(o, inputs_of(o, file_value, piped), true, nullptr, host_system(), false);
    const bool present = outputs_ok && named_source_present(o, mode, file_value);
    if (!present || source_unopened) o.drop_pending_debug_log();
    const bool log_ok = open_judged_log(o);
    ctx.configure(o, signal_callback);
    status = outputs_ok ? 1 : refusal_status();
    return outputs_ok && log_ok && present;
}

// The stream the report goes to: standard output, the results file opened
// where the guard's walk reached (judged again by what is opened), or
// nowhere when the source did not open. Null when the results file does not
// open, which is said.
std::ostream* open_report_sink(trash_options& o, results_file& results, std::ostream& discarded,
                               bool source_unopened) {
    if (o.results_path.empty()) return &std::cout;
    if (source_unopened) {
        o.m_results_stream = &discarded;
        return &discarded;
    }
    if (!results.open(o.results_place)) {
        if (results.refusal() != output_refusal::none)
            print_error("%s", refusal_line("results file", o.results_path, results.refusal(),
                                           results.refusal_error()).c_str());
        else
            print_error("prob opening results file: %s for writing: %s\n", o.results_path.c_str(),
                        std::strerror(errno));
        return nullptr;
    }
    o.m_results_stream = results.stream();
    return results.stream();
}

// A named $MFT file walked and reported; false when it could not be read.
bool report_mft_file(trash_options& o, std::ostream& sink, bool& reported) {
    o.m_use_index_lookup = 0;
    const bool pulled = o.pull_mft_data(o.m_source_path, &o);
    // The records past a cut are lost from the report.
    if (const std::string cut = o.cut_mft_file_text(); !cut.empty()) {
        print_error("prob reading $MFT file: %s: %s\n", o.m_source_path.c_str(), cut.c_str());
        ++o.m_unread_records;
    }
    say_headerless_slots(o, "prob reading $MFT file: " + o.m_source_path + ": ");
    if (!pulled && o.walk_problem != no_recycle_folder_text) {
        print_error("prob calling pull_mft_data from %s: %s\n", o.m_source_path.c_str(), walk_reason(o).c_str());
        return false;
    }
    if (!pulled) say_no_recycle_folder(o.m_source_path);
    if (o.index_root_children()) o.build_r_indexes();
    o.process_and_report(sink, o.image_offset, o);
    reported = true;
    return true;
}

// An image scanned cluster by cluster and reported; false when it could
// not be read whole.
bool report_raw_scan(trash_options& o, std::ostream& sink, bool& reported) {
    o.m_source_label = "rawscan";
    if (o.progress) print_error("analyzing each cluster sequentially\n");
    // A disk scanned from its start is scanned volume by volume; given
    // an offset, the image is walked whole as that volume's.
    std::vector<disk_stretch> stretches;
    if (o.image_offset == 0) {
        RAW_DISK_IO disk(o.image_path);
        stretches = disk_stretches(disk);
    }
    bool source_ok = true;
    if (!stretches.empty()) {
        source_ok = raw_scan_disk(o, stretches, sink);
    } else {
        bool found = false;
        bool records = false;
        source_ok = raw_scan_rows(o, found, records, true);
        if (!found && !o.walk_problem.empty()) return source_ok;
        write_trash_rows(sink, o.m_results, o);
    }
    reported = true;
    return source_ok;
}

// Every recycle root the drive holds walked and reported: one used under
// XP and then a later Windows keeps rows in both.
void report_recycle_folders(trash_options& o, std::ostream& sink) {
    o.m_use_index_lookup = 0;
    if (!o.bin_missing_root.empty()) {
        say_no_recycle_folder(o.bin_missing_root);
        o.process_and_report(sink, o.image_offset, o);
        return;
    }
    o.m_source_label = "enum recycle dir";
    _trash_inodes* collection = &o;
    const qeportdir::unlisted_folders problems{say_unlisted_folder, collection};
    for (std::string root : o.recycle_dirs.empty() ? std::vector<std::string>{o.recycle_dir} : o.recycle_dirs) {
        // With a trailing separator the walk lists a relative "C:\$Recycle.Bin"
        // as a folder of this host rather than as a drive path.
        if (root.back() != '/' && root.back() != '\\') root += '/';
        host_files_below(root);
        qeportdir::walk_tree(root, &o.filters, trash_file_callback, collection, &o, walk_depth_limit, &problems);
    }
    o.build_r_indexes();
    o.process_and_report(sink, o.image_offset, o);
}

// One index file read and reported; false when it gave no answer.
bool report_index_file(trash_options& o, const std::string& file_value, std::ostream& sink) {
    o.run_mode_bits |= 1;
    o.m_use_index_lookup = 0;
    o.m_source_path = file_value;
    // The callback's context is the collection, not the options around it.
    _trash_inodes* collection = &o;
    // The file named may be a link: the examiner's choice.
    host_files_below(std::string(), true);
    trash_file_callback(file_value, false, collection, &o);
    // Filed or not: an index file is kept apart from the entries.
    const bool filed = !o.m_entries.empty() || !o.m_host_index_files.empty() || !o.m_host_payloads.empty();
    if (!filed) {
        print_error("prob reading file: %s: not an index file by its name ($I... or INFO2)\n", file_value.c_str());
    }
    o.build_r_indexes();
    o.process_and_report(sink, o.image_offset, o);
    // One file named and no row from it is no answer, unless the file
    // read cleanly as the index of an emptied bin: that is a finding.
    if (!o.m_results.empty()) return true;
    const bool said = o.m_skipped_index_files != 0 || o.m_skipped_records != 0 || o.m_unread_files != 0 ||
                      o.m_cut_records != 0;
    if (!said && o.m_empty_index_files != 0) {
        print_error("note: %s: an index file with no record in it (an emptied Recycle Bin)\n", file_value.c_str());
        return true;
    }
    if (filed && !said) print_error("prob reading file: %s: no record in it\n", file_value.c_str());
    return false;
}

// The source of the run's mode read and its report written to `sink`;
// `reported` when the report was written to its end. False when the source
// could not be read whole.
bool report_source(trash_options& o, run_mode mode, const std::string& file_value, pipe_list piped,
                   std::ostream& sink, bool& reported) {
    switch (mode) {
    case run_mode::mft_file: return report_mft_file(o, sink, reported);
    case run_mode::raw_scan: return report_raw_scan(o, sink, reported);
    case run_mode::recycle_folder:
        report_recycle_folders(o, sink);
        reported = true;
        return true;
    case run_mode::volume_scan: return run_volume_scan(o, o.partition_root, 0, false, sink, reported);
    case run_mode::image_scan: return run_volume_scan(o, o.image_path, o.image_offset, true, sink, reported);
    case run_mode::index_file:
        reported = true;
        return report_index_file(o, file_value, sink);
    case run_mode::file_list:
        if (!run_file_list(o, std::move(piped))) {
            print_error("prob opening folder: %s\n", o.enum_dir.c_str());
            return false;
        }
        o.process_and_report(sink, o.image_offset, o);
        reported = true;
        return true;
    case run_mode::none:
        reported = true;
        return true;
    }
    return true;
}

// Whether the run left nothing of the evidence out: a file or record that
// did not read, a record left out for its time or one the data ends
// inside, an index file skipped for damage, each leaves the report short.
bool nothing_left_out(const trash_options& o) {
    return o.m_unread_files == 0 && o.m_unread_records == 0 && o.m_skipped_records == 0 && o.m_cut_records == 0 &&
           o.m_skipped_index_files == 0;
}

// A report cut short by a failed write (disk full), to a results file or
// to a redirected standard output, must not pass for a complete one: the
// examiner sees the problem line and a non-zero status.
bool report_written_whole(results_file& results, bool reported) {
    if (results.is_open()) return results.finish(reported);
    std::cout.flush();
    if (!std::cout) {
        print_error("prob writing results to standard output\n");
        return false;
    }
    return true;
}

int run_vok(int argc, char** argv) {
    // Nothing goes to a standard stream that could be evidence before the
    // guard has judged it.
    hold_standard_streams(argc, argv);
    std::ios_base::sync_with_stdio(false);
    platform::prefer_large_heap_pages();
    std::vector<std::string> args;
    args_to_vector(args, argc, argv);

    cmdline_ctx ctx;
    const std::string banner = banner_of(args);
    if (wants_usage(args)) {
        print_usage();
        return 0;
    }
    auto opts = std::make_unique<trash_options>();
    if (int status = 0; !parse_run_options(*opts, args, banner, status)) return status;
    trash_options& o = *opts;
    // Every judgement of the inputs comes before the first read of any.
    std::string read_elsewhere;
    if (!keep_access_times(o, read_elsewhere)) return 1;
    const run_mode mode = pick_mode(o, args);
    // The host roads free each file's facts as its row is made: their heap
    // takes large pages on its first part only, and their rows come from it
    // one by one, into the room the files' facts leave (a pool's blocks
    // would stand apart).
    if (mode == run_mode::file_list || mode == run_mode::index_file || mode == run_mode::recycle_folder) {
        platform::limit_large_heap_pages(size_t(16) << 20);
        o.m_row_pool.use_upstream_only();
    }
    std::string file_value;
    if (mode == run_mode::index_file) get_option_value("-file", file_value, args);
    pipe_list piped;
    if (mode == run_mode::file_list && o.pipe && !read_pipe_list(o, piped)) {
        print_error("prob reading standard input: %s\n", std::strerror(errno));
        return 1;
    }
    if (!host_reads_leave_no_trace(o, mode, file_value, piped)) return 1;
    // The source is opened before any output is made: a run that cannot
    // read it leaves no name behind (no results file, no log), its mode
    // saying why.
    const std::string source = first_source(o, mode);
    const int source_fd = source.empty() ? -2 : ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int source_errno = errno;
    if (int status = 0; !outputs_judged(o, ctx, mode, file_value, piped, source_fd == -1, status)) return status;
    if (!read_elsewhere.empty()) print_error("%s", read_elsewhere.c_str());

    results_file results;
    discarding_buffer nowhere;
    std::ostream discarded(&nowhere);
    std::ostream* sink = open_report_sink(o, results, discarded, source_fd == -1);
    if (!sink) return 1;
    *sink << banner;
    // Whether the report was written to its end: only then does a results
    // file take the place of the one that was there.
    bool reported = false;
    bool source_ok = report_source(o, mode, file_value, std::move(piped), *sink, reported);
    source_ok = nothing_left_out(o) && source_ok;
    if (sink == &discarded && source_ok) {
        print_error("prob opening source: %s: %s\n", source.c_str(), std::strerror(source_errno));
        source_ok = false;
    }
    const bool results_complete = report_written_whole(results, reported);
    if (source_fd >= 0) ::close(source_fd);
    // A log cut short (a full disk) is said as a report is.
    const bool log_whole = o.debug_log_written_whole();
    keep_until_exit(std::move(opts));
    return results_complete && source_ok && log_whole ? 0 : 1;
}

}  // namespace

int vok_main(int argc, char** argv) { return run_program(run_vok, argc, argv, refused_unheard_status); }
