// LZNT1 chunks and compression units.
#include "ntfs/compression/lznt1.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "frame/io/fileio.h"
#include "util/bytes/le_read.h"
#include "util/streams/file_streams.h"

namespace {

// Decodes LZNT1 data at three levels. The unit entry points check their arguments and hand over to
// decode_unit, which first asks unit_is_raw whether to copy the bytes as they are and otherwise
// walks the chunk headers. Compressed chunks go on to decode_chunk, which relies on
// lznt1_split_copy_token to read each back reference. Stream and file sinks are written only after
// the whole unit has been collected in a vector, so a failed unit leaves them untouched. The file
// tool feeds 64 KiB pieces through the stream form, while the dump follows headers without
// decoding. No state is kept between calls.
enum class chunk_status { ok, error };

// Decodes one chunk into out[0..capacity). `end` receives the decoded length.
// Any read past the input, copy from before the output start or write past
// the capacity is an error.
chunk_status decode_chunk(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t capacity, uint32_t& end) {
    uint32_t p = 0;
    uint32_t i = 0;
    while (i < in_len) {
        const uint8_t flags = in[i++];
        for (int bit = 0; bit < 8 && i < in_len; ++bit) {
            if ((flags & (1u << bit)) == 0) {
                if (p >= capacity) return chunk_status::error;
                out[p++] = in[i++];
                continue;
            }
            if (in_len - i < 2) return chunk_status::error;  // token cut by the chunk end
            const uint16_t token = le::u16(in + i);
            i += 2;
            uint32_t displacement = 0, length = 0;
            // The split depends on p, the output position before the copy, so it must run before p
            // moves. It also refuses a displacement larger than p, which keeps out[p -
            // displacement] inside the buffer.
            if (p == 0 || !lznt1_split_copy_token(token, p, displacement, length)) return chunk_status::error;
            // p never exceeds capacity, so this subtraction cannot wrap, whereas p + length could.
            if (length > capacity - p) return chunk_status::error;
            // Byte by byte: an overlapping copy repeats its pattern.
            for (uint32_t k = 0; k < length; ++k, ++p) out[p] = out[p - displacement];
        }
    }
    end = p;
    return chunk_status::ok;
}

// Where the decision between raw and decoding looks: the last 4096 bytes of
// the unit, or the whole unit when it is shorter.
const uint8_t* unit_tail(const uint8_t* in, uint32_t len, uint32_t& tail_len) {
    tail_len = len < lznt1_chunk_size ? len : lznt1_chunk_size;
    return in + (len - tail_len);
}

// A word that would run past the tail counts as zero, so a short unit is not judged raw for bytes
// it does not have.
bool word_is_zero(const uint8_t* tail, uint32_t tail_len, uint32_t at) {
    return at + 8 > tail_len || le::u64(tail + at) == 0;
}

// Consulted after a bad chunk to choose between failure and raw delivery. It compares whole 8-byte
// words, so a tail shorter than eight bytes counts as zero.
bool tail_is_zero(const uint8_t* in, uint32_t len) {
    uint32_t tail_len = 0;
    const uint8_t* tail = unit_tail(in, len, tail_len);
    for (uint32_t at = 0; at + 8 <= tail_len; at += 8)
        if (le::u64(tail + at) != 0) return false;
    return true;
}

// A unit read whole through its runs without a sparse cluster is stored raw:
// NTFS keeps a unit compressed only when that frees at least one cluster.
bool unit_is_raw(const uint8_t* in, uint32_t len, uint64_t flags) {
    if ((flags & lznt1_unit_from_runs) && !(flags & lznt1_unit_sparse)) return true;
    // These two bytes are the header 0x3FFF, a stored chunk of 4096 bytes. It marks the unit as
    // chunked, so the tail probe must not overrule it.
    if (len >= 2 && in[0] == 0xFF && in[1] == 0x3F) return false;
    if (flags & lznt1_unit_probe_tail) {
        if (len == lznt1_chunk_size) return true;
        uint32_t tail_len = 0;
        const uint8_t* tail = unit_tail(in, len, tail_len);
        // Four sample words stand for the tail: compressed data is expected to leave the end of
        // its unit zero, so one nonzero sample means raw.
        for (uint32_t at : {0u, 8u, 0x200u, 0x400u})
            if (!word_is_zero(tail, tail_len, at)) return true;
    }
    return false;
}

void append(std::vector<uint8_t>& out, const uint8_t* p, uint64_t n) { out.insert(out.end(), p, p + n); }

// The one unit decoder: appends at most `limit` bytes to out.
bool decode_unit(const uint8_t* in, uint32_t len, uint64_t limit, uint64_t flags, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    if (unit_is_raw(in, len, flags)) {
        append(out, in, len < limit ? len : limit);
        return true;
    }
    // Needs no clearing: decode_chunk reads back only bytes it has written, and the memset fills
    // the rest before the append.
    uint8_t chunk[lznt1_chunk_size];
    uint64_t left = limit;
    uint32_t i = 0;
    bool bad = false;
    while (i < len && left > 0) {
        // A header needs two bytes. This check also keeps len - i - 2 below from wrapping.
        if (len - i < 2) {
            bad = true;
            break;
        }
        const uint16_t h = le::u16(in + i);
        // The low 12 bits hold the data size less one. Header 0xB003 gives 4 data bytes, so i
        // advances by 6 with the header.
        const uint32_t size = (h & 0xFFFu) + 1;
        if (h & 0x8000) {
            uint32_t end = 0;
            // A chunk holding just a flag byte decodes to nothing. It is refused through end == 0,
            // since it would otherwise become 4096 zeros.
            if (size > len - i - 2 ||
                decode_chunk(in + i + 2, size, chunk, lznt1_chunk_size, end) != chunk_status::ok || end == 0) {
                bad = true;
                break;
            }
            // A chunk that decodes short stands for 4096 bytes ending in zeros.
            std::memset(chunk + end, 0, lznt1_chunk_size - end);
            // The limit can cut the last chunk, and left reaching 0 then ends the loop with the
            // remaining input unread.
            const uint64_t n = left < lznt1_chunk_size ? left : lznt1_chunk_size;
            append(out, chunk, n);
            left -= n;
            i += size + 2;
        } else if ((h & 0xFFFu) == 0xFFFu) {
            if (len - i - 2 < lznt1_chunk_size) {
                bad = true;
                break;
            }
            const uint64_t n = left < lznt1_chunk_size ? left : lznt1_chunk_size;
            append(out, in + i + 2, n);
            left -= n;
            i += lznt1_chunk_size + 2;
        } else if ((h & 0xFFFu) == 0) {
            // A zero size field carries no data: reading resumes at the next 4096-byte boundary of
            // the input and no output is added. From i = 5000 it goes to 8192, and from 4096 also
            // to 8192.
            i = (i / lznt1_chunk_size + 1) * lznt1_chunk_size;
        } else {
            bad = true;
            break;
        }
    }
    if (!bad) return true;
    // Drops this unit's partial output but keeps what the caller already had in the vector.
    out.resize(start);
    if (tail_is_zero(in, len)) return false;
    append(out, in, len < limit ? len : limit);
    return true;
}

// With several sink bits set the first in this list wins. Zero means no sink was named, which the
// caller refuses.
uint64_t sink_bit(uint64_t flags) {
    for (uint64_t bit : {lznt1_sink_ostream, lznt1_sink_fileio, lznt1_sink_vector})
        if (flags & bit) return bit;
    return 0;
}

}  // namespace

