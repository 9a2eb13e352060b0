#pragma once
// A listing run: a start path (a directory, a file or file:stream) resolved
// on the source an ostrel_opts names, its rows, the XML wrapper when XML is
// asked for, and the directories below it to a depth, each written through
// the listing callback or one listing form, subdirectories in key order
// after their parent.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lister/lister_options.h"

class CNtfs;
struct dir_filerecord;

// Opens the source (a VMware chain, a physical drive, an image or device,
// else the volume start_path names), resolves start_path into start_entry,
// lists, and closes the volume. False when the source does not open, the
// path does not resolve or the listing fails.
bool list_source_start_path(ostrel_opts* opts);
// start_entry resolved on an open volume. "no items" when the start path
// yields no row; otherwise true once the listing ran.
bool list_start_path(ostrel_opts* opts, CNtfs* volume);
// Writes the directory whose rows opts->entries holds, then descends depth
// - 1 levels. A directory already listed in this call is not listed again,
// and no branch goes deeper than k_max_path_depth levels: a damaged index
// may name a directory below itself.
bool list_directory_recursive(ostrel_opts* opts, CNtfs* volume, std::wstring dir_path, uint64_t dir_record,
                              uint32_t depth);
// What the last run could not read (opts->gaps), one line per kind, for the
// caller to say: the listing it wrote holds the rest of the volume. Empty
// when the run read everything it listed.
std::vector<std::string> listing_gap_lines(const listing_gaps& gaps);
// The directories directly below the start path of opts, whatever its depth,
// their paths led by "[root]".
bool collect_source_dir_tree(std::map<uint64_t, dir_filerecord>& out, ostrel_opts* opts);
