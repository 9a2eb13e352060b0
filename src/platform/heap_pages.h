#pragma once
#include <cstddef>
#include <cstdint>

// Heap layout for runs that keep hundreds of thousands of records: the heap
// grows in large steps and asks the kernel for large pages, so that filling
// it costs one page fault per 2 MiB instead of one per 4 KiB. Where the
// system has no such advice this does nothing.
namespace platform {

// Call once, early, before the run's records are made.
void prefer_large_heap_pages();

// The step the heap grows by under `limit` bytes of address space (all
// ones for none): 256 MiB, or a sixteenth of the limit when that is less
// (at least 1 MiB), so that a capped run is not refused memory it has.
size_t heap_growth_step(uint64_t limit);

// The lower of the process's limits on address space and on data, all
// ones when neither is set.
uint64_t address_space_limit();

// Room asked for ahead of need (entries to come, buffers to read ahead
// into) under `limit` bytes of address space: `want`, or a quarter of the
// limit when that is less, so that a capped run keeps room for the rest.
uint64_t room_ahead(uint64_t want, uint64_t limit);

// A run that frees one kind of small record as it makes another (a folder
// of the host's files: each file's facts go as its row is made) keeps large
// pages to the heap's first `bytes`, where the records it reads all along
// lie (the files' facts, the table of payload names): past that, 2 MiB pages
// keep the holes it leaves resident, which costs it far more memory than
// the pages save it time. A run whose heap stays within 2 MiB takes none.
// The growth step goes with the advice (the heap grows by small steps).
void limit_large_heap_pages(size_t bytes);

// The advice stays with the pages it was given to: a heap that grew since
// the last call gets it for the new part. Cheap when the heap did not grow
// (no system call), so loops that make records call it every few hundred.
void advise_heap_growth();

// A block too large for the heap (the entries of a walk over millions of
// records) is mapped on its own; it gets the same advice, once the run has
// asked for large pages. The block is address space until touched.
void advise_large_block(const void* data, size_t bytes);

}  // namespace platform
