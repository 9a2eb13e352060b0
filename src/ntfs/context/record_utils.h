#pragma once
// Small operations over FILE records, attribute headers and collected
// attribute items: finding an attribute by type, attribute sizes, the "File
// Record" pseudo-attribute that stands for a record's own header, two
// type-dependent counts, hex and cluster-run text of an item, and two dumps
// of a whole INDX block (labelled entries or table rows).
//
// Walks never leave the bytes they are given: an attribute whose length is 0
// or reaches past the record ends the walk, and an index entry shorter than
// 16 bytes or reaching past its block ends the block's walk.
#include <cstdint>
#include <ostream>

#include "ntfs/records/attribute_stats.h"

// Walks the attributes of a record of `limit` bytes from its first-attribute
// offset; *attribute receives each visited attribute. True at the first of
// the type; false at the end marker, a length of 0 or past the record.
bool find_attribute_by_type(const uint8_t* record, int32_t type, const uint8_t** attribute, uint32_t limit);
// The same walk from the attribute at *cursor (tested first); limit: the
// bytes from *cursor to the record's end. The cursor advances.
bool seek_attribute_by_type(const uint8_t** cursor, int32_t type, uint32_t limit);
// Allocated size of a non-resident attribute, value length of a resident one.
bool get_attribute_size(const uint8_t* attribute, uint32_t available, uint64_t* size);

// The record's own header as a pseudo-attribute (type 0x110); available:
// the bytes at record_header (the FILE header up to its base reference, 40).
bool make_file_record_attribute(_test_attribute_stats& out, uint64_t record, const uint8_t* record_header,
                                uint32_t available);
uint32_t get_attribute_stats_record_size(const _test_attribute_stats& attribute);
uint32_t count_base_for_flag(bool flag);
uint32_t count_for_attribute_type(const _test_attribute_stats& attribute, bool flag);

// The item's window bytes, each as two hex digits and a blank.
void write_attribute_data_hex(const _test_attribute_stats& attribute, std::ostream& out);
// "cluster runs:" and one "  first : last" line per run, each led by prefix.
void write_cluster_runs(const _test_attribute_stats& attribute, std::ostream& out, const char* prefix);

// One index block of `length` bytes (at least 4096, starting "INDX"), fixed
// up in place when sector_size is not 0 (at 512-byte strides whatever the
// sector size, as volumes protect them). The labelled form writes the
// block header and each entry; the table form one row per entry, the column
// header before the first when header is set.
bool dump_indx_block(const char* index_name, uint8_t* block, int32_t length, uint32_t sector_size,
                     std::ostream& out, uint32_t base_offset);
bool dump_indx_block_table(const char* index_name, uint8_t* block, int32_t length, uint32_t sector_size,
                           std::ostream& out, bool header);
