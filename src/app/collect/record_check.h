#pragma once
// Whether a FILE record can be read whole, and what a damaged one still
// names: the roads without a folder index (an extracted $MFT, a raw scan)
// find the damaged records of the recycle folders and their files this way.
#include <cstddef>
#include <cstdint>
#include <string>

// Why the attributes of a fixed-up record cannot be read whole; empty when
// they can. `in_data` is set when the damage is the $DATA attribute's own.
std::string record_attribute_problem(const uint8_t* record, size_t size, uint64_t number, bool& in_data);

// Why a record as stored (`size` bytes, fixed up here in place) at $MFT
// place `place` cannot be read whole; empty when it can. Its own number is
// held to its place only when `check_number` is set.
std::string record_problem(uint8_t* record, size_t size, uint64_t place, bool check_number, bool& in_data);

// The name of a recycle folder, a SID folder, an index file or a payload
// that a $FILE_NAME value in the record's bytes holds, found without the
// headers that lead to it (they may be the damage); false when none does.
// `folder` is set for a folder's name, `own_name` when it stands in an
// attribute of the $FILE_NAME type (a folder's index holds other names).
bool probe_recycle_name(const uint8_t* record, size_t size, std::string& name, bool& folder, bool& own_name);
