#pragma once
// Text of self-relative Windows security descriptors: owner and group SIDs
// and one line per distinct (SID, ACE type) of the system and discretionary
// access-control lists, in an indented multi-line form and a one-line form.
//
// Every part is read with the descriptor's length: an owner or group SID, an
// ACL or an ACE that would reach past the bytes given is not read, and the
// text notes "out of range" where it was.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// One access-control entry as text.
struct WIN_ACE_PARSED {
    std::string sid;           // SID text
    std::string ace_type;      // short ACE type name
    std::string access_mask;   // access-mask names; grows as ACEs merge in
    std::string account_name;  // well-known name, "unk" when none

    WIN_ACE_PARSED() = default;
    WIN_ACE_PARSED(const std::string& sid_, const std::string& type_, const std::string& mask_,
                   const std::string& account_)
        : sid(sid_), ace_type(type_), access_mask(mask_), account_name(account_) {}
};

// Key: SID text followed by the ACE type text, in byte order.
using acl_entries = std::map<std::string, WIN_ACE_PARSED>;

// What an ACL walk could not read.
struct acl_damage {
    bool header_out_of_range = false;  // the ACL header is not inside the descriptor
    bool size_out_of_range = false;    // the ACL size reaches past the descriptor
    uint32_t ace_count = 0;            // ACEs the header announces
    uint32_t aces_skipped = 0;         // ACEs not read: past the list, too small, or their SID outside them

    bool any() const { return header_out_of_range || size_out_of_range || aces_skipped != 0; }
};

void ace_type_name(uint8_t type, std::string& out, bool short_form);
void access_mask_text(uint32_t mask, std::string& out);

// Adds the ACEs of the ACL at acl_offset of the descriptor to out, merging
// repeated keys (" | " and the later mask text). Only bytes below
// descriptor_length are read. True when every announced ACE was read.
bool parse_acl(acl_entries& out, const uint8_t* descriptor, uint32_t acl_offset, uint32_t descriptor_length,
                    acl_damage* damage = nullptr);

// Offset of the SID inside an ACE of this type and size (object ACEs carry
// flags and GUIDs before it); false when the ACE is too small to say.
bool ace_sid_offset(const uint8_t* ace, uint32_t ace_size, uint32_t& offset);

// "<type padded to 15> <account padded to 15> <mask>".
std::string ace_line(const WIN_ACE_PARSED& ace);

// "Security Identifiers", owner and group lines, then the SACL and DACL
// blocks; every line begins with indent (none when null).
std::ostream& sd_to_text(std::ostream& out, const uint8_t* descriptor, uint32_t size, const char* indent);

// The same facts on one line.
std::ostream& sd_to_compact_text(std::ostream& out, const uint8_t* descriptor, uint32_t size, bool braces,
                                 bool with_acls);
