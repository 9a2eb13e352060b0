#include "walker/scan_loops.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <cstdio>
#include <vector>

#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/record_views.h"
#include "ntfs/records/file_names.h"
#include "ntfs/volume/record_names.h"
#include "ntfs/scans/scan_walks.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "ntfs/volume/volume_problems.h"
#include "util/lean/rarely.h"
#include "util/text/uni.h"
#include "walker/entry_analysis.h"
#include "walker/entry_dispatch.h"
#include "walker/entry_extraction.h"
#include "walker/entry_filters.h"
#include "walker/report/entry_rows.h"
#include "walker/walker_paths.h"

namespace {

constexpr uint32_t k_type_data = 0x80;
constexpr uint32_t k_type_bitmap = 0xB0;

// How the record total picks $MFT's $DATA size out of record 0.
enum class data_pick { first, before_bitmap };

// No row of a scan shows a security descriptor's text, and making it is a
// large share of decoding a record: scans skip it. A path-only scan whose
// entries nothing else reads decodes only names and the lists that place
// names in other records. Both switches are given back at the end.
// The scan also keeps the last parent path it built, for the files after it
// in the same folder.
class scan_decoding {
public:
    explicit scan_decoding(mft_entries_ctx& context)
        : context_(context), describe_(context.describe_security), types_(context.decode_types),
          memo_was_(context.path_memo)
    {
        context.describe_security = 0;
    }
    ~scan_decoding()
    {
        context_.describe_security = describe_;
        context_.decode_types = types_;
        context_.path_memo = memo_was_;
    }
    scan_decoding(const scan_decoding&) = delete;
    scan_decoding& operator=(const scan_decoding&) = delete;

    // Called once the parent cache is cleared and the scan's own reads of
    // whole records ($MFT, $Bitmap) are done.
    void records_next()
    {
        context_.path_memo = &memo_;
        names_only_when_enough();
    }

private:
    void names_only_when_enough()
    {
        // Filters, time windows, digests, copies and header bytes read other
        // attributes; the time warning is made but no path-only line shows it.
        const mft_entries_ctx& c = context_;
        const bool enough = c.filepath_only_output && !c.bodyfile && !c.csvl2t && !c.hash_list_output &&
                            !c.copy_files && !c.want_md5 && !c.want_sha1 && !c.want_sha256 && !c.has_any_filter() &&
                            c.filter_start_time == 0 && c.filter_stop_time == 0 && !c.include_header;
        if (enough) context_.decode_types = attribute_type_bit(0x20) | attribute_type_bit(0x30);
    }

