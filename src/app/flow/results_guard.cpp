#include "app/flow/results_guard.h"

#include <climits>
#include <cstdlib>

#include "platform/platform.h"

namespace {

bool same_file(const platform::file_facts& a, const platform::file_facts& b) {
    return a.dev == b.dev && a.ino == b.ino;
}

// The path with every link and "." or ".." resolved; empty when it does not
// exist.
std::string resolved_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::string();
    return buffer;
}

}  // namespace

bool results_file_is_input(const std::string& results_path, const std::vector<std::string>& sources,
                           const std::vector<std::string>& folders) {
    platform::file_facts out;
    if (results_path.empty() || !platform::stat_path(results_path, out, true)) return false;

    platform::file_facts facts;
    for (const std::string& source : sources) {
        if (!source.empty() && platform::stat_path(source, facts, true) && same_file(facts, out)) return true;
    }

    bool any_folder = false;
    for (const std::string& folder : folders) any_folder = any_folder || !folder.empty();
    if (!any_folder) return false;
    // Every ancestor of the resolved results path, from its own folder up to
    // the root, against every folder of the run.
    const std::string resolved = resolved_path(results_path);
    std::vector<platform::file_facts> walked;
    for (const std::string& folder : folders) {
        if (!folder.empty() && platform::stat_path(folder, facts, true)) walked.push_back(facts);
    }
    for (size_t cut = resolved.rfind('/'); cut != std::string::npos && !walked.empty();
         cut = cut == 0 ? std::string::npos : resolved.rfind('/', cut - 1)) {
        const std::string ancestor = cut == 0 ? std::string("/") : resolved.substr(0, cut);
        if (!platform::stat_path(ancestor, facts, true)) continue;
        for (const platform::file_facts& f : walked) {
            if (same_file(f, facts)) return true;
        }
    }
    return false;
}
