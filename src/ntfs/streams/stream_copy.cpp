// Attribute copies and data extraction.
#include "ntfs/streams/stream_copy.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "time/qe_time.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"

namespace {

constexpr uint32_t type_index_allocation = 0xA0;
constexpr uint64_t zeros_piece = 0x10000;
constexpr uint64_t large_piece = 0x100000;

// One copy: where the bytes go and what goes with them.
struct copy_request {
    void* sink = nullptr;
    void* user = nullptr;
    uint64_t sink_flag = stream_sink_ostream;
    bool use_allocated = false;
    bool skip_sparse = false;
    bool follow_slack = false;
    authlib::MD5_CTX* md5 = nullptr;
    cmd_params* options = nullptr;  // byte counter
    bool log = false;               // debug-log lines
    uint32_t piece = 0;             // 0: one compression unit
    uint64_t start = 0;             // first byte of the stream
    bool resident_from_start = true;
    bool progress = false;          // status line per piece
};

struct copy_sizes {
    uint64_t copy = 0;     // D
    uint64_t wanted = 0;   // W
    uint64_t slack = 0;    // S
    uint64_t valid = 0;    // bytes from here on read as zeros
    bool compressed = false;
};

bool is_resident(const _test_attribute_stats& a) { return a.head.key.non_resident == 0; }

copy_sizes sizes_of(const CNtfs& v, const _test_attribute_stats& a, bool use_allocated) {
    copy_sizes s;
    const auto& nr = a.head.nr;
    s.copy = use_allocated ? nr.allocated : (nr.data_size > nr.valid_size ? nr.data_size : nr.valid_size);
    const uint64_t runs_total = lcn_runs_total_bytes(a.runs, uint32_t(v.m_cluster_size), false);
    s.wanted = runs_total < s.copy ? runs_total : s.copy;
    s.slack = nr.allocated > s.copy ? nr.allocated - s.copy : 0;
    s.valid = use_allocated || nr.valid_size >= s.copy ? ~0ull : nr.valid_size;
    // Bit 0 of the attribute flags, whatever else is set: a compressed
    // stream may also be marked sparse.
    s.compressed = (a.head.key.flags & 1) && nr.compression_unit != 0 && nr.compressed != 0 && !use_allocated;
    return s;
}

void count_bytes(const copy_request& r, uint64_t n) {
    if (r.options) r.options->copied_bytes += n;
}

bool put(CNtfs* v, const copy_request& r, const uint8_t* data, uint64_t n, uint64_t offset) {
    if (r.md5) {
        for (uint64_t done = 0; done < n;) {
            const uint32_t k = uint32_t(n - done < 0x40000000 ? n - done : 0x40000000);
            authlib::md5_update(r.md5, data + done, k);
            done += k;
        }
    }
    if (!deliver_to_sink(v, r.sink, r.user, r.sink_flag, data, n, offset)) return false;
    count_bytes(r, n);
    return true;
}

bool put_zeros(CNtfs* v, const copy_request& r, uint64_t n, uint64_t offset) {
    static const std::vector<uint8_t> zeros(zeros_piece, 0);
    for (uint64_t done = 0; done < n;) {
        const uint64_t k = n - done < zeros_piece ? n - done : zeros_piece;
        if (!put(v, r, zeros.data(), k, offset + done)) return false;
        done += k;
    }
    return true;
}

// Update-sequence fix-up of every whole 4096-byte index block of a piece.
void fix_index_blocks(uint8_t* piece, uint64_t n) {
    for (uint64_t at = 0; at + 4096 <= n; at += 4096) fixup_sectors(piece + at, 4096, uint32_t(fixup_stride));
}

// Stream bytes [from, to) through the runs, as stored (no LZNT1), in pieces;
// the part at or past `valid` as zeros. False when a cluster the runs place
// could not be read; the end of the runs ends the copy normally.
enum class run_copy { done, runs_ended, damaged };

run_copy copy_runs(CNtfs* v, const _test_attribute_stats& a, const copy_request& r, uint64_t from, uint64_t to,
                   uint64_t valid, std::vector<uint8_t>& buffer, uint32_t& piece_number, uint64_t shown_size) {
    const uint64_t cs = uint64_t(v->m_cluster_size);
    const uint64_t piece = buffer.size();
    uint64_t at = from;
    while (at < to) {
        uint32_t n = uint32_t(to - at < piece ? to - at : piece);
        uint64_t flags = r.skip_sparse ? uint64_t(read_runs_skip_sparse) : 0;
        if (!read_runs(*v, a.runs, at, buffer.data(), &n, &flags) || n == 0)
            return runs_hold_vcn(a.runs, at / cs) ? run_copy::damaged : run_copy::runs_ended;
        if (flags & read_runs_unread) return run_copy::damaged;
        if (a.head.key.type == type_index_allocation && !r.use_allocated && n >= 4096) fix_index_blocks(buffer.data(), n);
        if (at + n > valid) {
            const uint64_t keep = valid > at ? valid - at : 0;
            std::memset(buffer.data() + keep, 0, size_t(n - keep));
        }
        if (!put(v, r, buffer.data(), n, at)) return run_copy::damaged;
        ++piece_number;
        if (r.progress) show_status("chunk: %4d [%llx : %llx]", int(piece_number), (unsigned long long)at,
                                    (unsigned long long)shown_size);
        at += n;
    }
    return run_copy::done;
}

// The one copy engine behind every member of the family. moved: the copy
// got past its refusals and began to move bytes.
bool copy_core(CNtfs* v, _test_attribute_stats& a, const copy_request& r, bool* moved = nullptr) {
    if (moved) *moved = false;
    if (is_resident(a)) {
        const uint64_t length = a.head.res.v.value_length;
        if (r.log && r.options) r.options->debug_trace("info: data size 0x%llx", (unsigned long long)length);
        // An empty stream is copied as empty: a caller tells it from a failure.
        if (length == 0) return true;
        if (a.resident_value.empty()) return false;
        const uint64_t n = a.resident_value.size();
        return put(v, r, a.resident_value.data(), n, 0);
    }
    if (!v || v->m_cluster_size <= 0) return false;
    const copy_sizes s = sizes_of(*v, a, r.use_allocated);
    if (s.copy == 0 && (!r.follow_slack || s.slack == 0)) {
        if (r.log && r.options) r.options->debug_trace("info: data size 0x%llx", 0ull);
        return r.start == 0;
    }
    if (a.runs.empty()) {
        if (r.log && r.options) r.options->debug_trace("err: no data");
        return false;
    }
    if (r.log && r.options) r.options->debug_trace("info: data size 0x%llx", (unsigned long long)s.copy);
    const uint64_t runs_total = lcn_runs_total_bytes(a.runs, uint32_t(v->m_cluster_size), false);
    if ((s.compressed ? runs_total : s.wanted) == 0 || r.start >= s.wanted) return false;
    if (moved) *moved = true;

    if (s.compressed) {
        // Decoded up to the valid data size, zeros after it.
        const uint64_t decoded_end = s.valid < s.wanted ? s.valid : s.wanted;
        bool ok = true;
        if (decoded_end > r.start) {
            const uint64_t flags = r.sink_flag | (r.md5 ? stream_digest_md5 : 0);
            ok = read_nonresident_stream(v, r.sink, r.user, r.md5, nullptr, a.runs, r.start, decoded_end - r.start,
                                         a.head.nr.allocated, flags);
            if (ok) count_bytes(r, decoded_end - r.start);
        }
        const uint64_t zeros_from = decoded_end > r.start ? decoded_end : r.start;
        if (ok && s.wanted > zeros_from) ok = put_zeros(v, r, s.wanted - zeros_from, zeros_from);
        return ok;
    }

    if (r.skip_sparse) sort_lcn_runs_nonsparse(a.runs);
    // Offsets of a closed-up stream are not those of the valid data size.
    const uint64_t valid = r.skip_sparse ? ~0ull : s.valid;
    // Callbacks and the status line see compression-unit pieces; the other
    // sinks cannot tell, and take larger ones.
    uint64_t piece = 16 * uint64_t(v->m_cluster_size);
    if (r.piece) piece = r.piece;
    else if (r.sink_flag != stream_sink_callback && !r.progress && piece < large_piece) piece = large_piece;
    // With sparse runs left out the stream closes up: its end is the runs' end.
    const uint64_t end = r.skip_sparse ? lcn_runs_total_bytes(a.runs, uint32_t(v->m_cluster_size), false) : s.wanted;
    const uint64_t data_end = end < s.wanted ? end : s.wanted;
    // A piece larger than all there is to copy would be one piece all the
    // same: a small stream (every volume's $SDS, read on each open) is not
    // given a buffer of the large size.
    const uint64_t span = std::max(data_end > r.start ? data_end - r.start : 0, r.follow_slack ? s.slack : 0);
    const uint64_t whole = (span + 4095) / 4096 * 4096;
    if (whole > 0 && piece > whole) piece = whole;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    uint32_t pieces = 0;
    run_copy result = copy_runs(v, a, r, r.start, data_end, valid, buffer, pieces, s.copy);
    if (result == run_copy::done && r.follow_slack && s.slack > 0)
        result = copy_runs(v, a, r, s.copy, s.copy + s.slack, ~0ull, buffer, pieces, s.copy);
    return result != run_copy::damaged;
}

// The MD5 wrapper of the ostream copies.
bool copy_with_md5(CNtfs* v, _test_attribute_stats& a, copy_request& r, bool md5, std::string& md5_text) {
    md5_text.clear();
    authlib::MD5_CTX ctx;
    if (md5) {
        authlib::md5_init(&ctx);
        r.md5 = &ctx;
    }
    bool moved = false;
    const bool ok = copy_core(v, a, r, &moved);
    if (md5 && (ok || moved)) {
        // A copy that failed on the way has the digest of nothing: zeros.
        uint8_t digest[16] = {};
        if (ok) authlib::md5_final(digest, &ctx);
        bytes_to_hex(md5_text, digest, 16, false);
    }
    return ok;
}

bool streams_ready(std::ostream& out, std::ostream& second) {
    out.clear();
    second.clear();
    return out.good() && second.good();
}

// Bytes to copy, or a stream that is empty (a 0-byte file, $Volume's data).
bool has_data(const _test_attribute_stats& a) {
    if (!a.runs.empty() || !a.resident_value.empty()) return true;
    if (is_resident(a)) return a.head.res.v.value_length == 0;
    return a.head.nr.data_size == 0 && a.head.nr.valid_size == 0;
}

}  // namespace

