#include "platform/heap_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void prefer_large_heap_pages() {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    // Large blocks (the entry vector) come from the heap too; the heap is
    // grown once by a large step and never trimmed, so the advice, which
    // stays with the mapping it was given to, covers what the run fills.
    // The step is address space only: pages count as used once touched.
    constexpr size_t step = size_t(256) << 20;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(step));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(step * 4));
    mallopt(M_TOP_PAD, static_cast<int>(step));
    void* probe = std::malloc(1);
    void* grow = std::malloc(size_t(1) << 20);
    if (!probe || !grow) {
        std::free(grow);
        std::free(probe);
        return;
    }
    std::free(grow);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(probe) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(sbrk(0));
    std::free(probe);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

}  // namespace platform
