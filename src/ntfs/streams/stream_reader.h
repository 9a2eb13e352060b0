#pragma once
// Reading a non-resident stream of a volume compression unit by compression
// unit (16 clusters), every unit passed through the LZNT1 unit decoder (raw
// units come out unchanged), optionally into MD5 and SHA-1 contexts, and
// handed to one sink chosen by flag bits.
//
// A unit that is all sparse, or whose chunks decode short, stands for zeros
// up to the unit's end (or the stream's): holes never end a stream. A read
// that meets a cluster the device cannot deliver, or a unit that does not
// decode, ends the stream with false, so a damaged stream never looks whole.
#include <cstdint>
#include <vector>

#include "disk/data_run.h"

class CNtfs;
namespace authlib {
struct MD5_CTX;
struct SHA1_CTX;
}  // namespace authlib

// Sink and digest bits of a stream read; the first sink bit set, in the
// order callback, standard output, ostream, fileio, vector, gets the bytes.
constexpr uint64_t stream_sink_callback = 0x8000;   // sink is a stream_callback
constexpr uint64_t stream_sink_stdout = 0x10000;    // sink is a uni::stdout_stream
constexpr uint64_t stream_sink_ostream = 0x1000;    // sink is a std::ostream
constexpr uint64_t stream_sink_fileio = 0x2000;     // sink is a uni::fileio (appended)
constexpr uint64_t stream_sink_vector = 0x4000;     // sink is a std::vector<uint8_t> (appended)
constexpr uint64_t stream_digest_md5 = 0x20000;     // also feed the MD5 context
constexpr uint64_t stream_digest_sha1 = 0x40000;    // also feed the SHA-1 context

// One piece of a stream: its bytes and their offset in the stream. The
// result is not looked at.
using stream_callback = int32_t (*)(CNtfs* volume, void* user, const uint8_t* data, uint32_t count, uint32_t zero,
                                    uint64_t offset);

// Hands count bytes at stream offset `offset` to the sink the flags name
// (nothing with digest bits alone); false when the sink refused them.
bool deliver_to_sink(CNtfs* volume, void* sink, void* user, uint64_t flags, const uint8_t* data, uint64_t count,
                     uint64_t offset);

// Reads `length` decoded bytes from byte `offset` of the stream. The allocated
// size bounds the stream's last unit. True when every byte up to the end of
// the runs was delivered (at least one); false for a null sink, no sink or
// digest bit, nothing delivered, a cluster that could not be read or a unit
// that did not decode.
bool read_nonresident_stream(CNtfs* volume, void* sink, void* user, authlib::MD5_CTX* md5, authlib::SHA1_CTX* sha1,
                             const std::vector<LCN_RUN_EX>& runs, uint64_t offset, uint64_t length,
                             uint64_t allocated, uint64_t flags);

// Whether a run of the list holds the cluster.
bool runs_hold_vcn(const std::vector<LCN_RUN_EX>& runs, uint64_t vcn);
