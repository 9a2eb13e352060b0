/*
 * Points physical drives and whole disks at one temporary folder for the whole run. A static
 * initialiser registers a global environment, which sets the paths before the first test and
 * deletes the folder after the last, and a listener, which restores a changed prefix before each
 * test and adds a failure to a passing test that leaves it changed.
 */
#include "drive_sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"

namespace disk_test {

namespace {

std::string make_root() {
    char pattern[] = "/tmp/vok_drives_XXXXXX";
    // mkdtemp writes the final name into its argument, so the pattern must be a writable array.
    const char* dir = mkdtemp(pattern);
    std::string root = dir ? dir : "/tmp/vok_drives_unavailable";
    std::filesystem::create_directories(root + "/block");
    std::filesystem::create_directories(root + "/dev");
    return root;
}

bool sandboxed() {
    const std::string& root = sandbox_root();
    return platform::physical_drive_prefix().rfind(root, 0) == 0;
}

class sandbox_environment : public ::testing::Environment {
public:
    void SetUp() override {
        platform::set_physical_drive_prefix(sandbox_root() + "/sd");
        platform::set_whole_disk_folders(sandbox_root() + "/block", sandbox_root() + "/dev");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(sandbox_root(), ec);
    }
};

class sandbox_guard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!sandboxed()) platform::set_physical_drive_prefix(sandbox_root() + "/sd");
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        // A test that has already failed gets no second failure; the next OnTestStart restores the
        // prefix anyway.
        if (!sandboxed() && info.result()->Passed())
            ADD_FAILURE() << "physical drives left outside the scratch folder: " << platform::physical_drive_prefix();
    }
};

const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new sandbox_environment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new sandbox_guard);
    return true;
}();

}  // namespace

const std::string& sandbox_root() {
    static const std::string root = make_root();
    return root;
}

}  // namespace disk_test