// Counts shifts until the value is gone: 255 takes 8, 256 takes 9.
void bit_length(uint64_t value, uint32_t& bits) {
    bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
}

// The 16 bits are shared between displacement and length, and the displacement gains a bit as the
// output grows. Up to position 16 it has 4 bits and the length 12. At position 20, 19 >> 4 is 1,
// so k is 1: token 0x0801 gives displacement (0x0801 >> 11) + 1 = 2 and length (0x0801 & 0x7FF) +
// 3 = 4.
bool lznt1_split_copy_token(uint16_t token, uint32_t position, uint32_t& displacement, uint32_t& length) {
    uint32_t k = 0;
    if (position > 16) bit_length((position - 1) >> 4, k);
    if (k > 12) {
        // Past 64 KiB of output the format has no displacement bits left.
        displacement = length = 0;
        return false;
    }
    displacement = (uint32_t(token) >> (12 - k)) + 1;
    length = (token & (0xFFFu >> k)) + 3;
    return displacement <= position;
}

// A refused argument leaves *output and *capacity untouched, while a decoding error sets *capacity
// to 0 and frees a buffer allocated here. A caller's own buffer is never freed. `wanted` is capped
// at 16384 in both modes.
bool lznt1_decompress_chunk(const uint8_t* input, int32_t input_length, uint8_t** output, uint32_t* capacity,
                            int32_t wanted, bool allocate) {
    if (!input || !output || !capacity || wanted < 0 || wanted > int32_t(lznt1_chunk_alloc) || input_length < 0)
        return false;
    if (allocate) {
        if (input_length > int32_t(lznt1_chunk_size)) return false;
        *output = new (std::nothrow) uint8_t[lznt1_chunk_alloc]();
        if (!*output) {
            *capacity = 0;
            return false;
        }
        *capacity = lznt1_chunk_alloc;
    } else if (!*output || *capacity == 0) {
        return false;
    }
    uint32_t end = 0;
    if (decode_chunk(input, uint32_t(input_length), *output, *capacity, end) != chunk_status::ok) {
        if (allocate) {
            delete[] *output;
            *output = nullptr;
        }
        *capacity = 0;
        return false;
    }
    // The reported size follows `wanted`, not the decoded length: 100 decoded bytes with 4096
    // wanted report 4096, the last 3996 of them zero.
    const uint32_t reported = uint32_t(wanted) < *capacity ? uint32_t(wanted) : *capacity;
    if (end < reported) std::memset(*output + end, 0, reported - end);
    *capacity = reported;
    return true;
}

