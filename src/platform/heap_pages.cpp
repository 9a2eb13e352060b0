#include "platform/heap_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/resource.h>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
namespace {

uintptr_t page_size() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }

// End of the heap part already advised; 0 until the first advice.
uintptr_t g_advised_end = 0;
// Where the advice began.
uintptr_t g_advised_from = 0;
// Where the advice is kept to the heap's first part, the heap grows by this
// much at a time past it, so that its break follows what it holds.
constexpr size_t small_step = size_t(1) << 20;
}  // namespace
#endif

size_t heap_growth_step(uint64_t limit) {
    constexpr uint64_t most = uint64_t(256) << 20, least = uint64_t(1) << 20;
    // A sixteenth of the limit, in whole mebibytes: the heap still reaches
    // close to the limit, and a step never asks for more than it leaves.
    const uint64_t fitting = limit / 16 / least * least;
    return size_t(std::clamp(fitting, least, most));
}

uint64_t address_space_limit() {
    uint64_t limit = ~0ull;
#if defined(__linux__)
    // The heap counts against both: its address space, and its data.
    for (const int which : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit r {};
        if (::getrlimit(which, &r) == 0 && r.rlim_cur != RLIM_INFINITY) limit = std::min<uint64_t>(limit, r.rlim_cur);
    }
#endif
    return limit;
}

uint64_t room_ahead(uint64_t want, uint64_t limit) { return std::min(want, limit / 4); }

void prefer_large_heap_pages() {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    // Large blocks (the entry vector) come from the heap too; the heap is
    // grown by a large step and never trimmed, so the advice covers what the
    // run fills. The step is address space only: pages count as used once
    // touched, but under a limit on address space (ulimit -v) it counts
    // whole, so there it is a part of what the limit allows.
    const size_t step = heap_growth_step(address_space_limit());
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(step));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(step * 4));
    mallopt(M_TOP_PAD, static_cast<int>(step));
    void* probe = std::malloc(1);
    // Held in a volatile: a block only made and freed is otherwise left out
    // by the compiler, and with it the growth the advice below is to cover.
    void* volatile grow = std::malloc(size_t(1) << 20);
    if (!probe || !grow) {
        std::free(grow);
        std::free(probe);
        return;
    }
    std::free(grow);
    const uintptr_t from = reinterpret_cast<uintptr_t>(probe) & ~(page_size() - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(sbrk(0));
    std::free(probe);
    if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0) {
        g_advised_end = to;
        g_advised_from = from;
    }
#endif
}

void limit_large_heap_pages(size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t large_page = uintptr_t(2) << 20;
    if (g_advised_end != 0 &&
        madvise(reinterpret_cast<void*>(g_advised_from), g_advised_end - g_advised_from, MADV_NOHUGEPAGE) == 0) {
        // From the second large page boundary on: a run that stays within
        // its first 2 MiB of heap meets none.
        const uintptr_t first = (g_advised_from + 2 * large_page - 1) & ~(large_page - 1);
        const uintptr_t last = (g_advised_from + bytes + large_page - 1) & ~(large_page - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    // The heap grows by small steps (with or without the advice), but keeps
    // the part advised in its mapping (address space only), so that each of
    // its pages is a large one from its first touch.
    mallopt(M_TOP_PAD, static_cast<int>(small_step));
    malloc_trim(bytes + large_page);
    // Nothing is advised from now on, and the calls to come cost nothing.
    g_advised_end = 0;
#else
    (void)bytes;
#endif
}

void advise_heap_growth() {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if (g_advised_end == 0) return;
    // sbrk(0) reads the cached break: no system call.
    const uintptr_t to = reinterpret_cast<uintptr_t>(sbrk(0));
    if (to <= g_advised_end) return;
    const uintptr_t from = g_advised_end & ~(page_size() - 1);
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0) g_advised_end = to;
#endif
}

void advise_large_block(const void* data, size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if (g_advised_end == 0 || !data || bytes == 0) return;
    const uintptr_t mask = page_size() - 1;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + mask) & ~mask;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~mask;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace platform
