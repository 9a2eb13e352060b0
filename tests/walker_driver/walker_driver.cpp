// Test program of the MFT entry walker: its arguments are the walker's
// command line. It parses them into a reader context, opens the source and
// runs the scan the options select (the records of the inode filters when
// there are any, else the record range), writing what the walker writes to
// standard output or to the "-out" file. Status 0 on success, 1 on failure
// (said on standard error): an argument the parsers left, a source that does
// not open or is cut short of its volume, a "-mftstart" past the last record,
// records that could not be read or system records that are no FILE records,
// folders whose records are not marked folders,
// a cut $MFT file, a stream "-action_copy_files" could not copy or a digest
// could not read. The "-out" and "-diags" files, the copy folder and the
// files behind standard output and standard error must be none of the
// inputs, nor on a volume the run reads (refused with status 1, or 3 when
// neither standard stream nor the terminal can take the refusal's lines).
// "-indxfile" reads an INDX file
// instead and writes its live entries.
//
// Two arguments of its own come first and are not handed on:
//   --parse-only   report, one "name: value" line each, what the parse set,
//                  then the arguments no parser took; nothing is opened;
//   --unalloc      scan the volume's free clusters instead.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "frame/console/closed_streams.h"
#include "frame/dir/file_ops.h"
#include "frame/io/results_file.h"
#include "frame/options/args.h"
#include "frame/options/output_guard.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/records/damage_text.h"
#include "ntfs/volume/volume_problems.h"
#include "platform/platform.h"
#include "util/text/uni.h"
#include "walker/indx_file.h"
#include "walker/scan_loops.h"
#include "walker/walker_options.h"

namespace {

void line(const char* name, const std::string& value) { std::printf("%s: %s\n", name, value.c_str()); }
void line(const char* name, const std::wstring& value) { line(name, uni::to_utf8(value)); }
void line(const char* name, uint64_t value) { line(name, std::to_string(value)); }

std::string joined(const std::vector<std::wstring>& items)
{
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : "|") + uni::to_utf8(item);
    return out;
}

const char* form(const mft_entries_ctx& c)
{
    if (c.csv) return "csv";
    if (c.csvl2t) return "csvl2t";
    if (c.bodyfile) return "bodyfile";
    if (c.hash_list_output) return "hashfile";
    if (c.csv_per_path_output) return "csvperpath";
    if (c.filepath_only_output) return "filepath_only";
    return "default";
}

int report_parse(mft_entries_ctx& context, const std::vector<std::string>& args)
{
    line("form", form(context));
    line("mftfile", context.mft_file_path);
    line("image", context.image_path);
    line("volume image", context.volume_image_path);
    line("partition", context.partition_path);
    line("vmdk", joined(context.vmdk_files));
    line("indxfile", context.indx_file_path);
    line("volume offset", context.volume_offset);
    line("mft start", context.mft_start);
    line("mft range", context.mft_range);
    line("digests", std::string(context.want_md5 ? "md5 " : "") + (context.want_sha1 ? "sha1 " : "") +
                        (context.want_sha256 ? "sha256" : ""));
    line("copy dir", context.copy_dir);
    line("results", context.results_path_w);
    line("extensions", joined(context.filter_exts));
    line("name filters", std::to_string(context.name_filters.size()));
    line("filter start", context.filter_start_time);
    line("filter stop", context.filter_stop_time);
    line("deleted only", context.deleted_only);
    std::string rest;
    for (size_t i = 1; i < args.size(); ++i) rest += (i > 1 ? " " : "") + args[i];
    line("not taken", rest);
    return 0;
}

