#include "lister/mft_survey.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "disk/data_run.h"
#include "disk/file_reference.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/attribute_types.h"
#include "ntfs/format/cursors.h"
#include "ntfs/format/record_views.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"

namespace {

// A $FILE_NAME value's fixed part: the folder reference, times, sizes,
// flags, name length and namespace.
constexpr size_t k_file_name_fixed = 66;

// The slots of the $MFT's data that must carry a record header: within its
// data and initialised sizes (past them a slot was never written), as record
// 0's unnamed $DATA at VCN 0 gives them; 0 when record 0 does not read.
uint64_t header_slots(CNtfs& volume, uint8_t* record, uint32_t size, uint64_t records)
{
    uint32_t length = size;
    if (!volume.read_file_record(0, &record, nullptr, &length, false)) return 0;
    auto attributes = attribute_cursor::of_record(byte_view(record, length));
    attribute_view a;
    while (attributes.next(a)) {
        if (a.type() != uint32_t(ntfs_attr::data) || a.name_length() != 0 || !a.non_resident() || a.start_vcn() != 0)
            continue;
        return std::min(records, std::min(a.data_size(), a.initialized_size()) / size);
    }
    return 0;
}

// Judges the slots as the pass hands them over, in record order.
class surveyor {
public:
    surveyor(mft_survey& out, uint32_t size, uint64_t slots) : out_(out), size_(size), slots_(slots) {}

    // One slot's bytes, the pass's own copy: fixed up in place when needed.
    void judge(uint64_t n, uint8_t* r)
    {
        if (!holds_record_signature(r, size_)) {
            if (n < slots_) out_.headerless.add(n);
            return;
        }
        if (!file_header_ok(r, size_) || !update_sequence_fits(r, size_, fixup_stride)) return;
        if (n < slots_) out_.torn.note(n, r, size_);
        const record_header_view header(byte_view(r, size_));
        if (!header.in_use()) return;
        const uint64_t base = reference_record(header.base_reference());
        const uint64_t holder = base == 0 ? n : base;
        // The bytes before the first sector's tail read the same before and
        // after the fix-up: a record whose names lie there (nearly every
        // one) needs none.
        const size_t mine = named_.size();
        constexpr uint32_t first_tail = uint32_t(fixup_stride) - 2;
        if (size_ > first_tail && names_in(byte_view(r, first_tail), holder)) return;
        named_.resize(mine);
        if (fixup_sectors(r, size_, fixup_stride)) names_in(byte_view(r, size_), holder);
    }

    // Groups the names by folder record: a count per folder, then each child
    // put in its folder's place (the pass met them in record order, so each
    // folder's children stay in it but for extension records' names).
    void finish(uint64_t records)
    {
        uint64_t top = 0;
        for (const auto& [folder, child] : named_)
            if (reference_record(folder) < records) top = std::max(top, reference_record(folder) + 1);
        if (named_.size() >= std::numeric_limits<uint32_t>::max()) return;
        out_.first.assign(size_t(top) + 1, 0);
        for (const auto& [folder, child] : named_)
            if (reference_record(folder) < top) ++out_.first[size_t(reference_record(folder)) + 1];
        for (size_t f = 1; f < out_.first.size(); ++f) out_.first[f] += out_.first[f - 1];
        out_.named.resize(out_.first.back());
        for (const auto& [folder, child] : named_) {
            const uint64_t f = reference_record(folder);
            if (f < top) out_.named[out_.first[size_t(f)]++] = mft_inode_t(reference_sequence(folder), child).value;
        }
        // Each place was moved to its folder's end, the next one's start.
        for (size_t f = out_.first.size() - 1; f > 0; --f) out_.first[f] = out_.first[f - 1];
        out_.first[0] = 0;
        const auto by_record = [](uint64_t x, uint64_t y) { return mft_inode_t(x) < mft_inode_t(y); };
        for (size_t f = 0; f + 1 < out_.first.size(); ++f) {
            uint64_t* const begin = out_.named.data() + out_.first[f];
            uint64_t* const end = out_.named.data() + out_.first[f + 1];
            if (!std::is_sorted(begin, end, by_record)) std::sort(begin, end, by_record);
        }
        named_ = {};
    }

private:
    // The folders the names among the bytes give; true when the walk got past
    // them inside the bytes (to a later type or the end marker).
    bool names_in(byte_view bytes, uint64_t holder)
    {
        const size_t mine = named_.size();
        auto attributes = attribute_cursor::of_record(bytes);
        attribute_view a;
        while (attributes.next(a)) {
            // A record keeps its attributes in type order.
            if (a.type() > uint32_t(ntfs_attr::file_name)) return true;
            const byte_view b = a.bytes();
            if (a.type() != uint32_t(ntfs_attr::file_name) || a.non_resident() ||
                b.size() < attribute_view::resident_header || a.value_length() < k_file_name_fixed ||
                !b.holds(a.value_offset(), a.value_length()))
                continue;
            const uint64_t folder = b.u64_or(a.value_offset());
            // The root names itself; a long name and its short name give the
            // folder twice.
            if (reference_record(folder) == holder ||
                std::any_of(named_.begin() + std::ptrdiff_t(mine), named_.end(),
                            [&](const auto& p) { return p.first == folder; }))
                continue;
            named_.emplace_back(folder, holder);
        }
        return attributes.at_end_marker();
    }