    mft_entries_ctx& context_;
    uint8_t describe_;
    uint32_t types_;
    parent_path_memo* memo_was_;
    parent_path_memo memo_;
};

// Records the source holds: beyond them nothing reads, so a forged $MFT size
// (or a huge "-mftrange") must not turn into a walk over billions of misses.
// On a volume, what the runs map or, when its run list is cut short, what
// the $MFT's own headers claim (the records past the cut are missing rows),
// never past its data size: a run list longer than the size needs places no
// records, read or lost.
uint64_t mapped_records(mft_entries_ctx& context)
{
    const uint32_t size = mft_record_size(context);
    if (context.mft_file) return context.mft_file->size() / size;
    if (context.volume) return mft_records_in_size(*context.volume);
    return 0;
}

// $MFT's own $DATA size / record size, 0 when record 0 cannot be read or gives
// no size; never more than the source maps.
uint64_t record_total(mft_entries_ctx& context, data_pick pick, bool prefer_record_count)
{
    MFT_metadata mft;
    if (!read_mft_entry(mft, context, 0, 0)) return 0;
    uint64_t size = 0;
    bool bitmap_seen = false;
    for (const auto& [key, attribute] : mft.attributes) {
        const uint32_t type = attribute.raw.size() >= 4 ? attribute.type() : 0;
        if (type == k_type_bitmap && attribute_stream_size(attribute) != 0) bitmap_seen = true;
        if (type != k_type_data) continue;
        size = attribute_stream_size(attribute);
        if (pick == data_pick::first || bitmap_seen || mft.attributes.size() == 1) break;
    }
    if (size == 0) return 0;
    uint64_t total = size / mft_record_size(context);
    if (prefer_record_count && context.record_count) {
        // A run list cut short maps fewer records than the $MFT's headers
        // claim: the others are missing rows, which the walk must count.
        const uint64_t claimed = context.volume && !context.mft_file ? mft_records_claimed(*context.volume) : 0;
        total = std::max(context.record_count, std::min(total, claimed));
    }
    // An $MFT file caps always (one shorter than a record holds none); a
    // volume that gives no count is not capped. Either caps the runs' count
    // taken above to what the source and the $MFT's size hold.
    const uint64_t mapped = mapped_records(context);
    if (mapped || context.mft_file) total = std::min(total, mapped);
    return total;
}

bool open_for_scan(mft_entries_ctx& context)
{
    return context.open_source() && context.is_source_open();
}

// The start of every record scan: the directories of the last scan
// forgotten, the source open, the record total; 0 ends the scan.
uint64_t begin_scan(mft_entries_ctx& context, data_pick pick, bool prefer_record_count)
{
    context.parent_cache.clear();
    context.root_sequence = -1;
    context.unread_records = 0;
    context.cut_records = 0;
    context.unread_lists.clear();
    context.unmarked_folders.clear();
    context.rootless_folders.clear();
    context.chain_breaks.clear();
    context.faults = record_faults();
    context.duplicate_names.clear();
    context.headerless = headerless_slots();
    context.torn = torn_records();
    context.records_past_in_use = 0;
    context.streams_past_clusters.clear();
    context.spread_stream_losses.clear();
    if (!open_for_scan(context)) return 0;
    return record_total(context, pick, prefer_record_count);
}

void show_progress(const mft_entries_ctx& context, uint64_t record, uint64_t total)
{
    const uint64_t cadence = context.include_header ? 13 : 53;
    if (context.progress && record % cadence == 0)
        show_status("analyzing entry %llu of %llu", (unsigned long long)record, (unsigned long long)total);
}

// The dispatch of the filtered scans.
void dispatch_analyzed(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context)
{
    if (context.csv) output_entry_default(entry, out, context);
    else if (context.bodyfile) output_entry_bodyfile(entry, out, context);
    else if (context.csvl2t) output_entry_l2t(entry, out, context);
    else if (context.hash_list_output) output_entry_hashlist(entry, out, context);
    else output_entry_default(entry, out, context);
}

// A record whose attributes did not all read is counted: lost whole when
// none did, else read in part; a list that did not read is named, and so are
// entries of a list that name a record not holding their attribute.
void count_damage(const MFT_metadata& entry, const uint8_t* record, uint64_t n, mft_entries_ctx& context)
{
    if (entry.attributes_cut == 2) ++context.unread_records;
    else if (entry.attributes_cut == 1) ++context.cut_records;
    if (entry.list_unread) context.unread_lists.push_back(n);
    if (!entry.has_attribute_list || !context.volume || context.mft_file) return;
    // Few records hold a list.
    rarely([&] {
        std::map<uint64_t, uint32_t> not_held;
        list_entries_not_held(context.volume, n, record, not_held);
        for (const auto& [named, entries] : not_held) context.faults.list_entries_not_held[{n, named}] = entries;
    });
}

// The $MFT's $BITMAP, one bit per record in use, for the first `records`
// records; empty when the source is no volume, the bitmap does not read or
// the runs do not lead to the volume's records (said on their own). The
// records past them it calls in use are counted: a $MFT cut short.
void read_records_in_use(mft_entries_ctx& context, uint64_t records, std::vector<uint8_t>& bits)
{
    bits.clear();
    if (!context.volume || context.mft_file || records == 0 || missing_system_records(context)) return;
    context.records_past_in_use = mft_records_in_use_past(*context.volume, records);
    context.records_past_from = records;
    MFT_metadata mft;
    if (!read_mft_entry(mft, context, 0, 0) || mft.record.empty()) return;
    uint64_t size = 0;
    for (const auto& [key, attribute] : mft.attributes)
        if (attribute.raw.size() >= 4 && attribute.type() == k_type_bitmap) {
            size = attribute_stream_size(attribute);
            break;
        }
    size = std::min(size, (records + 7) / 8);
    if (size == 0 || size > INT32_MAX) return;
    bits.assign(size_t(size), 0);
    int32_t got = int32_t(size);
    if (!read_attribute_range(*context.volume, mft.record.data(), k_type_bitmap, 0, got, bits.data(), &got, nullptr,
                              false))
        got = 0;
    bits.resize(size_t(got));
}

// The slots a scan holds to carrying a record header: below the total and
// within the $MFT's data and valid-data sizes (past them a slot was never
// written); none when system records are missing (the runs do not lead to
// the $MFT, which is said instead).
uint64_t header_slots(mft_entries_ctx& context, uint64_t total)
{
    MFT_metadata mft;
    if (missing_system_records(context) || !read_mft_entry(mft, context, 0, 0)) return 0;
    for (const auto& [key, attribute] : mft.attributes) {
        if (attribute.raw.size() < 4 || attribute.type() != k_type_data || !attribute.name.empty()) continue;
        const uint64_t size = attribute.non_resident() ? std::min(attribute.data_size(), attribute.valid_size())
                                                       : attribute_stream_size(attribute);
        return std::min(total, size / mft_record_size(context));
    }
    return 0;
}

// A record below the total that did not read as one is counted: when its
// bytes could not be read, or its FILE header is damaged, it is a record
// lost; a slot without a record header (a zeroed or overwritten record, in
// use or free) is said by its number. Every slot of the $MFT's data carries
// a header, so neither is an unused slot.
void count_missed(uint64_t n, uint64_t total, uint64_t slots, bool unread, mft_entries_ctx& context)
{
    if (n >= total) return;
    if (unread) ++context.unread_records;
    else if (n < slots) context.headerless.add(n);
}

// A FILE record whose header another structure contradicts is noted: its
// in-use flag against its bit in the $MFT's bitmap (both ways), its own
// record-number field against its slot; so is one with a torn sector, as
// the read just made found it.
void check_record_header(uint64_t n, const std::vector<uint8_t>& record, const std::vector<uint8_t>& in_use,
                         mft_entries_ctx& context)
{
    if (context.last_torn_sector >= 0) context.torn.add(n, uint32_t(context.last_torn_sector));
    const record_header_view header(byte_view(record.data(), record.size()));
    if (record.size() < 0x30) return;
    const bool flagged = header.in_use();
    if (header.holds_record_number() && record_number_disagrees(n, header.record_number(), flagged))
        rarely([&] { context.faults.misnumbered.emplace(n, header.record_number()); });
    if (n / 8 >= in_use.size()) return;
    const bool marked = (in_use[n / 8] >> (n % 8)) & 1;
    if (flagged != marked) rarely([&] { context.faults.in_use_disagreements.emplace(n, flagged); });
}

// The long names of the records in use a scan has met, by their parent
// reference and text: two records in use never hold one name in one folder
// (a folder's index keys are its names), so a second is a copy or a forgery.
// Each name costs a hash and one 8-byte entry appended (the hash's 32 bits
// above the record number's); once the scan is done the entries are put in
// buckets by hash and each bucket sorted, so that equal hashes lie side by
// side (never compared pair by pair: a forged $MFT of copies of one record
// puts them all in one bucket), and records whose names share a hash are
// read again to confirm.
class name_ledger {
public:
    explicit name_ledger(uint64_t records) { entries_.reserve(size_t(std::min<uint64_t>(records, 1u << 24))); }