// What the run reads, from its parsed options: no output may be one of them
// or lie on what they hold. A Windows device name is resolved by the guard
// as the readers resolve it.
run_inputs inputs_of(const mft_entries_ctx& context)
{
    run_inputs inputs;
    for (const std::wstring* path : {&context.image_path, &context.volume_image_path, &context.partition_path,
                                     &context.mounted_vmdk_path})
        inputs.volumes.push_back(uni::to_utf8(*path));
    for (const auto& file : context.vmdk_files) inputs.volumes.push_back(uni::to_utf8(file));
    if (context.drive_number >= 0) inputs.volumes.push_back(platform::physical_drive_path(unsigned(context.drive_number)));
    inputs.files = {uni::to_utf8(context.mft_file_path), context.indx_file_path};
    inputs.lists = {uni::to_utf8(context.script_path)};
    return inputs;
}

// "-indxfile": the file's INDX blocks read without a volume and their live
// entries written. False, with the reason, when the file cannot be read, is
// no INDX file or gives no entry, or when it holds entries that were not
// read whole: INDX blocks after one that ended the reading, blocks whose
// fix-up or entries fail, a block cut short at the end (the entries that
// could be read are written).
constexpr uint64_t k_indx_file_cap = uint64_t(256) << 20;
constexpr uint32_t k_indx_block = 4096;

bool run_indx_file(mft_entries_ctx& context, std::ostream& out, bool& wrote)
{
    wrote = false;
    const std::string& path = context.indx_file_path;
    const auto refuse = [&path](const std::string& why) {
        std::fprintf(stderr, "prob reading INDX file: %s: %s\n", path.c_str(), why.c_str());
        return false;
    };
    platform::file_facts facts;
    uni::fileio file(path, false, true);
    if (!platform::stat_path(path, facts) || !file.is_open()) {
        std::fprintf(stderr, "prob opening INDX file: %s\n", path.c_str());
        return false;
    }
    if ((facts.mode & 0xF000) == 0x4000) return refuse("it is a folder");
    const uint64_t size = file.size();
    if (size > k_indx_file_cap)
        return refuse("it holds " + std::to_string(size) + " bytes, more than the " + std::to_string(k_indx_file_cap) +
                      " read here");
    if (size < k_indx_block)
        return refuse("it holds " + std::to_string(size) + " bytes, less than one 4096-byte INDX block");
    std::vector<uint8_t> bytes;
    if (!file.read_at(bytes, int64_t(size), 0) || bytes.size() != size) return refuse("its bytes cannot be read");
    if (std::memcmp(bytes.data(), "INDX", 4) != 0) return refuse("it does not begin with an INDX block");
    const uint32_t blocks = uint32_t(size / k_indx_block);
    uint32_t read = 0;
    // The fix-up works on a copy: the signatures are counted on the bytes read.
    std::vector<uint8_t> data = bytes;
    wrote = parse_indx_file(out, 0, context, data.data(), uint32_t(size), true, &read);
    uint32_t unread = 0;
    for (uint32_t i = read; i < blocks; ++i)
        if (std::memcmp(bytes.data() + uint64_t(i) * k_indx_block, "INDX", 4) == 0) ++unread;
    bool whole = true;
    if (unread)
        whole = refuse(std::to_string(unread) + " of its " + std::to_string(blocks) +
                       " blocks are INDX blocks left unread: block " + std::to_string(read) + " ended the reading");
    if (!wrote) return refuse("its INDX blocks give no index entry");
    // Entries the blocks read hold and the reading could not take whole.
    for (const std::string& gap : indx_file_gaps(bytes.data(), data.data(), size, read)) whole = refuse(gap);
    return whole;
}

// The results put in place (kept) or dropped; false after a line on standard
// error when they could not be written.
bool finish_results(results_file& results, std::ostream& out, bool keep)
{
    if (results.is_open()) return results.finish(keep);
    out.flush();
    if (out) return true;
    std::fprintf(stderr, "prob writing results\n");
    return false;
}

