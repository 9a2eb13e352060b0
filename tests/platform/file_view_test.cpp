// The mapped view of an image file: it shows the file's bytes, refuses what
// it cannot map whole, and answers false (instead of stopping the process)
// for bytes the file no longer holds.
#include "platform/file_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

struct open_file {
    int fd = -1;
    explicit open_file(const std::string& path, int flags = O_RDONLY) : fd(::open(path.c_str(), flags)) {}
    ~open_file() {
        if (fd >= 0) ::close(fd);
    }
};

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131) ^ (i >> 9));
    return s;
}

}  // namespace

TEST(FileView, ShowsTheBytesFromAnyOffset) {
    vok_test::temp_dir dir;
    const std::string bytes = pattern(300000);
    open_file f(dir.write("image.bin", bytes));
    ASSERT_GE(f.fd, 0);
    for (uint64_t offset : {0ull, 1ull, 4095ull, 4096ull, 123457ull}) {
        SCOPED_TRACE(offset);
        platform::file_view view;
        ASSERT_TRUE(view.map(f.fd, offset, bytes.size() - offset));
        EXPECT_EQ(view.length(), bytes.size() - offset);
        ASSERT_TRUE(view.populate(0, view.length()));
        EXPECT_EQ(std::memcmp(view.data(), bytes.data() + offset, bytes.size() - offset), 0);
        view.release(0, view.length());
        // Given back, the pages are read again from the file.
        ASSERT_TRUE(view.populate(0, 10));
        EXPECT_EQ(std::memcmp(view.data(), bytes.data() + offset, 10), 0);
        EXPECT_FALSE(view.populate(1, view.length()));
        EXPECT_FALSE(view.populate(view.length() + 1, 0));
    }
}

TEST(FileView, RefusesWhatItCannotMapWhole) {
    vok_test::temp_dir dir;
    open_file f(dir.write("image.bin", pattern(8192)));
    platform::file_view view;
    EXPECT_FALSE(view.map(f.fd, 0, 8193));
    EXPECT_FALSE(view.map(f.fd, 8192, 1));
    EXPECT_FALSE(view.map(f.fd, 0, 0));
    EXPECT_FALSE(view.map(-1, 0, 1));
    open_file null_device("/dev/null");
    EXPECT_FALSE(view.map(null_device.fd, 0, 1));
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_FALSE(view.map(pipe_ends[0], 0, 1));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_EQ(view.data(), nullptr);
    EXPECT_FALSE(view.populate(0, 1));
    ASSERT_TRUE(view.map(f.fd, 0, 8192));
    EXPECT_FALSE(view.map(f.fd, 0, 8192));  // one mapping per view
}

// A file cut short after it was mapped: its lost part cannot be brought in,
// and saying so does not stop the process.
TEST(FileView, BytesTheFileNoLongerHoldsAreRefused) {
    vok_test::temp_dir dir;
    const std::string path = dir.write("image.bin", pattern(1 << 20));
    open_file f(path);
    platform::file_view view;
    ASSERT_TRUE(view.map(f.fd, 0, 1 << 20));
    open_file writer(path, O_WRONLY);
    ASSERT_EQ(::ftruncate(writer.fd, 8192), 0);
    EXPECT_TRUE(view.populate(0, 8192));
    EXPECT_FALSE(view.populate(65536, 4096));
    EXPECT_FALSE(view.populate(0, 1 << 20));
}
