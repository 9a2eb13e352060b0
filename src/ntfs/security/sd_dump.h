#pragma once
// Field-by-field dumps of the parts of a self-relative security descriptor:
// header, ACL header, ACE and SID, and a one-line SID text with the names of
// its sub-authorities. Each numeric field is a label, the value in hex padded
// with '0' to its width, and a line break; the stream is left with fill '0',
// right adjustment and hex.
//
// Every dump takes the number of bytes readable at its pointer; fields that
// do not fit are not read and an "(out of range)" line takes their place.
#include <cstdint>
#include <ostream>
#include <string>

std::ostream& dump_sd_header(std::ostream& out, const uint8_t* descriptor, uint32_t length);
std::ostream& dump_acl_header(std::ostream& out, const uint8_t* acl, uint32_t length);
// base: byte offset of the ACE, for the offsets of the hex view.
std::ostream& dump_ace(std::ostream& out, const uint8_t* ace, uint32_t length, uint32_t base = 0);
std::ostream& dump_sid(std::ostream& out, const uint8_t* sid, uint32_t length);
std::ostream& sid_to_text(std::ostream& out, const uint8_t* sid, uint32_t length, bool with_names);

// Names of the set bits joined by " | ".
void sd_control_text(uint16_t control, std::string& out);
void ace_flags_text(uint8_t flags, std::string& out);
