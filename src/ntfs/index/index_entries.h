#pragma once
// $I30 index nodes turned into program data: full entries (live ones and the
// stale entries still readable in the slack behind the live list) and the
// bare set of child record numbers. Nodes are parsed as they lie in memory;
// nothing here reads a volume except allocation_children and
// collect_indx_block_children.
//
// Every node is walked within the length the caller gives: the first-entry
// offset, each entry's length (at least 16) and key length, and each name are
// checked against it, so a damaged node ends its walk instead of a read past
// the buffer.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/data_run.h"
#include "disk/file_reference.h"
#include "util/bytes/byte_view.h"
#include "util/bytes/le_read.h"

class CNtfs;

// The largest key and entry of a file name index: a name of 255 UTF-16 units
// after the 66 bytes of its $FILE_NAME, the key padded to 8 bytes and a child
// node's VCN behind it. Every walk of $I30 entries holds them to these, so
// that what one reader takes another does not call damage.
inline constexpr uint32_t k_file_name_key_max = 66 + 2 * 255;
inline constexpr uint32_t k_file_name_entry_max = 16 + ((k_file_name_key_max + 7) & ~7u) + 8;

// One decoded index entry of a file-name index, live or rebuilt from slack.
struct _NTFS_INDX_ENTRY_EXX {
    static constexpr uint32_t k_raw_bytes = 84;
    // The 16-byte entry header and the first 68 bytes of the $FILE_NAME key
    // (through the name length, the namespace and the first name unit).
    uint8_t raw[k_raw_bytes];
    std::string name;              // UTF-8
    uint8_t allocated = 0;         // 1 live list, 0 slack
    uint64_t offset = 0;           // caller's base + position from the node header
    uint32_t computed_length = 0;  // 82 + 2 x name length
    uint32_t source_attribute = 0xA0;
    std::string comment;           // classification of a slack entry
    uint8_t is_directory = 0;
    uint8_t bad_time = 0;

    _NTFS_INDX_ENTRY_EXX();

    uint64_t file_reference() const;
    uint16_t entry_length() const;
    uint16_t key_length() const;
    uint16_t index_flags() const;
    uint16_t entry_reserved() const;
    uint64_t parent_reference() const;
    uint64_t creation_time() const;
    uint64_t modification_time() const;
    uint64_t mft_change_time() const;
    uint64_t access_time() const;
    uint64_t allocated_size() const;
    uint64_t real_size() const;
    uint32_t file_attributes() const;
    uint32_t reparse_value() const;
    uint8_t name_length() const { return raw[80]; }
    uint8_t name_namespace() const { return raw[81]; }
    void set_file_reference(uint64_t reference);
};

// Live entries by "<parent record, 10 decimal digits>_<lower-cased name>";
// slack entries by parent record number, in ascending slack offset.
using live_entries = std::map<std::string, _NTFS_INDX_ENTRY_EXX>;
using slack_entries = std::multimap<uint64_t, _NTFS_INDX_ENTRY_EXX>;

// The live map's key of a parent record number and a name; the second form
// writes it into a string the caller reuses.
std::string indx_parent_name_key(uint64_t parent_record, const std::string& name);
void indx_parent_name_key(std::string& key, uint64_t parent_record, const std::string& name);

// Bounds of the slack scan's timestamp window (01/01/1986 and 01/01/2100,
// midnight UTC), as FILETIMEs.
uint64_t indx_slack_time_low();
uint64_t indx_slack_time_high();
// Whether a FILETIME found in slack counts as a time: what qe::time's
// set_filetime without a zone lookup says of it, cheaply for the usual years.
bool indx_slack_time_valid(uint64_t filetime);

// An index entry as a node walk meets it, before anything is made of it:
// views into the node, good only during the call. `available` bytes can be
// read from `bytes` (the fixed 82 at least); `name` holds the name's UTF-16
// units, inside the node.
struct index_entry_met {
    // A live entry of a node in use; an entry listed by a node its index's
    // bitmap marks free; an entry rebuilt from the slack behind a node's
    // live list (its name known to trim to some text).
    enum kind_t : uint8_t { live, freed, slack };
    const uint8_t* bytes = nullptr;
    int64_t available = 0;
    byte_view name;
    uint64_t offset = 0;  // base offset + place in the node
    kind_t kind = live;

