#pragma once
// What one pass over a volume's $MFT tells a listing that its folders'
// indexes do not: the slots of the $MFT's data that hold no record. Made
// once per volume opened, however many folders are listed.
#include <cstdint>

#include "ntfs/records/damage_text.h"

class CNtfs;

struct mft_survey {
    headerless_slots headerless;
};

// The survey of the volume, made at the first call for it (the volume's
// instance tells a reused object apart).
const mft_survey& survey_of(CNtfs& volume);
