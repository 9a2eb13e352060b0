#pragma once
// The closure of what a run reads (evidence_of in results_guard.h): from
// every file and folder read, down through the file system holding it to
// the storage under that (block devices, the disks of partitions, what
// device-mapper and md build on, the files behind loop devices, the layers
// of an overlay), and, for a volume read, up to all that shares its bytes.
// Where the system hides a fact (no /proc, no /sys, a FUSE source that is
// no path) the evidence says so and refuses in its place.
#include <cstdint>

#include "frame/io/results_guard.h"

// The part of an opened output's judgement that goes beyond its own device
// and inode: the file system it lies on, by device number, by mount and by
// kind, a FUSE file system of unknown storage, and the refusals made in
// place of hidden facts (a file open on `fd` that may be storage, by its
// signature). `magic` is the kind statfs gives (0: not told).
output_refusal closure_refusal(int fd, const platform::file_facts& opened, uint64_t magic, const evidence& read,
                               const system_facts& facts);
