#pragma once
// Names of well-known SIDs and relative identifiers, as the security texts
// and dumps show them; "unk" for everything without a name. The texts are
// this system's own and are kept as they have always read.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

// RID -> name, filled on first use.
extern std::map<int, std::string> rid_names;
extern const std::string creator_authority_names[6];
extern const std::string nt_authority_names[34];
// Names of the identifier authorities 0..5.
extern const std::string identifier_authority_names[6];

void init_rid_names();
// False (out unchanged) when the RID has no name.
bool rid_name(int rid, std::string& out);

// "Null Authority" ... "NT Authority" for 0..5, else "unk".
const std::string& identifier_authority_name(uint8_t authority);

// Name of a sub-authority value under the authority rule (the last byte of
// the identifier authority decides the table).
const std::string& authority_rule_name(uint8_t authority, uint32_t value);
// The sub-authority at index 0 by the authority rule, later ones by RID.
std::string sub_authority_name(uint8_t authority, uint32_t index, uint32_t value);

// Writes the name of the SID at sid, of which `length` bytes are readable:
// with one sub-authority by the authority rule, otherwise by the RID in the
// SID's last four bytes. A SID that does not fit in length is "unk".
std::ostream& sid_name(std::ostream& out, const uint8_t* sid, uint32_t length);
std::string sid_name_text(const uint8_t* sid, uint32_t length);