    void add(uint64_t parent, const std::wstring& name, uint64_t record)
    {
        if (record > 0xFFFFFFFFull) return;
        // Two characters a step.
        uint64_t h = parent * 0x9E3779B97F4A7C15ull ^ name.size();
        const wchar_t* p = name.data();
        size_t k = 0;
        static_assert(sizeof(wchar_t) == 4);
        for (; k + 2 <= name.size(); k += 2) {
            uint64_t two = 0;
            std::memcpy(&two, p + k, 8);
            h = (h ^ two) * 0x100000001B3ull;
        }
        if (k < name.size()) h = (h ^ uint64_t(uint32_t(p[k]))) * 0x100000001B3ull;
        h ^= h >> 31;
        pending_[pending_count_++] = (h & 0xFFFFFFFF00000000ull) | record;
        if (pending_count_ == pending_.size()) flush_pending();
    }

    // The names two records in use of the scan both hold, into context.
    void find_twice(mft_entries_ctx& context)
    {
        flush_pending();
        std::vector<uint64_t> candidates;
        for_each_bucket([&candidates](uint64_t* first, uint64_t* last) {
            std::sort(first, last);
            // A run of one hash held by more than one record (entries of one
            // hash differ only in their record): every record of it is a
            // candidate.
            for (uint64_t* run = first; run != last;) {
                uint64_t* end = run + 1;
                while (end != last && (*end >> 32) == (*run >> 32)) ++end;
                if (*(end - 1) != *run)
                    for (const uint64_t* e = run; e != end; ++e) candidates.push_back(*e & 0xFFFFFFFFull);
                run = end;
            }
        });
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        if (candidates.empty()) return;
        // The candidates' names, by folder and text: a name held by two
        // records (each once) is noted.
        std::map<std::pair<uint64_t, std::wstring>, uint64_t> holders;
        for (const uint64_t record : candidates) {
            MFT_metadata entry;
            if (!read_mft_entry(entry, context, record, 0) || !entry.in_use() || entry.is_extension) continue;
            for (const auto& [key, name] : entry.file_names) {
                if (name.is_dos || name.name.empty()) continue;
                const auto [held, first] = holders.try_emplace({name.parent(), name.name}, record);
                if (!first && held->second != record)
                    context.duplicate_names.insert({held->second, record, name.parent(), uni::to_utf8(name.name)});
            }
        }
    }

private:
    // The entries put in buckets by the top 16 bits of their hash, in two
    // passes of a byte, each in place (no second array whose memory the scan
    // would first touch): a bucket holds a few entries, handed on to be
    // sorted.
    template <typename F>
    void for_each_bucket(F each)
    {
        size_t at[257], sub[257];
        uint64_t* const all = entries_.data();
        partition_by_byte(all, entries_.size(), 56, at);
        for (size_t b = 0; b < 256; ++b) {
            if (at[b + 1] - at[b] < 2) continue;
            uint64_t* const first = all + at[b];
            partition_by_byte(first, at[b + 1] - at[b], 48, sub);
            for (size_t k = 0; k < 256; ++k)
                if (sub[k + 1] - sub[k] > 1) each(first + sub[k], first + sub[k + 1]);
        }
    }

