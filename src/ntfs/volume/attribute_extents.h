#pragma once
// One attribute of a file read across the records that hold it. An attribute
// too big for one record, or moved out of a full one, lives in extents that
// the file's $ATTRIBUTE_LIST names: each in the record its entry gives, each
// covering a range of VCNs. Every reader of an attribute takes it from here
// whole: the runs of every extent joined in VCN order, the sizes from the
// extent at VCN 0, and what is lost where an extent is missing, overlaps
// another or is not where the list says.
//
// Every record is read with its bounds checked; a reader kept from file to
// file reuses its buffers, so a scan allocates nothing per record once they
// have grown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "ntfs/format/record_views.h"
#include "util/bytes/byte_view.h"

class CNtfs;
struct attribute_stop_rule;

// What reading an attribute across its records lost.
struct attribute_extent_damage {
    // VCN ranges below the attribute's allocated size that no extent covers
    // (an extent missing, or one whose runs end short of its last VCN), and
    // their clusters: what reads of the attribute find no bytes for.
    uint32_t gaps = 0;
    uint64_t gap_clusters = 0;
    // Extents that start inside the range of the one before them: their runs
    // are not joined, as two extents cannot hold one VCN.
    uint32_t overlapping = 0;
    // List entries of the attribute that follow one of a higher VCN.
    uint32_t out_of_order = 0;
    // Entries whose record does not hold the attribute they name (type, id,
    // name and start VCN).
    uint32_t not_held = 0;
    // Entries naming a record that does not read, or that is no extension of
    // this file (its base reference names another record or sequence, or the
    // entry's sequence number is not the record's).
    uint32_t foreign = 0;
    // The attribute list itself does not read whole: the attribute is taken
    // from the base record alone.
    bool list_unread = false;
    // Extents were found but none at VCN 0: the sizes are unknown.
    bool no_first_extent = false;

    bool any() const
    {
        return gaps || overlapping || out_of_order || not_held || foreign || list_unread || no_first_extent;
    }
    // Whether a reader of the attribute's data has bytes for all of it.
    bool data_whole() const { return gaps == 0 && !no_first_extent; }
};

// What the extents of a stream (stream_label's name) of `record` cost a
// reader of its data: "stream $DATA of record 70: 8 of its clusters lie in
// no extent its attribute list leads to: its data is not read"; for an
// extent left out that overlaps another, "...: 1 extent overlaps the one
// before it and is left out: the rest is read". Empty when gaps, overlaps
// and the first extent say nothing.
std::string extent_damage_text(const std::string& stream, uint64_t record, const attribute_extent_damage& damage);

// One extent joined, in VCN order.
struct attribute_extent {
    uint64_t record = 0;
    uint64_t first_vcn = 0;
    uint64_t last_vcn = 0;
};

struct joined_attribute {
    bool found = false;
    // The file has an attribute list (whether or not it read).
    bool listed = false;
    bool non_resident = false;
    uint16_t id = 0;     // of the first extent
    uint16_t flags = 0;  // of the first extent
    uint16_t compression_unit = 0;
    // A resident attribute's value, copied: it may come from an extension
    // record that the reader's next read replaces.
    std::vector<uint8_t> value;
    // A non-resident attribute's runs, every extent's joined in VCN order.
    std::vector<LCN_RUN_EX> runs;
    uint64_t allocated_size = 0, data_size = 0, initialized_size = 0, compressed_size = 0;
    std::vector<attribute_extent> extents;
    attribute_extent_damage damage;

    // Empties it, keeping the buffers' room.
    void clear();
    // The runs from VCN 0 that follow one another without a gap: readers
    // that place blocks by their order among the clusters stop there.
    size_t runs_without_gap() const;
};

class attribute_reader {
public:
    // The attribute of `type` named `name` (UTF-16LE units; empty for
    // unnamed) of the file whose base record, fixed up, is `record`
    // (record_size bytes, record_number its number). False when no extent
    // of it was found; out.damage says what was lost either way.
    bool read(CNtfs& volume, uint64_t record_number, const uint8_t* record, uint32_t record_size, uint32_t type,
              byte_view name, joined_attribute& out);

