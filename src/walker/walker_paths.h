#pragma once
// Paths of parent directories for the walker: a parent reference followed up
// to the root directory (record 5) through a cache of the directories met.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "ntfs/collection/inode_collection.h"
#include "ntfs/records/damage_text.h"

class mft_entries_ctx;

// Name, parents, FILE header flags and sequence of record N; true when it
// was read and has a parent.
bool collect_parents_with_names(std::wstring& name, std::set<NTFS_MFT_SEGMENT_REFERENCE>& parents, uint32_t& flags,
                                uint16_t& sequence, uint64_t record, mft_entries_ctx& context);

// The last path resolve_inode_path built from parent_cache alone, with the
// cache size it was built at: the files of one folder lie side by side in the
// MFT. Only a scan may install one (context.path_memo): nothing else touches
// the cache while it runs, and the cache only grows, so an equal size is an
// equal cache.
struct parent_path_memo {
    bool valid = false;
    uint64_t reference = 0;
    size_t cache_size = 0;
    std::wstring path;
    uint32_t flags = 0;
    bool complete = false;
    chain_break broke;
};

// path: "[root]\" and the names down to the parent, each followed by '\'.
// True when the chain reached the root. Every break of the chain (a record
// that cannot be read or has no parent, a file, a reused record, a loop, a
// self-parent) puts "<path corrupted>" where it broke, so that a broken
// path never passes for a rooted one.
bool resolve_inode_path(std::wstring& path, uint16_t& first_sequence, uint32_t& flags, uint64_t parent_reference,
                        mft_entries_ctx& context, std::map<mft_inode_t, MFT_parents_w_name>& cache);

// Every record of the source with a parent, keyed (sequence << 48) | record:
// directories into dirs, the others into files unless dirs_only. The count
// comes from $MFT's own $DATA size, never past what the source holds. False
// when record 0 cannot be read or gives no size.
bool collect_directories(std::map<mft_inode_t, MFT_parents_w_name>& files,
                         std::map<mft_inode_t, MFT_parents_w_name>& dirs, mft_entries_ctx& context, bool dirs_only);

// Puts the key of every directory, then of every file, into the children of
// each parent found in dirs with its exact sequence. False for empty dirs.
bool build_dir_tree(std::map<mft_inode_t, MFT_parents_w_name>& dirs,
                    const std::map<mft_inode_t, MFT_parents_w_name>& files, const mft_entries_ctx& context);

inline constexpr wchar_t k_path_corrupted[] = L"<path corrupted>";
