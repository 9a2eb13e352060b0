#pragma once
// Text writers for a person reading a diagnostic listing: the data runs of
// every non-resident attribute of a FILE record under numbered headings, one
// attribute's header and resident content, and the $STANDARD_INFORMATION
// times of a record. They read bytes the caller has read and change nothing.
//
// Every writer takes the bytes available: a walk stops, and nothing is
// written for an attribute, whose header, name or value would reach past them.
#include <cstdint>
#include <ostream>

class CNtfs;

void dump_attribute_runs(std::ostream& out, const uint8_t* attribute, uint32_t available);
void dump_attribute_runs_at(const uint8_t* record, uint32_t offset, uint32_t record_length, std::ostream& out);
void dump_record_attributes(const uint8_t* record, uint32_t first_offset, uint32_t record_length, std::ostream& out);
// A FILE record (header test of the record readers), fixed up on a copy when asked.
void dump_file_record(const uint8_t* record, int32_t length, std::ostream& out, bool fix_up);
void dump_mft_record_zero(CNtfs* volume, std::ostream& out);
void write_attribute_text(std::ostream& out, const uint8_t* attribute, uint32_t available);
void write_si_time_lines(const uint8_t* record, uint32_t record_length, std::ostream& out);
