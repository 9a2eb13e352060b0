/*
 * Decides from the environment, read anew at each call, whether a skip stands or must fail:
 * outside a CI run it stands, and inside one the cause decides.
 */
#include "skip_policy.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vok_test {

std::string fixtures_root() {
    const char* over = std::getenv("VOK_FIXTURES_DIR");
    return over && *over ? std::string(over) : std::string(VOK_FIXTURES_DIR);
}

bool ci_run() {
    const char* ci = std::getenv("CI");
    return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

bool skip_fails(skip_cause cause) {
    if (!ci_run()) return false;
    if (cause == skip_cause::facility) return std::getenv(absent_facilities_variable) == nullptr;
    if (cause != skip_cause::fixtures) return true;
    // With an error code, a folder that cannot be looked up counts as absent instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(fixtures_root(), ec);
}

const char* refused_skip_heading() {
    return "Skipped in a CI run (CI=true): only an absent fixture folder, or a facility .ci/run said is missing, may skip";
}

}  // namespace vok_test