    // The n entries at `first` put in 256 buckets by their byte at `shift`
    // by a cycle-leader permutation (256 places written at a time, which the
    // caches hold); bucket b then lies from at[b] to at[b + 1].
    static void partition_by_byte(uint64_t* first, size_t n, unsigned shift, size_t (&at)[257])
    {
        const auto byte = [shift](uint64_t e) { return size_t((e >> shift) & 0xFF); };
        std::fill(at, at + 257, 0);
        for (size_t i = 0; i < n; ++i) ++at[byte(first[i]) + 1];
        for (size_t b = 1; b <= 256; ++b) at[b] += at[b - 1];
        size_t next[256];
        std::copy(at, at + 256, next);
        for (size_t b = 0; b < 256; ++b) {
            while (next[b] < at[b + 1]) {
                uint64_t e = first[next[b]];
                // Carried to its bucket's next free place until one of this
                // bucket's comes back.
                for (size_t to = byte(e); to != b; to = byte(e)) std::swap(e, first[next[to]++]);
                first[next[b]++] = e;
            }
        }
    }

    void flush_pending()
    {
        entries_.insert(entries_.end(), pending_.begin(), pending_.begin() + pending_count_);
        pending_count_ = 0;
    }

    std::vector<uint64_t> entries_;
    // The latest entries, kept beside the scan's other locals (the ledger
    // lives on its stack) and appended a few hundred at a time: a scan that
    // writes a line per record empties the address translation caches with
    // each write, and a page of its own touched for every record would be
    // looked up again each time.
    std::array<uint64_t, 256> pending_;
    size_t pending_count_ = 0;
};

// The long names of a base record in use, into the ledger.
void note_names(const MFT_metadata& entry, uint64_t n, name_ledger* ledger)
{
    if (!ledger || !entry.in_use() || entry.is_extension) return;
    for (const auto& [key, name] : entry.file_names)
        if (!name.is_dos && !name.name.empty()) ledger->add(name.parent(), name.name, n);
}

// Reads record n and, when the analysis accepts it, writes it.
void scan_one(uint64_t n, uint64_t total, uint64_t slots, const std::vector<uint8_t>& in_use,
              std::vector<uint8_t>& bytes, MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context, bool log,
              name_ledger* ledger = nullptr)
{
    bool baad = false, unread = false;
    if (!read_mft_record(bytes, &baad, context, n, &unread) || bytes.empty()) {
        count_missed(n, total, slots, unread, context);
        return;
    }
    if (!baad) check_record_header(n, bytes, in_use, context);
    if (baad && log) context.debug_trace("mft entry %llu has bad filerecord", (unsigned long long)n);
    const bool shown = analyze_mft_entry(entry, bytes.data(), static_cast<int>(bytes.size()), n, context);
    count_damage(entry, bytes.data(), n, context);
    if (!shown) return;
    note_names(entry, n, ledger);
    dispatch_analyzed(entry, out, context);
}

// The end of every loop: the source closed, the status line cleared.
bool finish_scan(mft_entries_ctx& context)
{
    context.close_source();
    clear_status_line_if_enabled(&context);
    return !context.parent_cache.empty();
}

// [first, end) of a range scan as asked (stated) and as walked; stores the
// total into an unset mft_range.
void scan_range(mft_entries_ctx& context, uint64_t total, uint64_t& first, uint64_t& stated, uint64_t& end)
{
    first = context.mft_start;
    if (context.mft_range == 0) {
        context.mft_range = total;
        stated = total;
    } else {
        stated = context.mft_start + std::min(context.mft_range, UINT64_MAX - context.mft_start);
    }
    // Records past the source never read: the walk stops where they begin.
    end = std::min(stated, std::max(total, mapped_records(context)));
    // Records the runs place past the source's end are counted unread without
    // a read each: a forged run length would make that billions of reads.
    if (context.volume && !context.mft_file) {
        const uint64_t held = std::max(first, mft_records_on_source(*context.volume));
        if (held < end) {
            context.unread_records += std::min(end, total) > held ? std::min(end, total) - held : 0;
            end = held;
        }
    }
}

// Decodes record n held in entry.record; true when an attribute was decoded.
bool decode_inline(MFT_metadata& entry, mft_entries_ctx& context, uint64_t n)
{
    const std::vector<uint8_t>& rec = entry.record;
    const uint32_t length = static_cast<uint32_t>(rec.size());
    const uint16_t first = copy_record_header(entry, n, rec.data());
    if (2u * first > length) return false;
    const bool decoded = decode_entry_attributes(entry, rec.data(), length, first, n, context, 1);
    count_damage(entry, rec.data(), n, context);
    return decoded;
}

void dispatch_inline(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context)
{
    if (context.bodyfile) output_entry_bodyfile(entry, out, context);
    else if (context.csvl2t) output_entry_l2t(entry, out, context);
    else if (context.csv_per_path_output || context.filepath_only_output) {
        reset_output_fields(context);
        write_entry_row(entry, out, context, nullptr);
    } else if (context.csv) output_entry_default(entry, out, context);
    else if (context.hash_list_output) output_entry_hashlist(entry, out, context);
    else output_entry_default(entry, out, context);
}

}  // namespace

