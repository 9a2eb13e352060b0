#include "ntfs/collection/mft_walks.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "frame/console/status_line.h"
#include "frame/options/cmd_params.h"
#include "ntfs/collection/extension_join.h"
#include "ntfs/collection/file_record_parse.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/path_marks.h"
#include "platform/heap_pages.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"

namespace {

constexpr uint64_t root_directory = 5;

// Size of the first read of a source: a cluster when it is at least 1024
// bytes, else 4096.
uint32_t first_block_size(uint32_t cluster_bytes) { return cluster_bytes >= 1024 ? cluster_bytes : 4096; }

// Record size taken from the first record's update-sequence count; 0 when
// the first block holds no FILE record or the count names no sectors.
uint32_t record_size_from_first(const uint8_t* block, uint32_t length) {
    if (!file_header_ok(block, length)) return 0;
    const uint32_t count = record_usa_count(block);
    if (count < 2) return 0;
    return (count - 1) * 512;
}

// A slot that the walks take: "FILE" with a sound header, and either every
// record is wanted or the record is a directory.
bool slot_accepted(const uint8_t* slot, uint32_t record_size, bool all_records, bool compare_first) {
    if (!file_header_ok(slot, record_size)) return false;
    if (compare_first && le::u16(slot + 20) > record_size) return false;
    return all_records || (le::u16(slot + 22) & 0x0002);
}

void stamp_entry(_inode_attributes& e, const _inode_collection& c, uint32_t extra_flags) {
    e.parse_flags = c.m_parse_flags | extra_flags;
    if (!c.m_tag.empty()) e.tag = c.m_tag;
    if (!c.m_stream_name.empty()) e.stream_name = c.m_stream_name;
}

bool progress_on(const cmd_params* options) { return options && options->progress; }

// Bytes of the walked stream, from its start, that a walk may ask for:
// past them a forged or cut $MFT asks only for reads that fail, one chunk
// at a time. Mapped, as many as the clusters its runs place on the device
// hold, each run counted with its part there only: no run length, however
// forged, takes the walk past what the device holds.
uint64_t readable_end(const RAW_DISK_IO& device, uint64_t size, uint64_t offset, bool mapped) {
    const uint64_t device_end = device.disk_size();
    if (!mapped) return device_end > offset ? std::min(size, device_end - offset) : 0;
    const run_mapping& m = device.mapping;
    const uint64_t cluster = m.cluster_size;
    if (cluster == 0 || device_end <= m.base_offset) return 0;
    const uint64_t held = (device_end - m.base_offset + cluster - 1) / cluster;
    uint64_t end = 0;
    if (__builtin_mul_overflow(lcn_runs_clusters_on_source(m.runs, held), cluster, &end)) end = ~0ull;
    return std::min(size, end);
}

}  // namespace

std::string missing_directory_text(uint64_t record) {
    char text[40];
    std::snprintf(text, sizeof text, "[unk_inode_0x%08" PRIx64 "]", record);
    return text;
}

void _inode_collection::index_entry(uint64_t index) { file_entry(index, true); }

// Once per kept record: the maps' insertions are taken in rather than called.
__attribute__((flatten)) void _inode_collection::file_entry(uint64_t index, bool by_reference) {
    const _inode_attributes& e = m_entries[index];
    // Walks file their records in the order of their numbers: hinted at the
    // end, each lands there without a search (any other falls back to one,
    // with the same result).
    if (by_reference) m_ref_map.emplace_hint(m_ref_map.end(), mft_inode_t(e.sequence, e.inode), index);
    m_inode_map.emplace_hint(m_inode_map.end(), e.inode, index);
    if (e.is_dir) {
        const size_t before = m_dir_map.size();
        const auto slot = m_dir_map.emplace_hint(m_dir_map.end(), e.inode, index);
        if (m_dir_map.size() == before && e.in_use) slot->second = index;
    }
}

