/*
 * Adds each key as a run of its own and merges neighbouring runs until their lengths strictly
 * fall, so a lookup searches only a few sorted stretches of keys_.
 */
#include "util/lean/sorted_runs.h"

#include <algorithm>

void sorted_runs::insert(uint64_t key) {
    keys_.push_back(key);
    starts_.push_back(keys_.size() - 1);
    while (starts_.size() >= 2) {
        const size_t last = starts_.back();
        const size_t before = starts_[starts_.size() - 2];
        // Merging stops at a longer neighbour: runs of 4, 2 and 1 plus a new key collapse into one
        // of 8, while 4 and 2 plus a key stay as 4, 2, 1.
        if (last - before > keys_.size() - last) break;
        // Runs that already follow each other in order join as they lie.
        if (keys_[last - 1] > keys_[last]) {
            merged_.resize(keys_.size() - before);
            std::merge(keys_.begin() + ptrdiff_t(before), keys_.begin() + ptrdiff_t(last),
                       keys_.begin() + ptrdiff_t(last), keys_.end(), merged_.begin());
            std::copy(merged_.begin(), merged_.end(), keys_.begin() + ptrdiff_t(before));
        }
        starts_.pop_back();
    }
}

bool sorted_runs::contains(uint64_t key) const {
    for (size_t i = 0; i < starts_.size(); ++i) {
        const auto first = keys_.begin() + ptrdiff_t(starts_[i]);
        const auto end = i + 1 < starts_.size() ? keys_.begin() + ptrdiff_t(starts_[i + 1]) : keys_.end();
        if (std::binary_search(first, end, key)) return true;
    }
    return false;
}
