#include "platform/process_ends.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/partition_source.h"
#include "platform/platform.h"

namespace platform {

namespace {

std::atomic<unsigned> g_closed_at_start{0};
std::atomic<bool> g_held{false};

// A temporary file's slot: free, being filled, or to be removed on a signal.
enum : int { slot_free = 0, slot_filling = 1, slot_armed = 2 };
constexpr int temporary_slots = 64;
struct temporary_slot {
    std::atomic<int> state{slot_free};
    int folder = -1;
    uint64_t dev = 0, ino = 0;  // the file made, so that no other is removed
    char name[256] = {};
};
temporary_slot g_slots[temporary_slots];

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Removes what is armed, then ends the process by the signal as it would
// have ended without this handler. Only async-signal-safe calls.
void remove_and_end(int signal_number) {
    for (temporary_slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) != slot_armed) continue;
        // fstatat is safe here: what another process has put at the name
        // since stays.
        struct stat there {};
        if (::fstatat(slot.folder, slot.name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            device_number(major(there.st_dev), minor(there.st_dev)) == slot.dev && uint64_t(there.st_ino) == slot.ino)
            ::unlinkat(slot.folder, slot.name, 0);
    }
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal_number, &plain, nullptr);
    ::raise(signal_number);
}

void install_handlers() {
    for (const int s : ending_signals) {
        struct sigaction now {};
        // A signal the caller of the process ignores stays ignored (nohup,
        // a shell's trap '' PIPE), and one with a handler keeps it.
        if (::sigaction(s, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction ours {};
        ours.sa_handler = remove_and_end;
        sigfillset(&ours.sa_mask);
        ::sigaction(s, &ours, nullptr);
    }
}

}  // namespace

unsigned hold_closed_standard_descriptors() {
    if (g_held.exchange(true)) return g_closed_at_start.load();
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is the one closed: /dev/null takes it, open
        // for the other direction, so that use of it still fails.
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held == -1) continue;
        if (held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
        closed |= 1u << fd;
    }
    g_closed_at_start.store(closed);
    return closed;
}

unsigned closed_standard_descriptors() { return g_closed_at_start.load(); }

int remember_temporary(int folder, const std::string& name, uint64_t dev, uint64_t ino) {
    if (name.empty() || name.size() >= sizeof(temporary_slot::name)) return -1;
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    for (int k = 0; k < temporary_slots; ++k) {
        int expected = slot_free;
        if (!g_slots[k].state.compare_exchange_strong(expected, slot_filling, std::memory_order_acquire)) continue;
        g_slots[k].folder = folder;
        g_slots[k].dev = dev;
        g_slots[k].ino = ino;
        std::memcpy(g_slots[k].name, name.c_str(), name.size() + 1);
        g_slots[k].state.store(slot_armed, std::memory_order_release);
        return k;
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot < 0 || slot >= temporary_slots) return;
    g_slots[slot].state.store(slot_free, std::memory_order_release);
}

ending_signals_held::ending_signals_held() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int s : ending_signals) sigaddset(&ending, s);
    held_ = ::pthread_sigmask(SIG_BLOCK, &ending, &previous_) == 0;
}

ending_signals_held::~ending_signals_held() {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool names_own_file(int folder, const std::string& name, uint64_t dev, uint64_t ino) {
    file_facts there;
    return stat_at(folder, name, there, false) && there.dev == dev && there.ino == ino;
}

bool remove_own_file(int folder, const std::string& name, uint64_t dev, uint64_t ino) {
    return names_own_file(folder, name, dev, ino) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

void temporary_made() {
#ifdef VOK_TEST_HOOKS
    const char* number = std::getenv("VOK_TEST_SIGNAL_AT_TEMPORARY");
    if (!number) return;
    const int signal_number = std::atoi(number);
    if (signal_number > 0 && signal_number < NSIG) ::raise(signal_number);
#endif
}

}  // namespace platform
