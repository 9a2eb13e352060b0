// Non-resident streams unit by unit, into one sink.
#include "ntfs/streams/stream_reader.h"

#include <ostream>

#include "frame/io/fileio.h"
#include "ntfs/compression/lznt1.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/digest/digest.h"

namespace {

constexpr uint64_t sink_bits[] = {stream_sink_callback, stream_sink_stdout, stream_sink_ostream, stream_sink_fileio,
                                  stream_sink_vector};

uint64_t sink_kind(uint64_t flags) {
    for (uint64_t bit : sink_bits)
        if (flags & bit) return bit;
    return 0;
}

// Digests take 32-bit counts.
void feed_digests(authlib::MD5_CTX* md5, authlib::SHA1_CTX* sha1, uint64_t flags, const uint8_t* data,
                  uint64_t count) {
    for (uint64_t done = 0; done < count;) {
        const uint32_t n = uint32_t(count - done < 0x40000000 ? count - done : 0x40000000);
        if (md5 && (flags & stream_digest_md5)) authlib::md5_update(md5, data + done, n);
        if (sha1 && (flags & stream_digest_sha1)) authlib::sha1_update(sha1, data + done, n);
        done += n;
    }
}

}  // namespace

bool runs_hold_vcn(const std::vector<LCN_RUN_EX>& runs, uint64_t vcn) {
    for (const auto& r : runs)
        if (vcn >= r.vcn && vcn - r.vcn < r.count) return true;
    return false;
}

bool deliver_to_sink(CNtfs* volume, void* sink, void* user, uint64_t flags, const uint8_t* data, uint64_t count,
                     uint64_t offset) {
    if (count == 0) return true;
    switch (sink_kind(flags)) {
    case stream_sink_callback: {
        auto fn = reinterpret_cast<stream_callback>(sink);
        for (uint64_t done = 0; done < count;) {
            const uint32_t n = uint32_t(count - done < 0x40000000 ? count - done : 0x40000000);
            fn(volume, user, data + done, n, 0, offset + done);
            done += n;
        }
        return true;
    }
    case stream_sink_stdout: {
        auto* out = static_cast<uni::stdout_stream*>(sink);
        for (uint64_t done = 0; done < count;) {
            const int32_t n = int32_t(count - done < 0x40000000 ? count - done : 0x40000000);
            if (!out->write(data + done, n)) return false;
            done += uint64_t(n);
        }
        return true;
    }
    case stream_sink_ostream: {
        auto& os = *static_cast<std::ostream*>(sink);
        os.write(reinterpret_cast<const char*>(data), std::streamsize(count));
        return bool(os);
    }
    case stream_sink_fileio:
        return static_cast<uni::fileio*>(sink)->append(data, count);
    case stream_sink_vector: {
        auto& v = *static_cast<std::vector<uint8_t>*>(sink);
        v.insert(v.end(), data, data + count);
        return true;
    }
    default:
        return true;  // digests only
    }
}

bool read_nonresident_stream(CNtfs* volume, void* sink, void* user, authlib::MD5_CTX* md5, authlib::SHA1_CTX* sha1,
                             const std::vector<LCN_RUN_EX>& runs, uint64_t offset, uint64_t length,
                             uint64_t allocated, uint64_t flags) {
    constexpr uint64_t known = stream_sink_callback | stream_sink_stdout | stream_sink_ostream | stream_sink_fileio |
                               stream_sink_vector | stream_digest_md5 | stream_digest_sha1;
    if (!sink || !(flags & known) || !volume || volume->m_cluster_size <= 0 || length == 0) return false;
    const uint64_t cs = uint64_t(volume->m_cluster_size);
    const uint64_t unit = 16 * cs;
    // Units are counted from the stream's start, whatever the offset asked:
    // a compressed unit decodes only as a whole.
    uint64_t position = offset - offset % unit;
    uint64_t skip = offset - position;
    uint64_t left = length;
    std::vector<uint8_t> buffer(unit), decoded;
    decoded.reserve(unit);
    bool delivered = false, damaged = false;
    (void)allocated;  // the runs end with the allocation; a unit is read whole
    while (left > 0) {
        uint32_t n = uint32_t(unit);
        uint64_t read_flags = 0;
        if (!read_runs(*volume, runs, position, buffer.data(), &n, &read_flags) || n == 0) {
            // The end of the runs ends the stream; a cluster the runs place
            // that cannot be read does not.
            damaged = runs_hold_vcn(runs, position / cs);
            break;
        }
        if (read_flags & read_runs_unread) {
            damaged = true;
            break;
        }
        const uint64_t wanted = skip + left;
        uint64_t unit_flags = read_flags & (lznt1_unit_sparse | lznt1_unit_from_runs);
        // Runs that end inside a unit too short for the bytes still wanted:
        // the unit can only be compressed, its sparse rest left out of the runs.
        if (n < unit && n < wanted) unit_flags |= lznt1_unit_sparse;
        decoded.clear();
        if (!lznt1_decompress_unit_to_vector(buffer.data(), n, decoded, wanted, unit_flags)) {
            damaged = true;
            break;
        }
        // Holes and short chunk lists stand for zeros up to the unit's end.
        const uint64_t expected = n < wanted ? n : wanted;
        decoded.resize(size_t(expected), 0);
        if (expected > skip) {
            const uint8_t* data = decoded.data() + skip;
            const uint64_t count = expected - skip;
            feed_digests(md5, sha1, flags, data, count);
            if (!deliver_to_sink(volume, sink, user, flags, data, count, position + skip)) {
                damaged = true;
                break;
            }
            left -= count;
            delivered = true;
        }
        skip = 0;
        position += n;
        if (n < unit) {
            // The runs ended inside the unit; a gap after it would misplace
            // the units that follow.
            damaged = left > 0 && runs_hold_vcn(runs, position / cs + (position % cs ? 1 : 0));
            break;
        }
    }
    return delivered && !damaged;
}