bool copy_attribute_data(CNtfs* volume, _test_attribute_stats& attribute, std::ostream& out, std::ostream& second,
                         bool use_allocated, bool skip_sparse, bool follow_slack, bool md5, std::string& md5_text,
                         cmd_params* options) {
    md5_text.clear();
    if (options) options->copied_bytes = 0;
    const bool ready = streams_ready(out, second);
    if (!has_data(attribute) && !is_resident(attribute)) {
        if (options) options->debug_trace("err: no data");
        return false;
    }
    if (!volume || !ready) return false;
    copy_request r;
    r.sink = &out;
    r.use_allocated = use_allocated;
    r.skip_sparse = skip_sparse;
    r.follow_slack = follow_slack;
    r.options = options;
    r.log = true;
    return copy_with_md5(volume, attribute, r, md5, md5_text);
}

bool copy_attribute_data_md5(CNtfs* volume, _test_attribute_stats& attribute, std::ostream& out,
                             std::ostream& second, bool use_allocated, bool skip_sparse, bool md5,
                             std::string& md5_text, cmd_params* options) {
    return copy_attribute_data(volume, attribute, out, second, use_allocated, skip_sparse, false, md5, md5_text,
                               options);
}

bool copy_attribute_to_stream(CNtfs* volume, _test_attribute_stats& attribute, std::ostream& out,
                              std::ostream& second, bool use_allocated, bool skip_sparse, cmd_params* options) {
    std::string digest;
    return copy_attribute_data(volume, attribute, out, second, use_allocated, skip_sparse, false, false, digest,
                               options);
}