uint64_t count_mft_records(mft_entries_ctx& context)
{
    if (!open_for_scan(context)) return 0;
    return record_total(context, data_pick::first, false);
}

bool scan_inode_range(std::ostream& out, mft_entries_ctx& context)
{
    scan_decoding decoding(context);
    const uint64_t total = begin_scan(context, data_pick::before_bitmap, true);
    if (total == 0) return false;
    std::vector<uint8_t> in_use, bytes;
    read_records_in_use(context, total, in_use);
    const uint64_t slots = header_slots(context, total);
    decoding.records_next();
    uint64_t first = 0, stated = 0, end = 0;
    scan_range(context, total, first, stated, end);
    context.debug_trace("range of inodes to analyze: %llu -> %llu", (unsigned long long)first,
                        (unsigned long long)stated);

    MFT_metadata entry;
    name_ledger ledger(end - first);
    for (uint64_t n = first; n < end; ++n) {
        context.debug_trace("-------------------------------");
        show_progress(context, n, total);
        scan_one(n, total, slots, in_use, bytes, entry, out, context, true, &ledger);
    }
    ledger.find_twice(context);
    return finish_scan(context);
}

bool scan_entries_inline(std::ostream& out, mft_entries_ctx& context)
{
    scan_decoding decoding(context);
    const uint64_t total = begin_scan(context, data_pick::first, false);
    if (total == 0) return false;
    std::vector<uint8_t> in_use;
    read_records_in_use(context, total, in_use);
    const uint64_t slots = header_slots(context, total);
    decoding.records_next();
    uint64_t first = 0, stated = 0, end = 0;
    scan_range(context, total, first, stated, end);

    MFT_metadata entry;
    name_ledger ledger(end - first);
    for (uint64_t n = first; n < end; ++n) {
        show_progress(context, n, total);
        entry.clear();
        bool unread = false, baad = false;
        if (!read_mft_record(entry.record, &baad, context, n, &unread) || entry.record.size() < sizeof entry.header) {
            count_missed(n, total, slots, unread, context);
            continue;
        }
        if (!baad) check_record_header(n, entry.record, in_use, context);
        entry.source_text = context.source_description;
        if (!decode_inline(entry, context, n)) continue;
        if (entry.is_directory()) remember_directory(entry, context);
        note_stream_sizes(entry, context);
        resolve_parent_paths(entry, context);
        note_names(entry, n, &ledger);
        dispatch_inline(entry, out, context);
    }
    ledger.find_twice(context);
    return finish_scan(context);
}

