// The sample folder that ships in the repository is exactly what its script
// makes, and a large index file is read only up to the host read limit.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>

#include "app/app_test_util.h"
#include "app/options/trash_options.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Sample, ScriptMakesTheShippedFolder) {
    if (std::system("python3 -c 0 >/dev/null 2>&1") != 0) VOK_SKIP() << "python3 absent";
    vok_test::temp_dir tmp;
    const std::string cmd = "python3 '" + vok_test::source_path("scripts/make_sample.py") + "' '" + tmp.path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string shipped = vok_test::source_path("samples/recycle");
    const std::vector<std::string> sids = names_in(shipped);
    ASSERT_EQ(sids.size(), 1u);
    EXPECT_EQ(names_in(tmp.path()), sids);
    const std::vector<std::string> files = names_in(shipped + "/" + sids[0]);
    EXPECT_EQ(files.size(), 6u);
    EXPECT_EQ(names_in(tmp.path() + "/" + sids[0]), files);
    for (const std::string& f : files) {
        EXPECT_EQ(vok_test::read_file(tmp.path() + "/" + sids[0] + "/" + f),
                  vok_test::read_file(shipped + "/" + sids[0] + "/" + f))
            << f;
    }
}

// A $I file is read only as far as its layout needs: bytes past its record
// are never held, however long the file claims to be.
TEST(HostReadLimit, IndexFileIsReadToItsLayout) {
    reset_trash_process_state();
    vok_test::temp_dir tmp;
    std::string big = vok_test::read_file(vok_test::source_path("samples/recycle/S-1-5-21-1004336348-1177238915-682003330-1001/$I7XK2QF.txt"));
    const size_t size = 16u * 1024 * 1024 + 4096;
    big.resize(size, 'x');
    const std::string path = tmp.write("S-1-5-21-1/$IBIG.txt", big);
    trash_options o;
    ASSERT_EQ(o.add_file_path(path, 0), host_index_bit | 0);
    ASSERT_EQ(o.m_host_index_files.size(), 1u);
    EXPECT_EQ(o.m_host_index_files[0]->file_data.size(), 98u);  // the sample's version 2 record
    EXPECT_EQ(o.m_unread_files, 0u);
    // The most the record readers take: their lengths are signed 32-bit.
    EXPECT_EQ(host_index_read_limit, 0x7FFFFFFFu);
}
