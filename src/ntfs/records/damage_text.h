#pragma once
// What a reader of records says of what it could not read, in the same
// words whichever report it serves.
#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A record whose attribute list, or an extension record the list names,
// did not read.
std::string unread_list_text(uint64_t record);
// Records whose attribute walk a damaged attribute header ended early.
std::string cut_records_text(uint64_t records);
// A stream whose data size runs past the clusters its runs hold.
std::string unhashed_stream_text(const std::string& stream, uint64_t record);
// A record an index entry names as a folder whose header does not mark it
// one; indexed: its own folder index reads, and is read as a folder's.
std::string unmarked_folder_text(uint64_t record, bool indexed);
// A record holding a short (8.3) name in a folder none of its long names is
// in: Windows writes a short name only beside its long name.
std::string short_name_apart_text(uint64_t record, uint64_t folder);
// A record marked a folder that holds no $I30 index root.
std::string rootless_folder_text(uint64_t folder);

// A record in use whose folder's record is not in use (a folder is
// deleted after what it holds); the rows show each as its flag says.
std::string live_in_freed_folder_text(uint64_t record, uint64_t folder);
// A record whose in-use flag the $MFT's bitmap contradicts; its rows follow
// the flag, as other readers' do.
std::string in_use_disagreement_text(uint64_t record, bool marked_in_use);
// A record in use that the live entries of its folder's index (read whole)
// do not name: the folder no longer holds it, or its record is an older
// copy put back (a lost write); its rows follow the record.
std::string unindexed_in_use_text(uint64_t record, uint64_t folder);
// A record whose own record-number field names another record (a copy of
// that record put in this slot, or a damaged field); its rows are the slot's.
std::string misnumbered_record_text(uint64_t slot, uint64_t named);
// Whether a FILE record's own-number field (named; the header keeps the low
// 32 bits) contradicts its slot: a record never written may leave it 0
// while not in use.
inline bool record_number_disagrees(uint64_t slot, uint32_t named, bool in_use)
{
    return named != static_cast<uint32_t>(slot) && (named != 0 || in_use);
}
// A record holding an attribute whose type code no NTFS attribute has (a
// byte of it changed): read as no attribute, what it held is missing.
std::string unknown_type_text(uint64_t record, uint32_t type);
// A record other than the $Volume file holding an attribute of a type only
// that file holds ($VOLUME_NAME, $VOLUME_INFORMATION): another attribute's
// type code changed, and what that attribute held is missing.
std::string volume_type_elsewhere_text(uint64_t record, uint32_t type);
// A record holding a named $INDEX_ALLOCATION or $BITMAP (type) but no
// $INDEX_ROOT of that name (UTF-8): the part's name or type code changed.
std::string index_without_root_text(uint64_t record, uint32_t type, const std::string& name);
// A base record in use holding no $FILE_NAME (its type code made another's):
// the file's name and path are missing.
std::string without_file_name_text(uint64_t record);
// The root folder's record in use but not marked a folder: its flags are
// damaged, and the rows show the root as they read it.
std::string root_not_folder_text(uint64_t record);
// Entries of record's attribute list naming `named` for attributes it does
// not hold: the rows hold what the records the list leads to hold (an
// extension the list names no more is left out).
std::string list_entries_not_held_text(uint64_t record, uint64_t named, uint64_t entries);
// A size of a non-resident stream past the bytes its runs hold: the rows
// show it as stored, as other readers' do.
struct stream_size_fault {
    std::string stream;  // stream_label's
    uint64_t record = 0;
    // 0 allocated, 1 data, 2 valid-data past the clusters; below_data: the
    // allocated size less than the data size; part_cluster: it is no whole
    // number of clusters; valid_past_data: the valid-data size past the data
    // size.
    enum : uint8_t { below_data = 3, part_cluster = 4, valid_past_data = 5 };
    uint8_t kind = 0;
    uint64_t size = 0;
    // Bytes of the clusters its runs hold; below_data, valid_past_data: the
    // data size; part_cluster: the cluster size.
    uint64_t held = 0;
    auto operator<=>(const stream_size_fault&) const = default;
};
std::string stream_size_fault_text(const stream_size_fault& fault);
// The data size of a stream the volume fixes ($MFT's, held to the records
// its bitmap calls in use; $Bitmap's, to the volume's clusters) short of
// what the volume needs (`held`).
std::string fixed_size_short_text(const stream_size_fault& fault);
// A base record holding names but no $STANDARD_INFORMATION (its type code
// made another's): the rows that take their times from it are missing.
std::string without_standard_info_text(uint64_t record);
// A stream's name in those texts: its own name, else its attribute type's
// ("$DATA" for the unnamed data stream).
std::string stream_label(uint32_t type, const std::string& name);
// Adds a fault for each of the sizes past `held`, and for an allocated size
// within them that is less than the data size or no whole number of clusters
// of `cluster` bytes.
void judge_stream_sizes(const std::string& stream, uint64_t record, uint64_t allocated, uint64_t data, uint64_t valid,
                        uint64_t held, uint32_t cluster, std::set<stream_size_fault>& faults);
// Two records in use holding one name in one folder (the second met is a
// copy of the first, or the first of it).
struct duplicate_name {
    uint64_t first = 0;
    uint64_t second = 0;
    uint64_t parent = 0;  // the folder's reference
    std::string name;     // UTF-8
    auto operator<=>(const duplicate_name&) const = default;
};
std::string duplicate_name_text(const duplicate_name& d);
// What a path lookup that found nothing met on the way: folders whose index
// could not be read whole ("" when none).
std::string lookup_faults_text(const std::set<uint64_t>& folders);
// Records past the $MFT's last one (records - 1) its bitmap calls in use.
std::string records_past_mft_text(uint64_t past, uint64_t records);

