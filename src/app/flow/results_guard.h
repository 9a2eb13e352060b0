#pragma once
// Keeps the results file off the evidence: a results path that names a source
// of the run, or an existing file inside a folder the run reads, is refused
// before anything is opened for writing.
#include <string>
#include <vector>

// True when `results_path` names an existing file that is one of `sources`
// (the same device and inode, links resolved, so hard and symbolic links
// count) or lies at any depth below one of `folders`. Sources and folders
// that do not exist are passed over.
bool results_file_is_input(const std::string& results_path, const std::vector<std::string>& sources,
                           const std::vector<std::string>& folders);
