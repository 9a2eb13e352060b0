/*
 * Runs a directory listing from opening the source to the last written folder, and turns what
 * could not be read into text. A start path is first resolved to a record number on an open
 * volume, then its rows are gathered, then list_level writes them and goes down depth first. The
 * options object is the shared state: entries holds the rows of the one folder about to be written
 * and is refilled for the next, while problem and gaps collect failures. Opening resets both, so
 * they must be read after a run and before the next one.
 */
#include "lister/listing_run.h"

#include <cstdio>
#include <memory>
#include <set>

#include "disk/raw_disk_io.h"
#include "lister/dir_reading.h"
#include "lister/listing_forms.h"
#include "lister/mft_survey.h"
#include "ntfs/context/volume_open.h"
#include "ntfs/records/damage_text.h"
#include "ntfs/format/record_views.h"
#include "ntfs/paths/dir_tree.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/path_marks.h"
#include "ntfs/volume/volume_problems.h"
#include "time/qe_time.h"
#include "time/time_format.h"
#include "util/markup/markup_escape.h"
#include "util/text/case_trim.h"
#include "util/text/paths.h"
#include "util/text/uni.h"

namespace {

// Directories listed so far in one run, and how deep the branch is.
struct run_state {
    // Record numbers, not paths: a folder reached by two paths still counts as one.
    std::set<uint64_t> listed;
    uint32_t level = 0;
};

// Both the switch and the function must be set. A callback in force takes the place of the written
// forms, and it can stand in for a missing output stream.
bool callback_set(const ostrel_opts& opts) { return opts.listing_callback_on && opts.listing_callback; }

// The forms that tell a deleted row from a present one: the compact form
// marks it, the CSV form gives its record's flags. The others, and a
// callback, are given what the folder holds alone.
bool lists_deleted(const ostrel_opts& opts) {
    // The answer must match the choice write_directory makes: csv is looked at before the flags
    // that silence a listing, so CSV together with no_listing still asks for deleted rows.
    if (callback_set(opts) || !opts.out) return false;
    return opts.csv || !(opts.no_listing || opts.csvl2t || opts.bodyfile || opts.xml || opts.path_list_form);
}

// Sends one folder's rows to exactly one receiver, the first that applies: callback, CSV, nothing,
// XML, path list, then compact. With csv and xml both set, CSV is written. Whatever the receiver
// leaves in subdirs is what list_level descends into.
void write_directory(ostrel_opts& opts, CNtfs* volume, std::multiset<NTFS_DIR_TYPE>& subdirs,
                     const std::wstring& dir_path, uint64_t dir_record) {
    if (callback_set(opts)) {
        // The callback gets subdirs by reference, so it steers the descent: folders it does not
        // put there are not visited.
        opts.listing_callback(opts.listing_callback_ctx, &opts, volume, subdirs, &dir_path, &dir_record);
        return;
    }
    if (!opts.out) return;
    std::ostream& out = *opts.out;
    if (opts.csv) {
        write_dir_listing_csv(out, subdirs, opts, dir_path, dir_record);
    } else if (opts.no_listing || opts.csvl2t || opts.bodyfile) {
        // Neither form nor descent.
    } else if (opts.xml) {
        write_dir_listing_xml(out, subdirs, opts, dir_path, dir_record);
    } else if (opts.path_list_form) {
        opts.header_pending = 0;
        write_dir_listing_paths(out, subdirs, opts, dir_path, dir_record);
    } else {
        write_dir_listing_compact(out, subdirs, opts, dir_path, dir_record, opts.show_object_id != 0);
    }
}

// Writes the rows already in opts.entries, then reads and lists the subfolders one after another.
// With depth 2 the start folder is written with 1 level left and its subfolders with 0 left; a
// call for their own subfolders arrives with depth 0 and returns before writing. False means there
// was nowhere to write or no rows.
bool list_level(ostrel_opts& opts, CNtfs* volume, const std::wstring& dir_path, uint64_t dir_record, uint32_t depth,
                run_state& run) {
    if ((!opts.out && !callback_set(opts)) || opts.entries.empty()) return false;
    if (depth == 0) return true;
    --depth;
    // Set before the write, because the forms get opts and this flag is how they can tell that
    // nothing below will be written.
    opts.last_level = depth == 0 ? 1 : 0;
    // Entered before the descent, so a damaged index that names this folder below itself finds it
    // already listed and the recursion ends.
    run.listed.insert(dir_record);
    // Kept apart from opts.entries, which is cleared for the first child. The paths passed down by
    // reference live in this set and stay valid until the loop is done.
    std::multiset<NTFS_DIR_TYPE> subdirs;
    write_directory(opts, volume, subdirs, dir_path, dir_record);
    if (opts.out) opts.out->flush();
    // The start folder is at level 0, so a folder at level k_max_path_depth is still written and
    // only those beneath it are dropped. This bounds the recursion even when the depth asked for
    // is huge.
    if (run.level >= k_max_path_depth) {
        // The branch ends here while the depth asked goes on: the folders
        // below are not listed, and the examiner is told how many.
        if (depth > 0)
            for (const NTFS_DIR_TYPE& row : subdirs)
                if (row.is_directory() && row.type == NTFS_DIR_TYPE::k_directory && !run.listed.count(row.mft_entry))
                    ++opts.gaps.too_deep;
        return true;
    }
    // Raised once for the whole group of subfolders and lowered after the loop, so siblings share
    // one level and the count falls back when the branch is left.
    ++run.level;
    for (const NTFS_DIR_TYPE& row : subdirs) {
        if (!row.is_directory() || row.type != NTFS_DIR_TYPE::k_directory) continue;
        // Looked up at each row rather than once before the loop, since the branch of an earlier
        // sibling may have listed this folder in the meantime.
        if (run.listed.count(row.mft_entry)) continue;
        // Without this, rows of the folder listed before could be written under the new path.
        opts.entries.clear();
        const directory_reading got =
            read_directory_rows(volume, row.path, row.mft_entry, opts.entries, opts.with_index_streams, &opts,
                                lists_deleted(opts));
        // Added before the result is looked at, so a folder that failed to read or gave no rows
        // still has its losses reported.
        opts.gaps.add(got.gaps);
        if (got.read && !opts.entries.empty()) list_level(opts, volume, row.path, row.mft_entry, depth, run);
    }
    --run.level;
    return true;
}

// The stream name of a start path: the text after its last colon when that
// stands at position 4 or later (a drive letter's colon does not) and is not
// the last character.
std::wstring stream_of(const std::wstring& path) {
    // In C:\a.txt:ads the last colon stands at position 8, which gives ads. In C:\a.txt it stands
    // at position 1, which gives no stream.
    const size_t colon = path.rfind(L':');
    if (colon == std::wstring::npos || colon < 4 || colon + 1 == path.size()) return std::wstring();
    return path.substr(colon + 1);
}

// Attribute text: escaped as the forms escape theirs, and '"' too, so that no
// path closes the attribute.
std::string attribute_text(const std::wstring& text) {
    // The general escaping comes first: done the other way round, the ampersand of the quote
    // entity would itself be escaped.
    const std::string escaped = escape_xml_text(uni::to_utf8(text));
    std::string out;
    out.reserve(escaped.size());
    for (char c : escaped) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Needs an output stream and at least one row, as it takes the path of the first row.
// list_start_path meets both by returning earlier when there are no rows.
void write_wrapper_head(ostrel_opts& opts) {
    std::ostream& out = *opts.out;
    std::string date, time;
    // The date and time are those of the run, not of anything on the volume.
    format_time_with_descriptor(date, time, qe::time::now(), opts.format_descriptor);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n<logdata ";
    if (!opts.image_path.empty()) out << " umounted_image=\"" << attribute_text(opts.image_path) << "\"\n";
    out << " starting_path=\"" << attribute_text(opts.entries.begin()->path) << '"';
    out << " date=\"" << date << "\" time=\"" << time << "\">\n";
}

// The open-and-find family for the source the options name.
bool open_and_find(ostrel_opts& opts, CNtfs** volume) {
    // The calls want places for the parent and the resolved path, but neither is used further:
    // only start_entry and the volume pointer leave this function.
    uint64_t parent = 0;
    std::wstring resolved;
    // The first source named wins: VMware files, then a drive number other than -1, then an image
    // path, and last the volume in start_path itself. open_problem asks in the same order, so that
    // its message speaks of the source that was tried.
    if (!opts.vmdk_files.empty())
        return open_vmdk_and_find_inode(volume, opts.start_entry, parent, &resolved, opts.vmdk_files,
                                        static_cast<int64_t>(opts.vmdk_offset), opts.start_path, opts.follow_links,
                                        &opts, false, false);
    if (opts.drive_number != -1)
        return open_drive_and_find_inode(volume, opts.start_entry, parent, &resolved,
                                         static_cast<uint32_t>(opts.drive_number), opts.volume_offset,
                                         opts.start_path, opts.follow_links, &opts, false, false);
    if (!opts.image_path.empty())
        return open_path_and_find_inode(volume, opts.start_entry, parent, &resolved, opts.image_path,
                                        opts.volume_offset, opts.start_path, opts.follow_links, &opts, false, false);
    return open_volume_and_find_inode(volume, opts.start_entry, parent, &resolved, opts.start_path, opts.follow_links,
                                      &opts, false, false);
}

std::string hex_offset(uint64_t offset) {
    // A 64-bit value needs at most 16 hex digits; with the 0x prefix and the closing zero that is
    // 19 characters of the 24.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(offset));
    return text;
}

// Why the source the options name gave no volume.
std::string open_problem(const ostrel_opts& opts) {
    if (!opts.vmdk_files.empty()) {
        // The files of the chain are joined by a bar, as in a.vmdk|b.vmdk, with none before the
        // first name.
        std::string names;
        for (const std::wstring& file : opts.vmdk_files) names += (names.empty() ? "" : "|") + uni::to_utf8(file);
        return "prob opening volume: " + names + " at offset " + hex_offset(opts.vmdk_offset) + ": " +
               vmdk_volume_open_problem(opts.vmdk_files, opts.vmdk_offset);
    }
    if (opts.drive_number != -1) {
        // No volume object came out of the failed attempt, so the drive is opened once more just
        // to ask what is wrong at that offset.
        RAW_DISK_IO drive(opts.drive_number, false, false, 0, 0, RAW_DISK_IO::kind_physical);
        return "prob opening volume: physical drive " + std::to_string(opts.drive_number) + " at offset " +
               hex_offset(opts.volume_offset) + ": " + volume_open_problem(drive, opts.volume_offset);
    }
    if (!opts.image_path.empty()) {
        const std::string path = uni::to_utf8(opts.image_path);
        return "prob opening volume: " + path + " at offset " + hex_offset(opts.volume_offset) + ": " +
               volume_open_problem(path, opts.volume_offset);
    }
    return "prob opening volume: " + uni::to_utf8(opts.start_path) + ": the start path names no volume";
}

// Resets problem and gaps, opens the source and resolves the start path into start_entry. The
// caller owns the volume returned; on null, opts.problem says whether the source or only the path
// failed.
std::unique_ptr<CNtfs> open_start(ostrel_opts& opts) {
    opts.problem.clear();
    opts.gaps = listing_gaps();
    CNtfs* volume = nullptr;
    // The open-and-find family keeps the volume when only the path failed.
    const bool found = open_and_find(opts, &volume);
    // A cut source is read as far as it goes; what lay past its end is
    // missing from the listing, or is why the path was not found.
    if (volume) opts.gaps.cut = cut_volume_text(*volume);
    if (!found) {
        // An index on the way that did not read whole may have held the path.
        const std::string lost = volume ? lookup_faults_text(volume->m_indexes_not_whole) : std::string();
        // A volume that exists although nothing was found means the source opened and the path is
        // at fault; without one, the reason is sought in the source.
        opts.problem = volume ? "prob finding path: " + uni::to_utf8(opts.start_path) + ": not found on the volume" +
                                    (lost.empty() ? "" : "; " + lost)
                              : open_problem(opts);
        // No smart pointer holds the volume yet, so it is freed by hand. This has to come after
        // the fault texts above, which are drawn from it.
        delete volume;
        return nullptr;
    }
    return std::unique_ptr<CNtfs>(volume);
}

}  // namespace

// Each call starts with an empty set of listed folders and level 0, so a folder listed by one call
// can be listed again by the next. opts->entries must already hold the rows of dir_path.
bool list_directory_recursive(ostrel_opts* opts, CNtfs* volume, std::wstring dir_path, uint64_t dir_record,
                              uint32_t depth) {
    if (!opts) return false;
    run_state run;
    return list_level(*opts, volume, dir_path, dir_record, depth, run);
}

// Works in a fixed order: read the start record, survey the $MFT, gather the record's own rows,
// narrow them to the stream if one was asked for, add the children otherwise, and only then write.
// start_path is changed on the way, so a caller who needs the original must keep a copy.
bool list_start_path(ostrel_opts* opts, CNtfs* volume) {
    if (!opts) return false;
    opts->problem.clear();
    // The note about a cut source was made while opening, before this function runs, so it has to
    // outlive the reset of the other gaps.
    const std::string cut = opts->gaps.cut;
    opts->gaps = listing_gaps();
    opts->gaps.cut = cut;
    // Copied because start_path may lose its file name or stream suffix below, while the messages
    // must quote what the user typed.
    const std::wstring asked = opts->start_path;
    const auto buffer = record_buffer(volume);
    if (!buffer) return false;
    const uint32_t record_size = volume->m_mft_record_size;
    uint8_t* record = buffer.get();
    uint32_t length = record_size;
    if (!volume->read_file_record(opts->start_entry, &record, nullptr, &length, false)) {
        opts->problem = "prob reading path: " + uni::to_utf8(asked) + ": its record " +
                        std::to_string(opts->start_entry) + " cannot be read";
        return false;
    }

    // The one pass over the $MFT (its slots without a record, its records'
    // folders) is made before the listing reads a folder.
    opts->gaps.headerless = survey_of(*volume).headerless;
    opts->gaps.torn = survey_of(*volume).torn;
    const std::wstring stream = stream_of(asked);
    bool result = false;
    file_name_ptr_map names;
    const bool named = get_all_file_names(names, volume, opts->start_entry, record);
    const listing_gaps own = start_record_gaps(*volume, opts->start_entry, record, length, named && !names.empty());
    opts->gaps.add(own);
    opts->gaps.start = own.start;
    // The root is a folder whatever its damaged flags say: its index is read
    // as the intact volume's is, the damage said.
    const bool directory = record_header_view(byte_view(record, record_size)).is_directory() ||
                           opts->start_entry == k_root_record || own.start.unmarked_folder;
    // When the names cannot be read, the record's own rows are skipped, but its children may still
    // be collected further down.
    if (named) {
        // For a file, start_path becomes the folder part, since the path handed on with the rows
        // is the one that holds the file.
        if (!directory) {
            // A file named with a closing separator (\a.txt\) is the
            // file itself: its folder is what lies before its name.
            std::wstring& path = opts->start_path;
            while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
            std::wstring dir, name;
            if (split_path_wide(path, dir, name)) path = dir;
        }
        // The flag is not put back afterwards: it stays set in opts for later calls too.
        if (!stream.empty()) opts->with_index_streams = 1;
        // A record can have several names, and the parent is taken from the first in the map. With
        // no name, result stays false, which later separates an unreadable start record from one
        // that simply has no rows.
        if (!names.empty())
            result = collect_dir_entries(volume, record, opts->start_entry,
                                         reference_record(names.begin()->second.parent), opts->start_path.c_str(),
                                         opts->entries, opts->with_index_streams, 0, opts, own.start.unmarked_folder,
                                         &opts->gaps.records.stream_sizes);
        if (!stream.empty()) {
            // Only rows whose name ends in the asked stream are kept: for ads, the row a.txt:ads
            // matches, while a.txt has no colon and is dropped.
            std::multiset<NTFS_DIR_TYPE> matching;
            for (const NTFS_DIR_TYPE& row : opts->entries) {
                const size_t colon = row.name.rfind(L':');
                if (colon != std::wstring::npos &&
                    compare_wstrings(row.name.c_str() + colon + 1, stream.c_str(), true) == 0)
                    matching.insert(row);
            }
            const std::wstring suffix = L":" + stream;
            // Takes the stream off a path that still carries it: C:\docs:ads has 11 characters and
            // the suffix 4, so 7 remain, C:\docs. The length test keeps the subtraction from
            // wrapping on a shorter path.
            std::wstring& path = opts->start_path;
            if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
                path.erase(path.size() - suffix.size());
            // A stream the entry does not have is said: the entry's other
            // rows would pass for the answer.
            if (matching.empty()) {
                opts->entries.clear();
                opts->problem = "prob finding stream: " + uni::to_utf8(asked) + ": no stream named " +
                                uni::to_utf8(stream);
                return false;
            }
            opts->entries = std::move(matching);
        }
    }
    // A stream path is answered by its own rows alone, so the index is read only when no stream
    // was named.
    if (stream.empty()) {
        const record_header_view start(byte_view(record, length));
        const directory_reading children = collect_children(volume, opts->start_entry, opts->start_path, record,
                                                            opts->entries, opts->with_index_streams, opts,
                                                            start.sequence(), !start.is_directory() || start.in_use(),
                                                            lists_deleted(*opts));
        // A file has no index to read: none is missing.
        if (directory) opts->gaps.add(children.gaps);
    }

    // An empty listing is not by itself a failure: when the own rows were collected without error,
    // the text is written and the call returns true. Only a record that gave no name sets problem.
    if (opts->entries.empty()) {
        if (opts->out) *opts->out << "no items\n\n";
        if (!result)
            opts->problem = "prob reading path: " + uni::to_utf8(asked) + ": its record " +
                            std::to_string(opts->start_entry) + " gives no name";
        return result;
    }
    // The head opens the root element and the line after the descent closes it, so the XML of the
    // folders in between sits inside one document.
    const bool xml = opts->out && opts->xml;
    if (xml) write_wrapper_head(*opts);
    list_directory_recursive(opts, volume, opts->start_path, opts->start_entry, opts->depth);
    if (xml) *opts->out << "</logdata>\n";
    return true;
}

// The volume is held only for this call and is closed on return, whether the listing succeeded or
// not.
bool list_source_start_path(ostrel_opts* opts) {
    if (!opts) return false;
    const auto volume = open_start(*opts);
    if (!volume) return false;
    return list_start_path(opts, volume.get());
}

// Builds the report in a fixed order: the cut source, plain totals, counts per folder, single
// records, the start record and last the depth limit. Counts of zero and empty lists add nothing,
// so an empty result means no gap was noted.
std::vector<std::string> listing_gap_lines(const listing_gaps& gaps) {
    std::vector<std::string> lines;
    // Puts a total before the singular or plural wording: 1 gives "1 child record named by
    // directory indexes could not be read", 3 gives "3 child records" and the same ending.
    auto counted = [&](uint64_t n, const char* one, const char* many, const char* said) {
        if (n) lines.push_back(std::to_string(n) + (n == 1 ? one : many) + said);
    };
    if (!gaps.cut.empty()) lines.push_back(gaps.cut);
    counted(gaps.unread_records, " child record", " child records", " named by directory indexes could not be read");
    counted(gaps.index.nodes, " index block failed its checks", " index blocks failed their checks", "");
    counted(gaps.index.entries, " index entry failed its checks", " index entries failed their checks", "");
    counted(gaps.no_name_in_folder, " index entry names a record that holds no name in its folder",
            " index entries name records that hold no name in their folders", "");
    // "record F: N" and what N means, for each folder.
    const auto per_folder = [&](const std::map<uint64_t, uint64_t>& counts, const char* one, const char* many) {
        // With folder 38 and a count of 2 this gives "record 38: 2 of the folder's index blocks
        // could not be read".
        for (const auto& [folder, n] : counts)
            lines.push_back("record " + std::to_string(folder) + ": " + std::to_string(n) + (n == 1 ? one : many));
    };
    per_folder(gaps.unread_blocks, " of the folder's index blocks could not be read",
               " of the folder's index blocks could not be read");
    per_folder(gaps.repeated_entries,
               " of the folder's index entries repeats another: the file it names is listed once",
               " of the folder's index entries repeat others: the files they name are listed once");
    per_folder(gaps.unindexed_children,
               " record in use names the folder as its own, which its index does not name: listed from its record, "
               "marked \"[no index entry]\" in the compact form",
               " records in use name the folder as their own, which its index does not name: listed from their "
               "records, marked \"[no index entry]\" in the compact form");
    for (const uint64_t folder : gaps.rootless_folders) lines.push_back(rootless_folder_text(folder));
    if (!gaps.headerless.empty()) lines.push_back(gaps.headerless.text());
    if (!gaps.torn.empty()) lines.push_back(gaps.torn.text());
    if (gaps.cut_records) lines.push_back(cut_records_text(gaps.cut_records));
    for (const uint64_t record : gaps.unread_lists) lines.push_back(unread_list_text(record));
    for (const uint64_t record : gaps.freed_children)
        lines.push_back("record " + std::to_string(record) +
                        " is not in use, yet a live index entry names it: its rows are of a deleted file");
    for (const stale_child& c : gaps.stale_children)
        lines.push_back("record " + std::to_string(c.record) + " has sequence number " +
                        std::to_string(c.record_sequence) + ", yet a live index entry names it with sequence number " +
                        std::to_string(c.entry_sequence) + ": its rows are of a file other than the entry's");
    for (const auto& [record, name] : gaps.misnamed_children)
        lines.push_back("record " + std::to_string(record) + " does not hold the name " + name +
                        " its folder's index entry gives: the entry's file is missing");
    for (const auto& [record, indexed] : gaps.unmarked_folders) lines.push_back(unmarked_folder_text(record, indexed));
    for (std::string& line : gaps.records.lines()) lines.push_back(std::move(line));
    for (const chain_break& b : gaps.stale_parents)
        lines.push_back(chain_break_text(b) + ": it is listed where the folder's index names it");
    // These faults concern one record and do not exclude each other, so one start path can give
    // several lines.
    const start_record_faults& start = gaps.start;
    const std::string start_record = "record " + std::to_string(start.record) + ", the start path's,";
    if (start.freed) lines.push_back(start_record + " is not in use: its rows are of a deleted file");
    if (start.root_not_folder)
        lines.push_back(root_not_folder_text(start.record));
    if (start.unmarked_folder)
        lines.push_back(start_record + " is not marked a folder, yet holds a folder index: its index is listed as a "
                                       "folder's");
    if (start.no_name) lines.push_back(start_record + " holds no name that reads: its own rows are missing");
    if (start.unread)
        lines.push_back(start_record + " holds no $STANDARD_INFORMATION that reads: its own rows are missing");
    // Counted in list_level where a branch stopped at the level limit although the depth asked for
    // went further; a listing that ended at the requested depth adds nothing here.
    if (gaps.too_deep)
        lines.push_back(std::to_string(gaps.too_deep) + (gaps.too_deep == 1 ? " folder" : " folders") +
                        " more than " + std::to_string(k_max_path_depth) + " levels below the start path " +
                        (gaps.too_deep == 1 ? "was not listed, nor what it holds"
                                            : "were not listed, nor what they hold"));
    return lines;
}

// Resolves the start path as a listing does, so opts->problem explains a failure in the same
// words. The level count passed on is fixed at 1 and opts->depth is not consulted.
bool collect_source_dir_tree(std::map<uint64_t, dir_filerecord>& out, ostrel_opts* opts) {
    if (!opts) return false;
    const auto volume = open_start(*opts);
    if (!volume) return false;
    return collect_dir_tree(out, opts->start_entry, 1, volume.get(), L"[root]");
}