bool lznt1_decompress_unit_to_vector(const uint8_t* input, uint32_t input_length, std::vector<uint8_t>& out,
                                     uint64_t limit, uint64_t flags) {
    if (!input || input_length == 0 || limit == 0) return false;
    return decode_unit(input, input_length, limit, flags, out);
}

// *produced is cleared before the arguments are tested, so it is 0 on every failure up to the
// write. If the write itself fails, it still holds the decoded count while the result is false.
bool lznt1_decompress_unit(void* sink, uint32_t* produced, const uint8_t* input, uint32_t input_length,
                           uint64_t limit, uint64_t flags) {
    if (produced) *produced = 0;
    const uint64_t kind = sink_bit(flags);
    if (!sink || !input || input_length == 0 || limit == 0 || kind == 0) return false;
    std::vector<uint8_t> bytes;
    if (!decode_unit(input, input_length, limit, flags, bytes)) return false;
    bool written = true;
    // A unit with nothing but zero headers decodes to no bytes and still succeeds.
    if (!bytes.empty()) {
        if (kind == lznt1_sink_ostream) {
            auto& os = *static_cast<std::ostream*>(sink);
            os.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            written = bool(os);
        } else if (kind == lznt1_sink_fileio) {
            written = static_cast<uni::fileio*>(sink)->append(bytes.data(), bytes.size());
        } else {
            append(*static_cast<std::vector<uint8_t>*>(sink), bytes.data(), bytes.size());
        }
    }
    if (produced) *produced = uint32_t(bytes.size());
    return written;
}