    mft_survey& out_;
    const uint32_t size_;
    const uint64_t slots_;
    // (the folder reference a name gives, the record holding the name)
    std::vector<std::pair<uint64_t, uint64_t>> named_;
};

// Every slot of the $MFT, read a run at a time in large pieces straight from
// the volume (a listing reads the records it lists anyway: this pass must
// cost little beside it). A slot split between runs, or on a source other
// than a volume's clusters, is read as a record.
void survey(CNtfs& volume, mft_survey& out)
{
    const uint32_t size = volume.m_mft_record_size;
    if (size < 0x30) return;
    const uint64_t records = std::min(mft_records_in_size(volume), mft_records_on_source(volume));
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    surveyor judge(out, size, header_slots(volume, buffer.get(), size, records));
    const auto by_record = [&](uint64_t n) {
        int32_t got = int32_t(size);
        if (volume.read_record_raw(n, buffer.get(), nullptr, &got) && uint32_t(got) >= size)
            judge.judge(n, buffer.get());
    };
    const uint64_t cluster = volume.m_cluster_size > 0 ? uint64_t(volume.m_cluster_size) : 0;
    uint64_t next = 0;  // the next slot to judge; runs come in VCN order
    if (!volume.m_in_memory && !volume.m_mft_file && cluster != 0) {
        // Pieces that stay in the second-level cache: the copy out of the
        // page cache costs several times more for pieces larger.
        constexpr uint32_t k_piece = 256u << 10;
        const std::unique_ptr<uint8_t[]> piece(new uint8_t[k_piece]);
        for (const DATA_RUN& run : volume.mft_inode_stats().data_runs) {
            if (next >= records) break;
            const uint64_t first = run.vcn * cluster, end = first + run.length * cluster;
            while (next < records && next * size < first) by_record(next++);
            for (uint64_t at = next * size; run.lcn_offset != 0 && at + size <= end && next < records;) {
                uint32_t got = uint32_t(std::min<uint64_t>(k_piece, (end - at) / size * size));
                if (got == 0 || !volume.read_device(run.lcn * cluster + (at - first), piece.get(), &got)) break;
                got = got / size * size;
                if (got == 0) break;
                for (uint32_t k = 0; k < got && next < records; k += size, ++next) judge.judge(next, piece.get() + k);
                at += got;
            }
            // A slot that straddles this run's end, or lies in a sparse run or
            // one that does not read, is read whole through the runs.
            while (next < records && next * size < end) by_record(next++);
        }
    }
    while (next < records) by_record(next++);
    judge.finish(records);
}

}  // namespace

mft_survey::range mft_survey::children_of(uint64_t folder) const
{
    if (folder + 1 >= first.size()) return {nullptr, nullptr};
    return {named.data() + first[size_t(folder)], named.data() + first[size_t(folder) + 1]};
}

const mft_survey& survey_of(CNtfs& volume)
{
    thread_local const CNtfs* of = nullptr;
    thread_local uint64_t instance = 0;
    thread_local mft_survey made;
    if (of != &volume || instance != volume.instance()) {
        of = &volume;
        instance = volume.instance();
        made = mft_survey();
        survey(volume, made);
    }
    return made;
}
