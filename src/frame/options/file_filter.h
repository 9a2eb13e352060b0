#pragma once
// File-name filter lists and the start/stop time window of a run.
#include <string>
#include <vector>

#include "frame/options/file_stats.h"

class cmd_params;

// Replaces `out` by the entries of the list; lower-cases `list` in place.
bool build_filename_filters(std::vector<filename_filter>& out, std::string& list);
bool build_filename_filters_with_path(std::vector<filename_filter>& out, std::string& list,
                                      std::string path);

// True when the file passes the time window of `options` (when `stats` is
// given) and at least one filter entry (an empty list passes).
// `unreadable` is raised when a signature entry could not open the file.
bool file_passes_filters(const cmd_params* options, bool* unreadable, const std::wstring& path,
                         const std::vector<filename_filter>& filters, file_stats* stats,
                         bool split_colon);
bool file_passes_filters(const cmd_params* options, bool* unreadable, const std::string& path,
                         const std::vector<filename_filter>& filters, file_stats* stats,
                         bool split_colon);
bool file_passes_filters_in_dir(const cmd_params* options, bool* unreadable,
                                const std::wstring& dir, const std::wstring& name,
                                const std::vector<filename_filter>& filters, file_stats* stats,
                                bool split_colon);
bool file_passes_name_filters(bool* unreadable, const std::wstring& path,
                              const std::vector<filename_filter>& filters, bool split_colon);
// The test of the directory walks: the file passes (time window and filters
// with options, the filters alone without), or a signature entry could not
// read it and it is kept for a later look. scratch is refilled for the path.
bool file_kept_by_filters(const cmd_params* options, const std::wstring& path,
                          const std::vector<filename_filter>& filters, file_stats& scratch);