    uint64_t file_reference() const { return le::u64(bytes); }
    uint64_t parent_reference() const;
    bool is_directory() const;  // file attributes 0x10 or 0x10000000
    uint8_t name_namespace() const { return bytes[81]; }
};

// What a walk of index nodes hands each entry it takes to: the live ones of
// a node in the order the node lists them, then those of its slack; freed
// ones in the order the node lists them. The parsers below make full
// entries of them; a reader that needs less keeps less.
class index_entry_sink {
public:
    virtual void take(const index_entry_met& entry) = 0;

protected:
    ~index_entry_sink() = default;
};

// The walks behind the parsers below, with their rules and results, each
// entry handed to `sink` in place of a map. in_use false: a node its
// index's bitmap marks free, whose listed entries are slack.
bool walk_index_node(index_entry_sink& sink, uint64_t dir_reference, const uint8_t* node, int32_t node_length,
                     uint64_t base_offset, bool scan_slack, bool in_use);
bool walk_indx_block(index_entry_sink& sink, uint64_t dir_reference, const uint8_t* block, int32_t block_length,
                     uint64_t base_offset, bool scan_slack, bool in_use);
// The sink of the parsers below: full entries, into the caller's maps.
class index_entry_maps final : public index_entry_sink {
public:
    index_entry_maps(live_entries& live, slack_entries& slack);
    void take(const index_entry_met& entry) override;

private:
    live_entries& m_live;
    slack_entries& m_slack;
    live_entries::iterator m_at;
    slack_entries::iterator m_last;
    std::string m_key;
};
// A live entry's name as the entry keeps it (UTF-8; "<name not present>"
// for an empty one).
void index_live_name(byte_view units, std::string& out);
void append_index_live_name(byte_view units, std::string& out);

// One node: node_length bytes from the node header on. False for a null node
// or a first-entry offset beyond the node; true otherwise.
// dir_reference 0 (or a 0 sequence) is completed from the live entries.
bool parse_index_entries(live_entries& live, slack_entries& slack, uint64_t dir_reference,
                         const uint8_t* node, int32_t node_length, uint64_t base_offset, bool scan_slack);
// An $INDEX_ROOT value: the node at 16, node_length bytes from there.
// False unless it indexes $FILE_NAME (0x30) with a non-zero block size.
bool parse_index_root_entries(live_entries& live, slack_entries& slack, uint64_t dir_reference,
                              const uint8_t* root_value, int32_t node_length, uint64_t base_offset, bool scan_slack);
// An INDX block of block_length bytes: the node at 24, base offset + 24.
bool parse_indx_block_entries(live_entries& live, slack_entries& slack, uint64_t dir_reference,
                              const uint8_t* block, int32_t block_length, uint64_t base_offset, bool scan_slack);
// An INDX block its index's $BITMAP marks free (a folder that shrank): the
// entries it still lists are what the folder once held, never live ones.
// They go to the slack multimap (allocated 0) with those behind them, when
// scan_slack is set.
bool parse_free_indx_block_entries(slack_entries& slack, uint64_t dir_reference, const uint8_t* block,
                                   int32_t block_length, uint64_t base_offset, bool scan_slack);

// Index nodes and entries of a directory that failed their checks while its
// children were read: an in-use INDX block (or a root) whose header does not
// read, and a node whose strict walk stopped at an entry that is no entry
// before reaching its end entry (the entries after it are lost). A reader
// that lists children counts them so that a damaged index is said, not taken
// for a short one.
struct index_faults {
    uint64_t nodes = 0;
    uint64_t entries = 0;
    // In-use INDX blocks (by the index's bitmap) the walk never reached: its
    // run list ends before them, or a read after the first failed.
    uint64_t unread = 0;
    // No $I30 root was found, in the record or in the records its attribute
    // list names: the entries a root holds are lost, though blocks it leads
    // to may still be read.
    bool no_root = false;
    // Entries that repeat another's key and file reference: a B+ tree holds
    // each key once (counted once the keys are sorted).
    uint64_t repeated = 0;
};

// What the walks of a directory's index nodes gave: the file reference of
// every child an entry names (record number and the sequence number the
// entry holds, ordered by record number), and what failed its checks on the
// way. Strict walks always count their faults, so a reader cannot lose them
// by not asking; lenient walks pass over what they cannot read.
// What an entry's $FILE_NAME key says of the child it names: the name (its
// UTF-16 bytes, held in index_children::name_bytes), the parent record and
// whether it is a folder (file attribute 0x10000000). The record must still
// hold that name; a key that does not read is not kept.
struct index_key {
    uint64_t parent = 0;
    uint32_t name_at = 0;     // first byte of the name in name_bytes
    uint16_t name_bytes = 0;  // two per UTF-16 unit
    bool folder = false;
};