bool _inode_collection::open_mft_file(const std::string& path, bool probe_only, inode_record_callback callback,
                                      void* context) {
    walk_problem.clear();
    if (path.empty()) {
        walk_problem = "no path given";
        return false;
    }
    release_source();
    auto device = std::make_unique<RAW_DISK_IO>(path);
    if (!device->opened) {
        walk_problem = open_problem_text(*device);
        return false;
    }
    const uint64_t size = device->disk_size();
    const uint32_t first = first_block_size(m_cluster_bytes);
    std::vector<uint8_t> block(first, 0);
    uint32_t got = first;
    uint32_t record_size = 0;
    if (size < first) {
        walk_problem = "smaller than its first block of " + std::to_string(first) + " bytes";
    } else if (!device->read(block.data(), got, 0, false) || got < first) {
        walk_problem = "first block cannot be read";
    } else if ((record_size = record_size_from_first(block.data(), got)) == 0) {
        walk_problem = "first record is no FILE record";
    }
    if (!walk_problem.empty()) return false;
    m_source = device.release();
    m_owns_source = 1;
    m_mft_size = size;
    m_mft_offset = 0;
    m_record_size = static_cast<uint16_t>(record_size);
    if (probe_only) return true;
    if (!load_mft(callback, context)) {
        walk_problem = "no directory record found";
        release_source();
        return false;
    }
    return true;
}

bool _inode_collection::open_mft_on_volume(RAW_DISK_IO* device, bool probe_only, inode_record_callback callback,
                                           void* context, uint64_t mft_size, uint64_t mft_offset) {
    walk_problem.clear();
    const uint32_t first = first_block_size(m_cluster_bytes);
    if (!device || !device->opened) {
        walk_problem = "volume device not open";
        return false;
    }
    if (mft_size < first) {
        walk_problem = "$MFT smaller than its first block";
        return false;
    }
    if (m_source != device) release_source();
    m_source = device;
    m_owns_source = 0;
    m_mft_size = mft_size;
    m_mft_offset = mft_offset;
    std::vector<uint8_t> block(first, 0);
    uint32_t got = first;
    const bool mapped = device->mapping.active != 0;
    uint32_t record_size = 0;
    if (!device->read(block.data(), got, mft_offset, mapped) || got < std::min<uint32_t>(first, 1024)) {
        walk_problem = "first $MFT block cannot be read";
        return false;
    }
    if ((record_size = record_size_from_first(block.data(), got)) == 0) {
        walk_problem = "first $MFT record is no FILE record";
        return false;
    }
    m_record_size = static_cast<uint16_t>(record_size);
    if (probe_only) return true;
    if (!load_mft(callback, context)) {
        walk_problem = "no directory record found in $MFT";
        return false;
    }
    return true;
}