// Slots of the $MFT's data that hold no record header (neither "FILE" nor
// "BAAD" at their start). Every slot of that data carries one on a volume
// Windows or its tools made, in use or free: a slot without one lost what
// it held (sectors zeroed, or filled with a pattern as a copy over bad
// sectors leaves them). Added in record order; the first few are kept by
// number for the line, the rest counted.
class headerless_slots {
public:
    static constexpr size_t listed_at_most = 16;
    void add(uint64_t slot)
    {
        if (listed_.size() < listed_at_most) listed_.push_back(slot);
        ++count_;
    }
    uint64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    const std::vector<uint64_t>& listed() const { return listed_; }
    // "slot 76 of the $MFT's data holds no record header: what it held is
    // missing"; for more, "3 slots of the $MFT's data hold no record header:
    // 76, 82 and 90: what they held is missing", past the bound "40 slots
    // ...: 1, 2, ..., 16 and 24 more: ...". Empty when there are none.
    std::string text() const;

private:
    std::vector<uint64_t> listed_;
    uint64_t count_ = 0;
};
// Whether the `length` bytes of a slot begin with a record header's
// signature, sound or not.
bool holds_record_signature(const uint8_t* slot, size_t length);

// Records of the $MFT with a sector that does not end with the record's
// update sequence number (torn_sector): that sector is not as the record was
// written, in its bytes in use or past them. The record is read as its
// sectors hold it. Added in record order (a record met again right after is
// one); the first few are kept by number, the rest counted.
class torn_records {
public:
    static constexpr size_t listed_at_most = 16;
    void add(uint64_t record, uint32_t sector)
    {
        if (count_ != 0 && last_ == record) return;
        last_ = record;
        if (listed_.size() < listed_at_most) listed_.emplace_back(record, sector);
        ++count_;
    }
    uint64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Notes the record of `length` stored bytes (before its fix-up) when
    // one of its sectors is torn.
    void note(uint64_t record, const uint8_t* bytes, uint32_t length);
    // "record 112 does not end its sector 1 with its update sequence number:
    // that sector is not as the record was written (lost, or written apart
    // from the rest)"; for more, "3 records do not end every sector with
    // their update sequence number: 76 (sector 1), 82 (sector 1) and 90
    // (sector 0): those sectors are not as the records were written (lost,
    // or written apart from the rest)", past the bound "... and 24 more: ...".
    // Empty when there are none.
    std::string text() const;

private:
    std::vector<std::pair<uint64_t, uint32_t>> listed_;
    uint64_t count_ = 0;
    uint64_t last_ = 0;
};

// Where a chain of folder references, followed from a record towards the
// root, broke: the record whose reference was followed (`from`), the folder
// reference it holds, and why the folder does not lead on.
struct chain_break {
    enum kind : uint8_t {
        none,
        unreadable,  // the folder's record cannot be read
        not_folder,  // it is read and is no folder
        no_folder,   // the folder names no folder of its own
        stale,       // its sequence number is not the reference's
        loop,        // its folders lead back to `from`
        self,        // `from` names itself
    };
    uint64_t from = 0;
    uint64_t folder = 0;      // the reference followed, sequence number included
    kind why = none;
    uint16_t held_sequence = 0;  // stale: the folder record's sequence number
    bool folder_free = false;    // stale: the folder record is not in use
    auto operator<=>(const chain_break&) const = default;
};
// "record 71 names record 120 as its folder, which is not a folder"
std::string chain_break_text(const chain_break& b);

// What the records a reader went through said against the other structures
// that describe them, gathered the same way by the walker and the lister so
// that both say the same damage in the same words (lines()).
struct record_faults {
    std::set<std::pair<uint64_t, uint64_t>> live_in_freed_folders;  // (record, folder)
    std::map<uint64_t, uint64_t> misnumbered;                       // record -> the number it gives
    std::map<uint64_t, bool> in_use_disagreements;                  // record -> its in-use flag
    std::map<uint64_t, uint32_t> unknown_types;                     // record -> the first such type
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> list_entries_not_held;  // (record, named) -> entries
    std::set<stream_size_fault> stream_sizes;
    std::set<stream_size_fault> fixed_sizes_short;                   // held: the bytes the volume needs
    std::set<std::pair<uint64_t, uint64_t>> short_names_apart;       // (record, folder)
    std::set<uint64_t> without_standard_info;                        // named base records
    std::map<uint64_t, uint32_t> volume_types_elsewhere;             // record -> the type
    std::map<uint64_t, std::pair<uint32_t, std::string>> indexes_without_root;  // record -> (type, name)
    std::set<uint64_t> without_file_name;                            // base records in use
    bool root_not_folder = false;                                    // the root's record in use, no folder

    void add(const record_faults& other);
    bool empty() const;
    // One line each, in this order: folders not in use, own numbers, in-use
    // flags against the bitmap, unknown types, list entries, sizes, sizes the
    // volume fixes, short names, records without $STANDARD_INFORMATION,
    // the $Volume file's types elsewhere, index parts without their root,
    // records in use without $FILE_NAME.
    std::vector<std::string> lines() const;
};