int scan(mft_entries_ctx& context, bool unalloc)
{
    // Written under a new name and put in place only once the scan ran to
    // its end: a failed run leaves a results file that was there as it was.
    // The source is open by now: a run that cannot read it makes nothing.
    const bool indx = !context.indx_file_path.empty();
    results_file results;
    if (!context.results_path.empty() && !results.open(context.results_place)) {
        if (results.refusal() != output_refusal::none)
            std::fputs(refusal_line("results file", context.results_path, results.refusal(), results.refusal_error())
                           .c_str(),
                       stderr);
        else
            std::fprintf(stderr, "prob opening results file: %s for writing: %s\n", context.results_path.c_str(),
                         std::strerror(errno));
        return 1;
    }
    std::ostream& out = results.is_open() ? *results.stream() : std::cout;
    if (indx) {
        if (unalloc) {
            std::fputs("prob scanning the free clusters: -indxfile names no volume\n", stderr);
            finish_results(results, out, false);
            return 1;
        }
        bool wrote = false;
        const bool whole = run_indx_file(context, out, wrote);
        return finish_results(results, out, wrote) && whole ? 0 : 1;
    }
    const std::string source = uni::to_utf8(context.source_description);
    bool failed = false;
    // A cut image is read as far as it goes; what lay past its end is
    // missing, so the report is not whole: status 1 once it is written.
    bool cut_source = false;
    if (context.volume) {
        const std::string cut = cut_volume_text(*context.volume);
        if (!cut.empty()) std::fprintf(stderr, "prob reading volume: %s: %s\n", source.c_str(), cut.c_str());
        cut_source = !cut.empty();
    }
    // A cut $MFT file has lost the records past its end.
    const std::string cut_mft = cut_mft_file_text(context);
    if (!cut_mft.empty()) {
        std::fprintf(stderr, "prob reading $MFT file: %s: %s\n", source.c_str(), cut_mft.c_str());
        failed = true;
    }
    const uint64_t total = count_mft_records(context);
    if (total == 0) {
        std::fprintf(stderr, "prob reading $MFT of %s: its record 0 gives no size\n", source.c_str());
        return 1;
    }
    if (!unalloc && context.inode_filters.empty() && context.mft_start >= total) {
        std::fprintf(stderr, "prob reading $MFT of %s: -mftstart %llu lies past its last record, %llu\n",
                     source.c_str(), static_cast<unsigned long long>(context.mft_start),
                     static_cast<unsigned long long>(total - 1));
        return 1;
    }
    // Where the system records are not, the records of the run are not
    // those of the volume.
    if (!unalloc) {
        const uint64_t missing = missing_system_records(context);
        if (missing) {
            std::fprintf(stderr,
                         "prob reading $MFT of %s: %llu of its records 1 to 11, which every volume holds, are no FILE "
                         "records; the $MFT cannot be read\n",
                         source.c_str(), static_cast<unsigned long long>(missing));
            failed = true;
        }
    }
    bool done = false;
    if (unalloc) done = scan_unallocated_clusters(out, context);
    else if (!context.inode_filters.empty()) done = scan_filtered_inodes(out, context);
    else done = scan_inode_range(out, context);
    // A range or filtered scan answers false when it met no directory, which
    // is no failure once record 0 has read; the cluster walk's false is one.
    const bool scanned = done || !unalloc;
    if (!finish_results(results, out, scanned)) return 1;
    if (!scanned) {
        std::fprintf(stderr, "prob scanning the free clusters of %s: no volume or no readable $Bitmap\n",
                     source.c_str());
        return 1;
    }
    // Records the source did not give are rows missing from the report.
    if (cut_source) failed = true;
    if (context.unread_records) {
        // Records past the $MFT's size are none of its records, however long
        // its runs: the count is of those within it.
        std::fprintf(stderr, "prob reading $MFT of %s: %llu of its %llu records could not be read\n", source.c_str(),
                     static_cast<unsigned long long>(context.unread_records),
                     static_cast<unsigned long long>(total));
        failed = true;
    }
    if (!context.headerless.empty()) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(), context.headerless.text().c_str());
        failed = true;
    }
    if (!context.torn.empty()) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(), context.torn.text().c_str());
        failed = true;
    }
    if (context.cut_records) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(),
                     cut_records_text(context.cut_records).c_str());
        failed = true;
    }
    for (const uint64_t record : context.unread_lists) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(), unread_list_text(record).c_str());
        failed = true;
    }
    for (const auto& [record, judged] : context.unmarked_folders) {
        if (judged == 0) continue;
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(),
                     unmarked_folder_text(record, judged == 2).c_str());
        failed = true;
    }
    for (const uint64_t folder : context.rootless_folders) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(), rootless_folder_text(folder).c_str());
        failed = true;
    }
    if (context.records_past_in_use) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(),
                     records_past_mft_text(context.records_past_in_use, context.records_past_from).c_str());
        failed = true;
    }
    for (const std::string& line : context.faults.lines()) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(), line.c_str());
        failed = true;
    }
    for (const duplicate_name& twice : context.duplicate_names) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(), duplicate_name_text(twice).c_str());
        failed = true;
    }
    for (const chain_break& broke : context.chain_breaks) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s: paths through it begin with <path corrupted>\n",
                     source.c_str(), chain_break_text(broke).c_str());
        failed = true;
    }
    for (const auto& [stream, lost] : context.spread_stream_losses) {
        std::fprintf(stderr, "prob reading $MFT of %s: %s\n", source.c_str(), lost.c_str());
        failed = true;
    }
    for (const auto& [stream, record] : context.streams_past_clusters) {
        std::fprintf(stderr, "prob hashing files: %s\n", unhashed_stream_text(stream, record).c_str());
        failed = true;
    }
    if (context.copies_failed != 0) {
        std::fprintf(stderr, "prob copying files: %llu of %llu streams not copied\n",
                     static_cast<unsigned long long>(context.copies_failed),
                     static_cast<unsigned long long>(context.copies_tried));
        failed = true;
    }
    // A digest cell left empty is a stream whose data was not read.
    if (context.digests_failed != 0) {
        std::fprintf(stderr, "prob hashing files: %llu of %llu streams could not be read\n",
                     static_cast<unsigned long long>(context.digests_failed),
                     static_cast<unsigned long long>(context.digests_tried));
        failed = true;
    }
    return failed ? 1 : 0;
}

}  // namespace

