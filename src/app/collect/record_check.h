#pragma once
// Whether a FILE record can be read whole, and what a damaged one still
// names: the roads without a folder index (an extracted $MFT, a raw scan)
// find the damaged records of the recycle folders and their files this way.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Why the attributes of a fixed-up record cannot be read whole; empty when
// they can. `in_data` is set when the damage is the $DATA attribute's own.
std::string record_attribute_problem(const uint8_t* record, size_t size, uint64_t number, bool& in_data);

// Why a record as stored (`size` bytes, fixed up here in place) at $MFT
// place `place` cannot be read whole; empty when it can. Its own number is
// held to its place only when `check_number` is set.
std::string record_problem(uint8_t* record, size_t size, uint64_t place, bool check_number, bool& in_data);
// Whether a $MFT slot as read (`size` bytes; `scratch` holds as many) may
// be one that the damaged-record check says or counts: no record signature,
// or a record that record_problem does not read whole. Of its bytes alone,
// so that a raw walk's reading threads can ask it.
bool slot_needs_second_look(const uint8_t* slot, uint32_t size, uint8_t* scratch);
// The folder the first long name (any namespace but the short one) of a
// fixed-up record names; false when none is read.
bool long_name_parent(const uint8_t* record, size_t size, uint64_t& parent);

// Why the record in a $MFT slot (`size` bytes, as read) at place `number`
// cannot be read whole, when its bytes still name a recycle folder, an index
// file or a payload (`name`, `folder` for a folder's); empty when it names
// none or reads whole. `in_data` as record_problem sets it. `copy` is
// scratch room.
// With `parents`, a name qualifies by its folder being one of them instead.
std::string named_slot_problem(const uint8_t* slot, uint32_t size, uint64_t number, std::string& name, bool& folder,
                               bool& in_data, std::vector<uint8_t>& copy, const std::set<uint64_t>* parents = nullptr);

// The name of a recycle folder, a SID folder, an index file or a payload
// that a $FILE_NAME value in the record's bytes holds, found without the
// headers that lead to it (they may be the damage); false when none does.
// `folder` is set for a folder's name, `own_name` when it stands in an
// attribute of the $FILE_NAME type (a folder's index holds other names).
// Values whose parent is `own_number` are a folder's index keys, its
// children's names, and are passed over. A name in an attribute of its own
// comes first, then a long name before a short alias; with `long_first` a
// long name comes first wherever it stands (the attribute that held it may
// be the damage).
bool probe_recycle_name(const uint8_t* record, size_t size, std::string& name, bool& folder, bool& own_name,
                        uint64_t own_number = ~0ull, bool long_first = false);
// The same, where a name of any text qualifies when the folder its value
// names is one of `parents` (with none given, as probe_recycle_name).
bool probe_name(const uint8_t* record, size_t size, std::string& name, bool& folder, bool& own_name,
                uint64_t own_number, bool long_first, const std::set<uint64_t>* parents);
