#pragma once
// What one pass over a volume's $MFT tells a listing that its folders'
// indexes do not: the slots of the $MFT's data that hold no record, and the
// records in use that name each folder as theirs (a folder whose index lost
// entries, or whose record was put back to an older copy, still has children
// that name it). Made once per volume opened, however many folders are
// listed.
#include <cstdint>
#include <vector>

#include "ntfs/records/damage_text.h"

class CNtfs;

struct mft_survey {
    headerless_slots headerless;
    // Records with a torn sector, found by the same pass.
    torn_records torn;
    // For each folder record f, named[first[f] .. first[f + 1]) are the
    // records whose $FILE_NAME in a record in use names f as their folder,
    // each as a file reference: the child's record number with the folder's
    // sequence number the name gives. In record order, each child once per
    // sequence number; an extension record's names are its base record's.
    std::vector<uint32_t> first;
    std::vector<uint64_t> named;

    struct range {
        const uint64_t* begin_;
        const uint64_t* end_;
        const uint64_t* begin() const { return begin_; }
        const uint64_t* end() const { return end_; }
    };
    range children_of(uint64_t folder) const;
};

// The survey of the volume, made at the first call for it (the volume's
// instance tells a reused object apart).
const mft_survey& survey_of(CNtfs& volume);