bool scan_filtered_inodes(std::ostream& out, mft_entries_ctx& context)
{
    scan_decoding decoding(context);
    const uint64_t total = begin_scan(context, data_pick::first, false);
    if (total == 0) return false;
    if (context.mft_range == 0) context.mft_range = total;
    std::vector<uint8_t> in_use, bytes;
    read_records_in_use(context, total, in_use);
    const uint64_t slots = header_slots(context, total);
    decoding.records_next();

    MFT_metadata entry;
    for (const auto& [n, filter] : context.inode_filters) {
        show_progress(context, n, total);
        scan_one(n, total, slots, in_use, bytes, entry, out, context, false);
    }
    return finish_scan(context);
}

namespace {

// The free-cluster scan's state: every record that may lie whole in free
// clusters is read, analyzed and written. A record starts at each free
// cluster (and at each record-sized step inside one larger than a record);
// on clusters smaller than a record it lies in as many free clusters in a
// row, the first of them the one where it starts.
struct unalloc_records {
    mft_entries_ctx* context = nullptr;
    std::ostream* out = nullptr;
    CNtfs* volume = nullptr;
    uint64_t clusters = 0;        // the volume's
    uint64_t cluster_size = 0;
    uint32_t record_size = 0;     // the volume's record size
    uint32_t wanted = 0;          // the reader context's (1024 when unset)
    uint64_t per_cluster = 0;     // records starting in one cluster; 0 when a record spans clusters
    uint64_t spanned = 1;         // clusters one record spans
    uint64_t previous = ~0ull;    // the last free cluster handed
    uint64_t run = 0;             // free clusters in a row up to it
    std::vector<uint8_t> bytes;
    MFT_metadata entry;