    // Each record the base record's attribute list leads to, once, that is
    // an extension of this file (its framing checked as read() checks it)
    // and holds an attribute an entry naming it names: what a file keeps
    // outside its base record, as its readers take it. The holder's bytes
    // are valid during the call only.
    using extension_fn = std::function<void(byte_view holder)>;
    void each_extension(CNtfs& volume, uint64_t record_number, const uint8_t* record, uint32_t record_size,
                        const extension_fn& take_one);

    // The attribute list bytes of the last read that found a list (empty
    // when it did not read), valid until the next read.
    byte_view list() const { return byte_view(m_list.data(), m_list_size); }

    // What the reader has read from the volume so far: attribute lists
    // and records named by one. Each list is read once per base record,
    // and each record it names once, however many attributes are asked
    // for and whatever order its entries come in.
    struct read_counts {
        uint64_t lists = 0;
        uint64_t records = 0;
    };
    read_counts reads() const { return m_reads; }

private:
    struct piece {
        uint64_t record = 0;
        uint64_t first_vcn = 0, last_vcn = 0, runs_end_vcn = 0;
        uint64_t allocated = 0, data = 0, initialized = 0, compressed = 0;
        uint16_t id = 0, flags = 0, compression_unit = 0;
        size_t runs_from = 0, runs_to = 0;  // in m_piece_runs
    };
    // An extent found in `holder`: resident, its value taken; non-resident,
    // a piece with its runs.
    void take(const attribute_view& a, uint64_t holder, joined_attribute& out);
    void join(const CNtfs& volume, joined_attribute& out);
    // Record `number` of the volume, as read once for the current base
    // record; false when it does not read as a FILE record.
    bool read_other(CNtfs& volume, uint64_t number, byte_view& bytes);
    // The record entry e names (the base record's bytes, or a record read
    // for it); false when it does not read or is no extension of this file
    // (its base reference names another record or sequence, or the entry's
    // sequence number is not the record's).
    bool holder_of(CNtfs& volume, byte_view base_bytes, uint64_t base, const attribute_list_entry_view& e,
                   byte_view& holder);
    // Makes the base record in `base_bytes` the current one: its list and
    // the records it names are kept while the same record of the same
    // volume is asked about. Loads its list when it changed; false when
    // the list does not read (listed: it has one).
    bool begin_record(CNtfs& volume, uint64_t record_number, byte_view base_bytes, const attribute_stop_rule& rule,
                      bool& listed);

    // The current base record.
    const CNtfs* m_volume = nullptr;
    uint64_t m_instance = 0;
    uint64_t m_record_number = ~0ull;
    std::vector<uint8_t> m_record;
    bool m_list_read = false;
    std::vector<uint8_t> m_list;
    size_t m_list_size = 0;
    std::vector<LCN_RUN_EX> m_list_runs;
    // The records its list names, sorted, each read at most once: where its
    // bytes lie in m_named_bytes (`length` 0 when not read yet or not a
    // FILE record).
    struct named_record {
        uint64_t number = 0;
        size_t at = 0;
        uint32_t length = 0;
        bool tried = false;
        bool taken = false;  // by the current each_extension
    };
    std::vector<named_record> m_named;
    std::vector<uint8_t> m_named_bytes;
    read_counts m_reads;
    std::vector<piece> m_pieces;
    std::vector<LCN_RUN_EX> m_piece_runs;
};

// Appends the runs of a non-resident attribute's mapping pairs to `runs`,
// its first run at the attribute's start VCN, without allocating once
// `runs` has room. end_vcn: the VCN past the last run. False when the list
// is cut (an entry past the attribute, or VCNs past 2^64): the runs before
// it are kept.
bool append_attribute_runs(const attribute_view& attribute, std::vector<LCN_RUN_EX>& runs, uint64_t& end_vcn);

// The bytes of an $ATTRIBUTE_LIST attribute: its resident value, or its
// data read through its runs (to its data size, at most 256 KiB, every
// cluster read and none sparse). size out: the list's length; `bytes` is
// grown, never shrunk. False when it does not read whole.
bool load_attribute_list_bytes(CNtfs& volume, const attribute_view& list, std::vector<uint8_t>& bytes, size_t& size,
                               std::vector<LCN_RUN_EX>& runs_scratch);
