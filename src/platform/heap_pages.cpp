#include "platform/heap_pages.h"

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
    // Large blocks (the entry vector) come from the heap too, and the heap
    // grows 64 MiB at a time, so whole 2 MiB ranges lie inside it when they
    // are first touched. Only touched pages count as used memory.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    void* probe = std::malloc(1);
    if (!probe) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(probe) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(sbrk(0));
    std::free(probe);
    // The advice stays with the heap's mapping as it grows.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

}  // namespace platform
