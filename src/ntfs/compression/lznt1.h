#pragma once
// LZNT1 decompression of NTFS compression units: one chunk, one unit into a
// sink, and two file tools (decompress a file of 64 KiB units, list the chunk
// headers of a file).
//
// Every chunk header, copy token and chunk end is checked against the input
// and the output room. A chunk that would read or write outside them is a
// chunk error; the unit decoders then take the whole unit as stored (raw),
// unless its last 4096 bytes are all zero, in which case they answer false.
// Bytes decoded from the chunks before a bad one are withdrawn first, so a
// unit is delivered either fully decoded or fully raw.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Unit flags given to the unit decoders.
constexpr uint64_t lznt1_unit_sparse = 0x2;       // the unit holds zero-filled sparse clusters
constexpr uint64_t lznt1_unit_probe_tail = 0x4;   // decide raw or compressed from the last 4096 bytes
constexpr uint64_t lznt1_unit_from_runs = 0x8;    // read through the run list; without 0x2 the unit is raw
constexpr uint64_t lznt1_sink_ostream = 0x1000;   // sink is a std::ostream
constexpr uint64_t lznt1_sink_fileio = 0x2000;    // sink is a uni::fileio (appended)
constexpr uint64_t lznt1_sink_vector = 0x4000;    // sink is a std::vector<uint8_t> (appended)

constexpr uint32_t lznt1_chunk_size = 4096;
constexpr uint32_t lznt1_chunk_alloc = 16384;

// Decodes the data of one compressed chunk (after its header).
// output: the buffer, or with allocate a new zeroed 16384-byte buffer that the
// caller frees with delete[]. capacity in: the buffer's size; out: the size
// reported (wanted, at most the buffer) or 0 on error. The bytes between the
// decoded end and the reported size are zero.
bool lznt1_decompress_chunk(const uint8_t* input, int32_t input_length, uint8_t** output, uint32_t* capacity,
                            int32_t wanted, bool allocate);

// Decodes one compression unit into the sink named by the flags (first of
// 0x1000, 0x2000, 0x4000); at most `limit` bytes are delivered and their
// count goes to *produced.
bool lznt1_decompress_unit(void* sink, uint32_t* produced, const uint8_t* input, uint32_t input_length,
                           uint64_t limit, uint64_t flags);

// The same into a std::ostream, with a 64-bit count.
bool lznt1_decompress_unit_to_stream(const uint8_t* input, uint32_t input_length, std::ostream& out,
                                     uint64_t limit, uint64_t& written, uint64_t flags);

// The same into a byte vector (appended); the form the stream reader uses.
bool lznt1_decompress_unit_to_vector(const uint8_t* input, uint32_t input_length, std::vector<uint8_t>& out,
                                     uint64_t limit, uint64_t flags);

// Decompresses the most_bytes bytes from offset of a file made of 64 KiB
// compression units (the last one zero-padded) into output_path.
bool lznt1_decompress_file(const std::string& input_path, const std::string& output_path, uint64_t offset,
                           uint64_t most_bytes);

// One line per chunk header of a file of chunks.
bool dump_lznt1_chunks(const std::string& input_path, const std::string& output_path);

// Number of significant bits, 0 for 0.
void bit_length(uint64_t value, uint32_t& bits);

// Splits a copy token met at output position `position` of a chunk; true when
// the displacement does not pass the start of the chunk's output.
bool lznt1_split_copy_token(uint16_t token, uint32_t position, uint32_t& displacement, uint32_t& length);
