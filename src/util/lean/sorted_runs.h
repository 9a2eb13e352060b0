#pragma once
// A set of 64-bit keys that takes many additions and few questions without
// an allocation per key: the keys lie in one vector as a few sorted runs,
// each smaller than the one before, merged as a binary counter carries (a
// run of one key per addition, two runs of equal size merged into one). An
// addition costs a merge now and then, every key moving O(log n) times in
// all; keys added in order (a walk of one $MFT) are never moved. A question
// is a binary search per run, of which there are at most log2(n) + 1.
#include <cstddef>
#include <cstdint>
#include <vector>

class sorted_runs {
public:
    // Room for `n` keys: address space only until the keys are added.
    void reserve(size_t n) { keys_.reserve(n); }
    void clear() {
        keys_.clear();
        starts_.clear();
    }
    // Gives the storage back as well.
    void release() {
        std::vector<uint64_t>().swap(keys_);
        std::vector<size_t>().swap(starts_);
        std::vector<uint64_t>().swap(merged_);
    }
    void insert(uint64_t key);
    bool contains(uint64_t key) const;
    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

private:
    std::vector<uint64_t> keys_;
    std::vector<size_t> starts_;   // the first key of each run
    std::vector<uint64_t> merged_;  // reused by the merges
};