bool copy_attribute_with_progress(std::ostream& out, CNtfs* volume, _test_attribute_stats& attribute,
                                  bool use_allocated, bool skip_sparse, bool show_progress, cmd_params* options) {
    if (options) options->copied_bytes = 0;
    if (!volume || !has_data(attribute)) return false;
    copy_request r;
    r.sink = &out;
    r.use_allocated = use_allocated;
    r.skip_sparse = skip_sparse;
    r.options = options;
    r.progress = show_progress;
    const bool ok = copy_core(volume, attribute, r);
    if (show_progress) clear_status_line();
    return ok;
}

bool copy_attribute_to_stdout(CNtfs* volume, _test_attribute_stats& attribute, bool use_allocated, bool skip_sparse,
                              cmd_params* options) {
    if (options) options->copied_bytes = 0;
    if (!volume || !has_data(attribute)) return false;
    uni::stdout_stream out(false);
    if (!out.is_open()) return false;
    copy_request r;
    r.sink = &out;
    r.sink_flag = stream_sink_stdout;
    r.use_allocated = use_allocated;
    r.skip_sparse = skip_sparse;
    r.options = options;
    return copy_core(volume, attribute, r);
}

bool copy_attribute_to_callback(CNtfs* volume, _test_attribute_stats& attribute, std::ostream& out,
                                std::ostream& second, stream_callback callback, void* user, bool use_allocated,
                                bool md5, std::string& md5_text) {
    md5_text.clear();
    const bool ready = streams_ready(out, second);
    if (!volume || !has_data(attribute) || (!callback && !ready)) return false;
    copy_request r;
    if (callback) {
        r.sink = reinterpret_cast<void*>(callback);
        r.sink_flag = stream_sink_callback;
        r.user = user;
    } else {
        r.sink = &out;
    }
    r.use_allocated = use_allocated;
    return copy_with_md5(volume, attribute, r, md5, md5_text);
}

bool stream_attribute_to_callback(CNtfs* volume, _test_attribute_stats& attribute, stream_callback callback,
                                  void* user, bool use_allocated) {
    std::ostringstream out, second;
    std::string digest;
    return copy_attribute_to_callback(volume, attribute, out, second, callback, user, use_allocated, false, digest);
}

bool read_attribute_chunks(stream_callback callback, void* user, CNtfs* volume, _test_attribute_stats& attribute,
                           uint32_t piece_size, uint64_t start) {
    if (!volume || !callback || !user || !has_data(attribute)) return false;
    if (!is_resident(attribute) && piece_size == 0) return false;
    copy_request r;
    r.sink = reinterpret_cast<void*>(callback);
    r.sink_flag = stream_sink_callback;
    r.user = user;
    r.piece = piece_size;
    r.start = is_resident(attribute) ? 0 : start;
    return copy_core(volume, attribute, r);
}
