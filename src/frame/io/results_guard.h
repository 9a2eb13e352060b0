#pragma once
// Keeps the results file off the evidence: a results path that names a file
// the run reads, lies inside a folder the run reads, or stands on a file
// system the run reads is refused before anything is opened for writing.
#include <string>
#include <vector>

// True when `results_path` is one of `sources` (the same device and inode,
// links resolved, so hard and symbolic links count), lies at any depth below
// one of `folders` (whether it exists yet or not), or is another name (a hard
// link made elsewhere) of a file below one of them. Sources and folders that
// do not exist are passed over.
bool results_file_is_input(const std::string& results_path, const std::vector<std::string>& sources,
                           const std::vector<std::string>& folders);

// True when the folder that would hold `results_path` belongs to a file
// system the run reads: one of `file_systems` names it by a folder on it (a
// mount point) or by the block device that holds it.
bool results_file_on_read_file_system(const std::string& results_path, const std::vector<std::string>& file_systems);
