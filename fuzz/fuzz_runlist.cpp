// Mapping-pairs decoding and everything downstream of it: conversion,
// sorting, merging, lookups, totals, text, and run-mapped reads of a small
// scratch device through the decoded runs.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "disk/raw_disk_io.h"

namespace {

// Used both as the scratch device's mapping unit and as the cluster size passed to read_mapped, so
// the two agree.
constexpr uint32_t k_cluster = 512;

// Built on the first call and never deleted, so all later inputs in the process read the same
// device and pay for the temporary file once.
RAW_DISK_IO& scratch_device() {
    static RAW_DISK_IO* dev = [] {
        char name[] = "/tmp/vok_fuzz_runlist_XXXXXX";
        int fd = mkstemp(name);
        // 64 * 512 + 100 = 32868 bytes, so the device ends in a partial cluster.
        std::vector<uint8_t> bytes(64 * k_cluster + 100);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + 5);
        if (fd >= 0) {
            (void)!write(fd, bytes.data(), bytes.size());
            close(fd);
        }
        auto* d = new RAW_DISK_IO(std::string(name));
        unlink(name);
        d->mapping.cluster_size = k_cluster;
        return d;
    }();
    return *dev;
}

// Takes the eight bytes that end `back` bytes before the input's end, or 0 when the input is too
// short. Steps of 8 in `back` give separate values, though the same bytes are also decoded as part
// of the runlist.
uint64_t tail_u64(const uint8_t* data, size_t size, size_t back) {
    uint64_t v = 0;
    if (size >= back + 8) std::memcpy(&v, data + size - back - 8, 8);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::vector<DATA_RUN> runs;
    decode_data_runs(data, uint32_t(size), runs);

    std::vector<LCN_RUN_EX> lcn;
    data_runs_to_lcn_runs(runs, lcn);
    std::vector<LCN_RUN_EX> sorted = lcn, nonsparse = lcn, merged = lcn;
    sort_lcn_runs(sorted);
    sort_lcn_runs_nonsparse(nonsparse);
    merge_lcn_runs(nonsparse, merged);

    // A few input bytes can claim an enormous run, so the cluster list is built only for totals up
    // to 4096.
    if (data_runs_total_clusters(runs, false) <= 4096) {
        std::vector<LCN_RUN> clusters;
        data_runs_to_cluster_list(runs, clusters);
        uint32_t idx = 0;
        uint64_t l = 0;
        // The VCN ranges over 0 to 4999, so it can lie beyond the 4096 clusters allowed above.
        lcn_runs_vcn_to_lcn(clusters, tail_u64(data, size, 0) % 5000, idx, l);
        lcn_runs_total_bytes(clusters, 4096, true);
    }
    lcn_runs_total_bytes(lcn, 4096, false);

    uint64_t found = 0, count = 0;
    runlist_lookup_vcn(data, uint32_t(size), tail_u64(data, size, 8), found, count);
    if (size) {
        runlist_entry_length(data, uint32_t(size));
        runlist_entry_offset(data, uint32_t(size));
        runlist_entry_size(data);
        buffer_is_zero(data, uint32_t(size));
    }

    std::ostringstream os;
    print_data_runs(os, runs);
    print_lcn_runs(os, lcn);
    print_lcn_run_ranges(os, sorted);

    if (!lcn.empty()) {
        RAW_DISK_IO& dev = scratch_device();
        std::vector<uint8_t> buf(8 * k_cluster);
        // The remainder is 0 to 4095, so n is 1 to 4096: never an empty read, and never more than
        // buf holds.
        uint32_t n = uint32_t(tail_u64(data, size, 16) % buf.size()) + 1;
        uint64_t status = tail_u64(data, size, 24) & 1;
        dev.read_mapped(lcn, k_cluster, tail_u64(data, size, 0) % (1 << 20), buf.data(), n, status);
    }
    return 0;
}
