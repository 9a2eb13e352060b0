#include "lister/mft_survey.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "disk/data_run.h"
#include "ntfs/format/cursors.h"
#include "ntfs/format/record_views.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"

namespace {

constexpr uint32_t k_type_data = 0x80;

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
        if (a.type() != k_type_data || a.name_length() != 0 || !a.non_resident() || a.start_vcn() != 0) continue;
        return std::min(records, std::min(a.data_size(), a.initialized_size()) / size);
    }
    return 0;
}

// The first bytes of every slot below `slots`, read a run of the $MFT at a
// time in large pieces straight from the volume (a listing reads the
// records it lists anyway: this pass must cost little beside it). A slot
// split between runs, or on a source other than a volume's clusters, is read
// as a record.
void survey(CNtfs& volume, mft_survey& out)
{
    const uint32_t size = volume.m_mft_record_size;
    if (size < 0x30) return;
    const uint64_t records = std::min(mft_records_in_size(volume), mft_records_on_source(volume));
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    const uint64_t slots = header_slots(volume, buffer.get(), size, records);
    const auto by_record = [&](uint64_t n) {
        int32_t got = int32_t(size);
        if (volume.read_record_raw(n, buffer.get(), nullptr, &got) && uint32_t(got) >= size &&
            !holds_record_signature(buffer.get(), size))
            out.headerless.add(n);
    };
    const uint64_t cluster = volume.m_cluster_size > 0 ? uint64_t(volume.m_cluster_size) : 0;
    if (volume.m_in_memory || volume.m_mft_file || cluster == 0) {
        for (uint64_t n = 0; n < slots; ++n) by_record(n);
        return;
    }
    constexpr uint64_t k_piece = 1u << 20;
    std::vector<uint8_t> piece;
    uint64_t next = 0;  // the next slot to judge; runs come in VCN order
    for (const DATA_RUN& run : volume.mft_inode_stats().data_runs) {
        const uint64_t first = run.vcn * cluster, end = first + run.length * cluster;
        if (next >= slots) break;
        while (next < slots && next * size < first) by_record(next++);
        for (uint64_t at = next * size; run.lcn_offset != 0 && at + size <= end && next < slots;) {
            const uint32_t want = uint32_t(std::min(k_piece, (end - at) / size * size));
            if (want == 0 || !volume.read_volume_range(piece, run.lcn * cluster + (at - first), want)) break;
            for (uint32_t k = 0; k + size <= want && next < slots; k += size, ++next)
                if (!holds_record_signature(piece.data() + k, size)) out.headerless.add(next);
            at += want;
        }
        // A slot that straddles this run's end, or lies in a sparse run or
        // one that does not read, is read whole through the runs.
        while (next < slots && next * size < end) by_record(next++);
    }
    while (next < slots) by_record(next++);
}

}  // namespace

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