struct index_children {
    std::set<mft_inode_t> children;
    // Children named only by blocks the index's bitmap marks free (a folder
    // that shrank): what it once held, never children; its listing may show
    // them as deleted.
    std::set<mft_inode_t> freed;
    // The keys of the entries naming each child, by its file reference, in
    // the order met until sorted(): then ordered by reference (record number,
    // then sequence), for keys_of. Flat, so that a walk does not allocate
    // per entry.
    std::vector<std::pair<mft_inode_t, index_key>> keys;
    std::vector<uint8_t> name_bytes;
    index_faults faults;
    // The child record numbers alone.
    void add_records_to(std::set<uint64_t>& records) const;
    // Orders the keys by reference, and counts the entries that repeat
    // another (faults.repeated); read_children gives them so.
    void sort_keys();
    using key_range = std::pair<std::vector<std::pair<mft_inode_t, index_key>>::const_iterator,
                                std::vector<std::pair<mft_inode_t, index_key>>::const_iterator>;
    // The keys of the entries naming one reference, or every reference of one
    // record (sorted keys).
    key_range keys_of(mft_inode_t reference) const;
    key_range keys_of_record(uint64_t record) const;
    // A key's name bytes, and as wide text.
    byte_view name_of(const index_key& key) const;
    std::wstring wide_name_of(const index_key& key) const;
};

// Children of one node of node_length bytes. Strict mode ends at the node's
// end entry, and a walk that ends before it is counted; lenient mode skips
// it and reads on.
bool node_children(index_children& into, const uint8_t* node, int32_t node_length, bool lenient);
// An $INDEX_ROOT value of value_length bytes, always strict.
bool root_value_children(index_children& into, const uint8_t* root_value, uint32_t value_length);
bool indx_block_children(index_children& into, const uint8_t* block, uint32_t block_length, bool lenient);

// The record numbers alone, as above.
bool parse_index_node_children(std::set<uint64_t>& children, const uint8_t* node, int32_t node_length, bool lenient);
bool parse_index_root_children(std::set<uint64_t>& children, const uint8_t* root_value, uint32_t value_length);
bool parse_indx_block_children(std::set<uint64_t>& children, const uint8_t* block, uint32_t block_length,
                               bool lenient);

// Index blocks of 4096 bytes the volume's clusters hold: no run list names
// more blocks that can be read.
uint64_t volume_index_blocks(const CNtfs& volume);

// The children named by every "INDX" block of a non-resident
// $INDEX_ALLOCATION attribute of attribute_length bytes. Strict walks check
// the blocks the index's bitmap marks in use (bitmap, bitmap_bytes; every
// INDX block when there is none): one that is no INDX block, or whose node
// does not read, counts as a node; a walk cut short, as an entry; one the
// walk never reached, as unread.
bool allocation_children(index_children& into, CNtfs& volume, const uint8_t* index_allocation_attribute,
                         uint32_t attribute_length, bool lenient, const uint8_t* bitmap = nullptr,
                         uint32_t bitmap_bytes = 0);
// The same over an allocation's runs (every extent's, joined in VCN order)
// of which `written` bytes were written (its valid data size).
bool allocation_runs_children(index_children& into, CNtfs& volume, const std::vector<LCN_RUN_EX>& runs,
                              uint64_t written, bool lenient, const uint8_t* bitmap = nullptr,
                              uint32_t bitmap_bytes = 0);
// The record numbers alone, as above without a bitmap. With the record of
// the folder whose index this is (dir_record, 0 for none), blocks that did
// not read whole are noted in the volume's m_indexes_not_whole as
// get_children notes them.
bool collect_indx_block_children(std::set<uint64_t>& children, CNtfs& volume, uint64_t dir_record,
                                 const uint8_t* index_allocation_attribute, uint32_t attribute_length, bool lenient);

// Node length of an INDX block: block length - 24, lowered to the node's
// allocated size when that is smaller (and at least 16).
int32_t indx_block_node_length(const uint8_t* block, uint32_t block_length);