    void examine(uint64_t position)
    {
        uint32_t kind = 0;
        if (!volume->read_record_fixup(bytes, &kind, position)) return;
        if (bytes.size() < wanted || (kind != record_kind_file && kind != record_kind_baad)) return;
        uint64_t number = 0;
        if (!get_mft_record_number(number, bytes.data(), static_cast<int>(bytes.size()))) number = ~0ull;
        if (!analyze_mft_entry(entry, bytes.data(), static_cast<int>(bytes.size()), number, *context)) return;
        dispatch_analyzed(entry, *out, *context);
    }

    void free_cluster(uint64_t c)
    {
        if (context->progress && c % 153 == 0)
            show_status("analyzing entry %lld of %lld", (long long)c, (long long)clusters);
        run = previous != ~0ull && c == previous + 1 ? run + 1 : 1;
        previous = c;
        if (per_cluster) {
            for (uint64_t k = 0; k < per_cluster; ++k) examine(c * cluster_size + k * record_size);
        } else if (run >= spanned) {
            examine((c + 1 - spanned) * cluster_size);
        }
    }

    static int32_t on_cluster(scan_callback_data* data)
    {
        static_cast<unalloc_records*>(data->context)->free_cluster(data->index);
        return 0;
    }
};

}  // namespace

bool scan_unallocated_clusters(std::ostream& out, mft_entries_ctx& context)
{
    scan_decoding decoding(context);
    context.parent_cache.clear();
    context.root_sequence = -1;
    if (!open_for_scan(context) || !context.volume) return false;
    CNtfs& volume = *context.volume;
    decoding.records_next();

    unalloc_records scan;
    scan.context = &context;
    scan.out = &out;
    scan.volume = &volume;
    scan.clusters = volume.m_total_clusters > 0 ? uint64_t(volume.m_total_clusters) : 0;
    scan.cluster_size = volume.m_cluster_size > 0 ? uint64_t(volume.m_cluster_size) : 0;
    scan.record_size = volume.get_mft_record_size();
    scan.wanted = mft_record_size(context);
    if (scan.cluster_size == 0 || scan.record_size == 0) {
        context.close_source();
        return false;
    }
    scan.per_cluster = scan.cluster_size / scan.record_size;
    if (scan.per_cluster == 0) scan.spanned = (scan.record_size + scan.cluster_size - 1) / scan.cluster_size;
    // The library's walk reads $Bitmap a piece at a time and never past the
    // volume's clusters, refuses one that covers fewer or calls the system's
    // own clusters free (each said), and hands the free clusters in order.
    const bool walked = for_each_unalloc_cluster(&volume, &unalloc_records::on_cluster, nullptr, &scan,
                                                 unalloc_scan_position, nullptr, 0, std::string());
    context.close_source();
    clear_status_line_if_enabled(&context);
    return walked;
}

uint64_t missing_system_records(mft_entries_ctx& context)
{
    if (!open_for_scan(context)) return 0;
    constexpr uint64_t k_last_system_record = 11;
    std::vector<uint8_t> bytes;
    uint64_t missing = 0;
    for (uint64_t n = 1; n <= k_last_system_record; ++n) {
        bool unread = false;
        if (!read_mft_record(bytes, nullptr, context, n, &unread) && !unread) ++missing;
    }
    return missing;
}

std::string cut_mft_file_text(mft_entries_ctx& context)
{
    if (!open_for_scan(context) || !context.mft_file) return std::string();
    MFT_metadata mft;
    if (!read_mft_entry(mft, context, 0, 0)) return std::string();
    uint64_t claimed = 0;
    for (const auto& [key, attribute] : mft.attributes) {
        if (attribute.raw.size() < 4 || attribute.type() != k_type_data || !attribute.name.empty()) continue;
        claimed = attribute.non_resident() ? attribute.data_size() : attribute_stream_size(attribute);
        break;
    }
    const uint64_t held = context.mft_file->size();
    if (held >= claimed) return std::string();
    return "the file holds " + std::to_string(held) + " bytes of the $MFT's " + std::to_string(claimed) +
           "; read as far as it goes";
}