static int run_driver(int argc, char** argv)
{
    // Nothing goes to a standard stream that could be evidence before the
    // guard has judged it.
    hold_standard_streams(argc, argv);
    std::vector<std::string> args(argv, argv + argc);
    bool parse_only = false, unalloc = false;
    while (args.size() > 1 && (args[1] == "--parse-only" || args[1] == "--unalloc")) {
        (args[1] == "--parse-only" ? parse_only : unalloc) = true;
        args.erase(args.begin() + 1);
    }
    if (args.size() < 2) {
        std::fputs("usage: walker_driver [--parse-only] [--unalloc] OPTIONS (the walker's command line)\n", stderr);
        return 1;
    }
    const std::vector<std::string> given = args;
    mft_entries_ctx context;
    context.defer_debug_log = 1;
    const int rc = context.parse_options(args, "walker_driver", "");
    if (parse_only) line("result", std::to_string(rc));
    if (rc != 0) return 1;
    if (parse_only) return report_parse(context, args);
    if (!walker_leftovers_usable(args, given)) return 1;
    std::string copy_folder = uni::to_utf8(context.copy_dir);
    if (!outputs_allowed(context, inputs_of(context), false, &copy_folder, host_system(), false)) return refusal_status();
    // The source is opened before the log is made: a run that cannot read
    // it leaves no log behind.
    const bool indx = !context.indx_file_path.empty();
    if (indx) forget_log_unless_readable(context, {context.indx_file_path});
    if (!indx && !context.open_source()) {
        context.drop_pending_debug_log();
        return 1;
    }
    if (!open_judged_log(context, false)) return 1;
    // The copy code makes the folder at the first copy, from the place the
    // guard's walk reached.
    context.copy_dir = uni::to_wide(copy_folder);
    const int status = scan(context, unalloc);
    // A log cut short (a full disk) is said as a report is.
    return context.debug_log_written_whole() ? status : 1;
}

int main(int argc, char** argv) { return run_program(run_driver, argc, argv, refused_unheard_status); }
