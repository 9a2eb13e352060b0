#include "platform/partition_source.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// Mount paths escape blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_mount_path(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace

partition_kind classify_partition_value(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return partition_kind::none;
    if (S_ISDIR(st.st_mode)) return partition_kind::mount_point;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return partition_kind::volume_source;
    return partition_kind::none;
}

std::string mounted_source_in(const std::string& mountinfo, const std::string& folder) {
    std::istringstream lines(mountinfo);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        if (w.size() < 7) continue;
        size_t dash = 6;
        while (dash < w.size() && w[dash] != "-") ++dash;
        if (dash + 2 >= w.size()) continue;
        if (unescape_mount_path(w[4]) != folder) continue;
        const std::string source = unescape_mount_path(w[dash + 2]);
        // A later mount over the same folder hides the earlier one.
        found = !source.empty() && source[0] == '/' ? source : std::string();
    }
    return found;
}

std::string mounted_source(const std::string& folder) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    std::string dir = canonical(folder);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return mounted_source_in(text.str(), dir);
}

}  // namespace platform