bool _inode_collection::load_mft(inode_record_callback callback, void* context) {
    if (!m_source || !m_source->opened || m_record_size < 512) return false;
    m_dir_map.clear();
    const uint32_t rs = m_record_size;
    const bool mapped = m_source->mapping.active != 0;
    const uint64_t end = readable_end(*m_source, m_mft_size, m_mft_offset, mapped);
    // Room for the records the device can give at all: a forged $MFT size
    // on a small volume asks for no more than that.
    try {
        m_entries.reserve(m_entries.size() + std::min<uint64_t>(end / rs, walk_reserve_limit));
    } catch (const std::bad_alloc&) {
        // Only the room made ahead is missing: the walk grows as it goes.
    }
    platform::advise_large_block(m_entries.data(), m_entries.capacity() * sizeof(_inode_attributes));
    const uint64_t chunk = uint64_t(records_per_chunk) * rs;
    std::vector<uint8_t> buffer(chunk);
    // Chunks are read a block of them at a time, in one system call; a
    // block that does not read whole is read again chunk by chunk, so that
    // what is lost is told chunk by chunk as ever.
    const uint64_t block_bytes = std::max<uint64_t>(chunk, walk_read_bytes / chunk * chunk);
    std::vector<uint8_t> block;
    try {
        if (block_bytes > chunk) block.resize(std::min<uint64_t>(block_bytes, end));
    } catch (const std::bad_alloc&) {
        // Without room for a block the chunks are read one by one.
    }
    uint64_t block_at = 0, block_got = 0, singly_until = 0;
    // Records past the end, and those of chunks the device does not give,
    // are rows missing from the report: counted, and said once at the end.
    const uint64_t unread_before = m_unread_records;
    // Unmapped (an extracted $MFT), a list kept in clusters cannot be read:
    // the records it names are joined by their base reference instead.
    extension_join join;
    // Offers the entry last added, parsed from `slot`, and files it when kept.
    auto offer = [&](uint8_t* slot, uint64_t record, uint64_t offset) {
        const uint64_t n = m_entries.size() - 1;
        _inode_attributes& e = m_entries.back();
        m_offered_record = slot;
        const int32_t answer = callback && context ? callback(context, e, n, record, offset) : 0;
        m_offered_record = nullptr;
        if (answer == -1) {
            m_entries.pop_back();
            return;
        }
        e.record_offset = offset;
        file_entry(n, m_file_by_reference != 0);
    };
    if (end < m_mft_size) m_unread_records += (m_mft_size - end + rs - 1) / rs;
    for (uint64_t at = 0; at < end; at += chunk) {
        if (progress_on(m_options)) show_percent_done(40, at, m_mft_size, 5);
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk, end - at));
        uint32_t got = want;
        if (block.size() > chunk && at >= singly_until && (at < block_at || at - block_at >= block_got)) {
            const uint32_t asked = static_cast<uint32_t>(std::min<uint64_t>(block.size(), end - at));
            uint32_t read = asked;
            block_at = at;
            block_got = m_source->read(block.data(), read, at + m_mft_offset, mapped) && read == asked ? asked : 0;
            if (block_got == 0) singly_until = at + asked;
        }
        uint8_t* chunk_bytes = buffer.data();
        if (at >= block_at && at - block_at < block_got) {
            chunk_bytes = block.data() + (at - block_at);
        } else if (!m_source->read(buffer.data(), got, at + m_mft_offset, mapped)) {
            cmd_params::debug_printf(m_options, "prob reading $MFT chunk at offset 0x%llx",
                                     static_cast<unsigned long long>(at));
            got = 0;
        }
        if (got < want) m_unread_records += (want + rs - 1) / rs - got / rs;
        const uint32_t slots = got / rs;
        uint64_t record = 0;
        bool pending = false;
        uint32_t s = 0;
        try {
            for (; s < slots; ++s) {
                uint8_t* slot = chunk_bytes + uint64_t(s) * rs;
                const uint64_t offset = uint64_t(s) * rs + m_mft_offset + at;
                if (m_torn_out) m_torn_out->note(at / rs + s, slot, rs);
                if (!slot_accepted(slot, rs, m_all_records != 0, true)) {
                    if (m_refused_slot && context && m_all_records) m_refused_slot(context, slot, rs, offset);
                    continue;
                }
                record = le::u32(slot + 44);
                if (!mapped && join.note(slot, rs, offset)) continue;
                const uint64_t n = m_entries.size();
                // The names and lists of the records grow the heap on the way.
                if ((n & 255) == 0) platform::advise_heap_growth();
                m_entries.emplace_back();
                pending = true;
                _inode_attributes& e = m_entries.back();
                stamp_entry(e, *this, 0);
                if (!parse_file_record(e, slot, rs, m_source, m_mft_offset, rs, false)) {
                    m_entries.pop_back();
                    pending = false;
                    if (m_refused_slot && context) m_refused_slot(context, slot, rs, offset);
                    continue;
                }
                offer(slot, record, offset);
                pending = false;
            }
        } catch (const std::bad_alloc&) {
            // Memory that ran out stays out: the walk ends here, and what it
            // did not take is said and counted, never passed over in silence.
            m_offered_record = nullptr;
            if (pending) m_entries.pop_back();
            const uint64_t left = slots - s + (end - std::min(end, at + got)) / rs;
            m_unread_records += left;
            print_error("prob reading $MFT: out of memory at record %llu (offset 0x%llx): its %llu record slots "
                        "from there on were not read\n",
                        static_cast<unsigned long long>(record),
                        static_cast<unsigned long long>(m_mft_offset + at + uint64_t(s) * rs),
                        static_cast<unsigned long long>(left));
            break;
        } catch (const std::exception&) {
            m_offered_record = nullptr;
            if (pending) m_entries.pop_back();
            m_unread_records += slots - s;
            std::fprintf(stderr, "exception caught: %llu\n", static_cast<unsigned long long>(record));
        }
    }
    // The records set aside, each with the extension records that name it.
    std::vector<uint8_t> extension_bytes;
    for (const uint64_t offset : join.set_aside()) {
        uint32_t got = rs;
        if (!m_source->read(buffer.data(), got, offset, false) || got != rs) continue;
        const uint64_t record = le::u32(buffer.data() + 44);
        bool pending = false;
        try {
            m_entries.emplace_back();
            pending = true;
            _inode_attributes& e = m_entries.back();
            stamp_entry(e, *this, 0);
            // Its names may all lie in the extension records: judged once
            // they are joined.
            parse_file_record(e, buffer.data(), rs, m_source, m_mft_offset, rs, false);
            join.join(e, offset, *m_source, rs, extension_bytes);
            if (e.inode != record || (e.parents.empty() && e.related_records.get().empty())) {
                m_entries.pop_back();
                pending = false;
                if (m_refused_slot && context) m_refused_slot(context, buffer.data(), rs, offset);
                continue;
            }
            offer(buffer.data(), record, offset);
            pending = false;
        } catch (const std::exception&) {
            m_offered_record = nullptr;
            if (pending) m_entries.pop_back();
            ++m_unread_records;
            std::fprintf(stderr, "exception caught: %llu\n", static_cast<unsigned long long>(record));
        }
    }
    if (progress_on(m_options)) clear_status_line();
    if (m_unread_records > unread_before)
        print_error("prob reading $MFT: %llu of its %llu records could not be read\n",
                    static_cast<unsigned long long>(m_unread_records - unread_before),
                    static_cast<unsigned long long>((m_mft_size + rs - 1) / rs));
    if (m_dir_map.empty()) return false;
    get_inode_path(*this);
    return true;
}

