/*
 * Tells tests which machine facilities are absent, and lets them run built programs as user
 * nobody. The absence report comes from an environment variable or from one run of the probe
 * script, and is then filtered by the words a test asks about.
 */
#include "facilities.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "process.h"
#include "skip_policy.h"

namespace vok_test {

namespace {

namespace fs = std::filesystem;

std::string absent_here() {
    // A variable that is set but empty still counts as an answer: nothing is absent, and the probe
    // is not run.
    if (const char* found = std::getenv(absent_facilities_variable)) return found;
    // The static keeps the probe to one run per process. A failed probe yields a line named "all",
    // which matches any word asked for, so it cannot pass for a machine that has everything.
    static const std::string probed = [] {
        const process_result probe = run_process("bash", {std::string(VOK_SOURCE_DIR) + "/scripts/facilities.sh"});
        return probe.status == 0 ? probe.out : "all: scripts/facilities.sh failed: " + probe.err;
    }();
    return probed;
}

}  // namespace

std::string absent_facilities(std::initializer_list<const char*> words) {
    static constexpr std::string_view known[] = {"namespace", "fuse", "loop", "other-user", "proc", "sys"};
    std::string lines;
    for (const std::string_view word : words) {
        bool is_known = false;
        for (const std::string_view k : known) is_known |= k == word;
        // Without this a misspelt word would match no line and read as a facility that is present.
        if (!is_known) throw std::invalid_argument("no such facility: " + std::string(word));
        const std::string absent = absent_here();
        for (size_t at = 0; at < absent.size();) {
            // The last line may lack its newline; find then gives npos, and the minimum takes the
            // end of the text instead.
            const size_t end = std::min(absent.find('\n', at), absent.size());
            const std::string_view line = std::string_view(absent).substr(at, end - at);
            const std::string_view name = line.substr(0, line.find(':'));
            if (name == word || name == "all") lines.append(line).append("\n");
            at = end + 1;
        }
    }
    return lines;
}

std::vector<std::string> as_nobody() { return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}; }

std::string as_nobody_shell() {
    std::string words;
    for (const std::string& w : as_nobody()) words += w + " ";
    return words;
}

reachable_copies::reachable_copies(std::initializer_list<std::string> programs) {
    std::string tmpl = (fs::temp_directory_path() / "vok-programs-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, and makes the folder with mode 0700,
    // which would keep nobody out until the chmod below.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
    for (const std::string& program : programs) {
        const std::string copy = of(program);
        fs::copy_file(program, copy);
        ::chmod(copy.c_str(), 0755);
    }
}

reachable_copies::~reachable_copies() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string reachable_copies::of(const std::string& program) const {
    return dir_ + "/" + fs::path(program).filename().string();
}

}  // namespace vok_test
