#pragma once
// Builds small directory trees for the directory-layer tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "frame/dir/qe_portable_dir.h"
#include "support/test_support.h"

namespace dir_test {

inline void make_dir(const std::string& path) { ::mkdir(path.c_str(), 0755); }

inline void make_file(const std::string& path, const std::string& bytes = "x") {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Sets the modify and access times of path to unix seconds.
inline void set_mtime(const std::string& path, int64_t unix_seconds) {
    struct timespec times[2];
    times[0].tv_sec = unix_seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Paths of the files (not folders) of dir in the order the directory yields them.
inline std::vector<std::string> listed_files(const std::string& dir) {
    std::vector<qeportdir::subdir_node> nodes;
    qeportdir::list_directory(dir + "/", nodes, 0, false, true);
    std::vector<std::string> out;
    for (auto& n : nodes)
        if (!n.is_dir) out.push_back(n.path);
    return out;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace dir_test
