// Temporary files and the signals that end a process: each case runs in a
// child process, which the signal ends.
#include "platform/process_ends.h"

#include "platform/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

// Runs `body` in a child process with SIGTERM at its default and unblocked;
// the signal that ended it, or 0 when it exited.
int ending_signal_of(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        body();
        ::_exit(0);
    }
    int status = 0;
    if (pid == -1 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int made_in(int folder, const char* name) {
    return ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

}  // namespace

// A signal held while a file is made and remembered is delivered when the
// hold ends, and then takes the file away; the mask the thread had before
// comes back.
TEST(ProcessEnds, ASignalHeldAcrossTheMakingOfATemporaryFile) {
    vok_test::temp_dir dir;
    const int signal_number = ending_signal_of([&] {
        const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        {
            const platform::ending_signals_held held;
            const int fd = made_in(folder, "t.tmp");
            ::raise(SIGTERM);
            sigset_t pending;
            sigpending(&pending);
            platform::file_facts made;
            if (fd == -1 || !sigismember(&pending, SIGTERM) || !platform::stat_fd(fd, made)) ::_exit(2);
            if (platform::remember_temporary(folder, "t.tmp", made.dev, made.ino) == -1) ::_exit(3);
        }
        ::_exit(4);  // not reached: the signal ends the process
    });
    EXPECT_EQ(signal_number, SIGTERM);
    EXPECT_FALSE(exists(dir.file("t.tmp")));

    // Nested holds: the inner one's end keeps the outer one's.
    const int nested = ending_signal_of([&] {
        const platform::ending_signals_held outer;
        {
            const platform::ending_signals_held inner;
            ::raise(SIGTERM);
        }
        ::_exit(5);
    });
    EXPECT_EQ(nested, 0);

    // A thread started meanwhile keeps them held once the hold has ended.
    bool held_there = false;
    std::thread helper;
    {
        const platform::ending_signals_held held;
        helper = std::thread([&] {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            held_there = sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGHUP);
        });
    }
    helper.join();
    EXPECT_TRUE(held_there);
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_FALSE(sigismember(&mine, SIGTERM));
}

// A file put at a remembered name by someone else (renamed over it) is not
// the run's: the signal leaves it, and so does remove_own_file.
TEST(ProcessEnds, AFileAtTheNameSinceIsNotRemoved) {
    vok_test::temp_dir dir;
    const int signal_number = ending_signal_of([&] {
        const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int fd = made_in(folder, "t.tmp");
        platform::file_facts made;
        if (fd == -1 || !platform::stat_fd(fd, made) ||
            platform::remember_temporary(folder, "t.tmp", made.dev, made.ino) == -1)
            ::_exit(2);
        std::ofstream(dir.file("other")) << "another's";
        if (::rename(dir.file("other").c_str(), dir.file("t.tmp").c_str()) != 0) ::_exit(3);
        ::raise(SIGTERM);
        ::_exit(4);
    });
    EXPECT_EQ(signal_number, SIGTERM);
    EXPECT_EQ(vok_test::read_file(dir.file("t.tmp")), "another's");

    const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_NE(folder, -1);
    const int fd = made_in(folder, "mine.tmp");
    ASSERT_NE(fd, -1);
    platform::file_facts made;
    ASSERT_TRUE(platform::stat_fd(fd, made));
    EXPECT_TRUE(platform::names_own_file(folder, "mine.tmp", made.dev, made.ino));
    // A link to it is not it.
    ASSERT_EQ(::symlinkat("mine.tmp", folder, "link.tmp"), 0);
    EXPECT_FALSE(platform::names_own_file(folder, "link.tmp", made.dev, made.ino));
    EXPECT_FALSE(platform::remove_own_file(folder, "link.tmp", made.dev, made.ino));
    EXPECT_FALSE(platform::remove_own_file(folder, "t.tmp", made.dev, made.ino));
    EXPECT_TRUE(exists(dir.file("link.tmp")));
    EXPECT_TRUE(exists(dir.file("t.tmp")));
    EXPECT_TRUE(platform::remove_own_file(folder, "mine.tmp", made.dev, made.ino));
    EXPECT_FALSE(exists(dir.file("mine.tmp")));
    EXPECT_FALSE(platform::remove_own_file(folder, "mine.tmp", made.dev, made.ino));
    ::close(fd);
    ::close(folder);
}