bool lznt1_decompress_unit_to_stream(const uint8_t* input, uint32_t input_length, std::ostream& out,
                                     uint64_t limit, uint64_t& written, uint64_t flags) {
    written = 0;
    if (!input || input_length == 0 || limit == 0) return false;
    std::vector<uint8_t> bytes;
    if (!decode_unit(input, input_length, limit, flags, bytes)) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    written = bytes.size();
    return bool(out);
}

bool lznt1_decompress_file(const std::string& input_path, const std::string& output_path, uint64_t offset,
                           uint64_t most_bytes) {
    std::vector<uint8_t> data;
    // The input is read and checked before the output is opened, so an unreadable input or an
    // offset past its end does not truncate an existing output file.
    if (!uni::fileio::read_all(data, input_path, ~0ull) || data.size() < offset) return false;
    uint64_t n = data.size() - offset;
    if (most_bytes < n) n = most_bytes;
    uni::ofstream out(output_path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) return false;
    constexpr uint32_t unit = 0x10000;
    std::vector<uint8_t> padded(unit);
    for (uint64_t at = 0; at < n; at += unit) {
        // 100000 bytes make one full unit and one of 34464 bytes, padded with 31072 zeros. The
        // padding also gives the tail probe its zeros, so the short unit is decoded and not taken
        // as raw.
        const uint64_t take = n - at < unit ? n - at : unit;
        std::memcpy(padded.data(), data.data() + offset + at, size_t(take));
        std::memset(padded.data() + take, 0, size_t(unit - take));
        uint64_t written = 0;
        // A failed or empty unit stops the run; units already written stay in the output file.
        if (!lznt1_decompress_unit_to_stream(padded.data(), unit, out, unit, written, lznt1_unit_probe_tail) ||
            written == 0)
            return false;
    }
    out.close();
    return !out.fail();
}

bool dump_lznt1_chunks(const std::string& input_path, const std::string& output_path) {
    std::vector<uint8_t> data;
    uni::fileio in(input_path, false, false);
    if (!in.is_open()) return false;
    const uint64_t size = in.size();
    if (size > 0 && !in.read_at(data, int64_t(size), 0)) return false;
    uni::ofstream out(output_path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) return false;
    bool ok = true;
    uint32_t count = 1;
    uint64_t at = 0;
    char line[160];
    // Reads `at` by reference, so each call must come before the offset is advanced. Header 0xB003
    // prints flag 1, sig 0x03, chunk-3 0x0003 and chunk 0x0006, the last being the full length
    // with the header.
    auto header_line = [&](uint32_t number, uint16_t h, const char* kind) {
        std::snprintf(line, sizeof line,
                      "%02d: offset: 0x%08x, raw: 0x%04x, flag: %d, sig: 0x%02x, chunk-3: 0x%04x, chunk: 0x%04x%s\n",
                      int(number), unsigned(at), unsigned(h), int(h >> 15), unsigned((h >> 12) & 7),
                      unsigned(h & 0xFFF), unsigned((h & 0xFFF) + 3), kind);
        out << line;
    };
    while (at < data.size()) {
        // A header byte alone at the very end reads as a header with a zero high byte.
        const uint16_t h = at + 1 < data.size() ? le::u16(data.data() + at) : data[at];
        if (h & 0x8000) {
            header_line(count++, h, " [compressed]");
            at += (h & 0xFFF) + 3;
            continue;
        }
        if ((h & 0xFFF) == 0) {
            out << "jumping to non zero data - skipping\n";
            header_line(1, h, " [skipping zeros]");
            at = (at / lznt1_chunk_size + 1) * lznt1_chunk_size;
        } else if ((h & 0xFFF) == 0xFFF) {
            header_line(1, h, " [uncompressed]");
            at += lznt1_chunk_size + 2;
        } else {
            out << "unknown data [error condition]\n";
            header_line(1, h, " [error condition]");
            // The listing goes on three bytes further, but the final result stays false.
            at += 3;
            ok = false;
        }
        // A chunk of another kind is printed as number 1, so the compressed chunk after it
        // continues with 2.
        count = 2;
    }
    out.close();
    return ok && !out.fail();
}