bool get_inode_path(_inode_collection& c) {
    if (c.m_dir_map.empty()) return false;
    struct segment {
        const std::string* text;  // a name or a built path, owned by an entry
        std::string own;          // the missing-directory text
        uint64_t inode;
        uint8_t resolved;
        uint8_t complete;
    };
    std::vector<segment> segments;
    std::string text;
    auto first_parent = [](const _inode_attributes& e) {
        uint64_t p = 0;
        e.first_parent(p);
        return p;
    };
    for (const auto& [number, index] : c.m_dir_map) {
        if (index >= c.m_entries.size()) continue;
        _inode_attributes& d = c.m_entries[index];
        if (number == root_directory) {
            d.full_path = "[root]/";
            d.is_dir = 1;
            d.path_complete = 1;
            d.path_set = 1;
            continue;
        }
        if (d.path_set) continue;
        segments.clear();
        segments.push_back({&d.name, {}, number, 0, 1});
        uint8_t chain = 0;
        if (!d.parents.empty()) {
            uint64_t q = first_parent(d);
            for (size_t depth = 0;; ++depth) {
                if (q == root_directory) {
                    static const std::string root_marker = "[root]";
                    segments.push_back({&root_marker, {}, root_directory, 1, 1});
                    chain = 1;
                    break;
                }
                // A folder met again on this branch (its own parent, or a
                // loop of several), or a branch deeper than any real tree:
                // the names gathered so far are kept under the mark that the
                // path is corrupted, each once.
                bool loop = depth >= k_max_path_depth;
                for (size_t i = 0; i < segments.size() && !loop; ++i) loop = segments[i].inode == q;
                if (loop) {
                    static const std::string corrupted_marker = uni::to_utf8(k_path_corrupted);
                    segments.push_back({&corrupted_marker, {}, q, 1, 0});
                    break;
                }
                auto found = c.m_dir_map.find(q);
                if (found == c.m_dir_map.end() || found->second >= c.m_entries.size()) {
                    segments.push_back({nullptr, missing_directory_text(q), q, 0, 0});
                    break;
                }
                const _inode_attributes& qe = c.m_entries[found->second];
                if (qe.path_set) {
                    segments.push_back({&qe.full_path, {}, q, 1, qe.path_complete});
                    chain = 1;
                    break;
                }
                segments.push_back({&qe.name, {}, q, 0, 1});
                q = first_parent(qe);
            }
        }
        uint8_t running = chain;
        text.clear();
        for (size_t i = segments.size(); i-- > 0;) {
            const segment& s = segments[i];
            if (!s.complete) running = 0;
            const std::string* part = s.text ? s.text : &s.own;
            if (part->empty()) {
                text += missing_directory_text(s.inode);
            } else {
                text += *part;
            }
            if (text.back() != '\\') text += '\\';
            if (i == 0) {
                // The directory itself takes the whole text, also when a loop
                // brought its own record into the chain.
                d.full_path = text;
                d.path_set = 1;
                d.path_complete = running;
            } else if (!s.resolved && s.inode != number) {
                auto found = c.m_dir_map.find(s.inode);
                if (found != c.m_dir_map.end() && found->second < c.m_entries.size()) {
                    _inode_attributes& owner = c.m_entries[found->second];
                    if (!owner.path_set) {
                        owner.full_path = text;
                        owner.path_set = 1;
                        owner.path_complete = running;
                    }
                }
            }
        }
    }
    return true;
}
