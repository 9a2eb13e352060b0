#pragma once
// The one collection of a run: every candidate item as an entry of the base
// collection, which entries are index files, recycle directories and
// payloads, the payload-name index, the decoded records and the result rows.
// Every map holds inode indexes (positions in m_entries), never copies.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory_resource>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/records/trash_entry.h"
#include "ntfs/collection/inode_collection.h"
#include "ntfs/records/damage_text.h"
#include "util/lean/index_list.h"
#include "util/lean/node_pool.h"
#include "util/lean/sorted_runs.h"

class cmd_params;
class trash_options;
class CNtfs;
class RAW_DISK_IO;

// Why a walk that read the whole $MFT still gives false.
inline constexpr char no_recycle_folder_text[] = "no recycle folder found";
inline constexpr uint64_t no_index = ~0ULL;          // "none" for inode indexes
inline constexpr uint64_t host_file_key = ~0ULL;     // map key of host files
// Set in the place of a host index file, or of a host payload, kept apart
// from m_entries (see _trash_inodes::host_index_file); no inode index has
// either.
inline constexpr uint64_t host_index_bit = 1ULL << 62;
inline constexpr uint64_t host_payload_bit = 1ULL << 61;
// An index file of the host file system is read whole, up to the most the
// record readers take (their lengths are signed 32-bit); a longer file is
// said, never cut in silence.
inline constexpr uint32_t host_index_read_limit = 0x7FFFFFFFu;

// What a folder's listing said a host path was, when a listing gave it.
enum class host_listed : uint8_t { unknown, file, link };

namespace uni {
class folder_files;
}
struct listed_facts;

// The first folder of `path` whose whole name is a SID ("S-1-" and numbers
// joined by '-': S-1-5-21-... of local and domain accounts, S-1-12-1-... of
// Entra ID ones), either separator: where its name begins, and in `end` where
// it ends (the separator after it, or the path's end); npos when none.
size_t find_sid_folder(const std::string& path, size_t& end);
// A recycle root's name, "$Recycle.Bin" or "RECYCLER", in any case: Windows
// names the first "$RECYCLE.BIN" on drives other than the system's, and
// NTFS, FAT and exFAT all look names up without regard to case.
bool recycle_root_name(std::string_view name);

// Payload names come from the evidence: their hash is keyed afresh by each
// run, so that no names an image holds can be made to share a bucket (and
// turn each look-up into a walk over all of them).
struct payload_name_hash {
    uint64_t key = run_hash_key();
    // Not noexcept: the table then keeps each name's hash beside it, and
    // neither a look-up nor a growth computes one again.
    size_t operator()(std::string_view name) const;
    static uint64_t run_hash_key();
};

// The payload entries of one payload name (inode indexes): mostly one.
using payload_indexes = index_list;

class _trash_inodes : public _inode_collection {
public:
    // The index files', payloads' and payload names' maps take their nodes
    // from the collection's pool (m_node_pool), one for each of hundreds of
    // thousands of items.
    std::pmr::multimap<uint64_t, uint64_t> m_index_files{&m_node_pool};
    std::map<uint64_t, uint64_t> m_recycle_dirs;
    std::pmr::multimap<uint64_t, uint64_t> m_payloads{&m_node_pool};
    // Payload entries by lower-cased payload name, looked up once per record;
    // what is left is taken in name order (file_unclaimed_payloads). A name's
    // list stands in its node: most hold one entry.
    std::pmr::unordered_map<std::string, payload_indexes, payload_name_hash> m_r_indexes{&m_node_pool};
    uint64_t m_root_index = no_index;
    std::vector<trash_entry> m_carved;
    std::vector<trash_entry> m_records;
    uint8_t m_append = 1;
    std::ostream* m_results_stream = nullptr;
    // The rows' nodes, over a kilobyte each (one per row): from a pool of
    // their own, before the rows. A node is its row and the tree's links;
    // the pool takes blocks up to that with room to spare.
    node_pool m_row_pool{sizeof(trash_results::value_type) + 8 * sizeof(void*)};
    trash_results m_results{&m_row_pool};
    std::string m_source_label;
    std::string m_source_path;
    // m_source_label was set by a carving pass, not by the road: it names
    // what the pass carved, never the rows the road itself read.
    uint8_t m_label_from_pass = 0;
    uint8_t m_use_index_lookup = 0;
    // Host files named to the run that could not be read (each one said).
    uint64_t m_unread_files = 0;
    // Bytes of INFO2 contents read from the volume so far: together never
    // more than the source holds, however many records name the same runs.
    uint64_t m_index_bytes_read = 0;
    // Index files in use that gave no record (each one said with its reason).
    uint64_t m_skipped_index_files = 0;
    // Shadow copies whose catalog entry is damaged (each one said).
    uint64_t m_unsearched_copies = 0;
    // Records passed over within an index file that gave others (each said).
    uint64_t m_skipped_records = 0;
    // Index files that read cleanly and hold no record (an emptied bin).
    uint64_t m_empty_index_files = 0;
    // Records of the last $MFT walk that hold another number than their place.
    uint64_t m_misplaced_records = 0;
    // Index files and records that their data ends inside (each said).
    uint64_t m_cut_records = 0;
    // The record the last INFO2 parsed ends inside, when it was kept.
    info2_cut_record m_last_cut;
    // The road reads an index file's data from its clusters (a volume walk).
    uint8_t m_reads_clusters = 0;
    // The volume whose clusters a compressed index file is decoded from,
    // while a volume road or a raw scan has it open; null otherwise.
    CNtfs* m_stream_volume = nullptr;
    // Where the records of the $MFT lie on the source, in order: (offset,
    // bytes). Set for the roads that read no folder index.
    std::vector<std::pair<uint64_t, uint64_t>> m_mft_spans;
    // Records of the $MFT's data those spans hold (a raw scan's volume).
    uint64_t m_mft_records = 0;
    // Where the $MFTMirr's clusters lie on the source (offset, bytes): a
    // raw scan meets there copies of the records the $MFT begins with.
    std::vector<std::pair<uint64_t, uint64_t>> m_mirror_spans;
    // Records the look over the $MFT's slots said to be damaged.
    std::set<uint64_t> m_damaged_records;
    // Slots of the $MFT's data that hold no record header, met by the walk
    // or by the look over the slots; each number too, in order, for the
    // witnesses that may name what a slot held.
    headerless_slots m_headerless;
    std::vector<uint64_t> m_headerless_numbers;
    // Records of the $MFT whose sector ends do not all hold their update
    // sequence number, met by the walk or by the look over the slots.
    torn_records m_torn;
    // Carved records with such a sector, by the offset they were carved at:
    // their record number and the first torn sector. Said, and their rows
    // marked.
    struct torn_copy {
        uint64_t record = 0;
        uint32_t sector = 0;
    };
    std::map<uint64_t, torn_copy> m_torn_carved;
    // Says each of them after `prefix` and counts it unread.
    void say_torn_carved_records(const std::string& prefix);
    // Marks each row built from one of them.
    void mark_torn_carved_rows();
    void add_headerless(uint64_t slot) {
        m_headerless.add(slot);
        m_headerless_numbers.push_back(slot);
    }
    // A volume's $MFT walk: the records it kept on the road to the rows
    // whose attribute headers are damaged, by number, with the reason, judged
    // on the bytes the walk read (said for those that end on the road).
    std::map<uint64_t, std::string> m_record_problems;
    // A volume's $MFT walk: the slots it could not take as records that
    // still name a recycle folder, an index file or a payload, by number.
    struct refused_record {
        std::string name;
        std::string why;
        uint8_t folder = 0;
    };
    std::map<uint64_t, refused_record> m_refused_records;
    // The long names of each file of several (hard links) the walk kept, by
    // file reference: an entry holds one name, and each name in the bin is
    // a payload of its own index file.
    struct link_name {
        NTFS_MFT_SEGMENT_REFERENCE parent = 0;
        std::string name;
    };
    std::map<uint64_t, std::vector<link_name>> m_links;
    // An entry for each name of a file of several that lies where a payload
    // may (below a recycle folder's payload mark), beside the entry the walk
    // kept under another of its names.
    void add_link_entries();
    std::set<uint64_t> m_lookup_dirs;
    std::vector<uint64_t> m_lookup_files;  // ascending, each once
    // What the live index entries of the recycle folders (and the path to
    // the recycle root) name, by record number: a record the walk then does
    // not collect is said, not lost in silence.
    struct indexed_item {
        uint64_t number = 0;
        // Where its name begins among the names kept, and its bytes (a name
        // is at most 255 UTF-16 units, 765 bytes in UTF-8).
        uint64_t name : 46 = 0;
        uint64_t name_length : 16 = 0;
        uint64_t is_dir : 1 = 0;
        uint64_t short_name : 1 = 0;  // a DOS alias (namespace 2)
        uint64_t folder = 0;          // the folder whose index names it
    };
    // A recycle folder names tens of thousands of records, each noted once
    // and looked at again only where the walk misses it: appended as the
    // folders are read (the names apart, one after another in one text, so
    // that sorting moves no text and a name costs its bytes alone), then
    // sorted once by number, each number keeping the longest of its names
    // (a short alias is listed too).
    class indexed_items {
    public:
        void clear() {
            m_items.clear();
            m_names.clear();
            m_sorted = true;
        }
        // Room for `more` items on top of those held, and for names as long
        // as a recycle folder's ("$IABC123.docx"): address space only, of
        // which the names fill what they take, none moved as they come.
        void reserve(size_t more) {
            if (m_items.capacity() - m_items.size() >= more) return;
            const size_t room = std::max(m_items.size() + more, 2 * m_items.capacity());
            m_items.reserve(room);
            m_names.reserve(room * typical_name_bytes);
        }
        void add(uint64_t number, std::string_view name, bool is_dir, bool short_name, uint64_t folder) {
            indexed_item& item = m_items.emplace_back();
            item.number = number;
            item.name = m_names.size();
            item.name_length = std::min<size_t>(name.size(), UINT16_MAX);
            item.is_dir = is_dir ? 1 : 0;
            item.short_name = short_name ? 1 : 0;
            item.folder = folder;
            m_names.append(name.substr(0, item.name_length));
            m_sorted = false;
        }
        // Sorts and merges what was added; find() and the order of the items
        // hold after it.
        void finish();
        const indexed_item* find(uint64_t number) const;
        std::string_view name(const indexed_item& item) const {
            return std::string_view(m_names).substr(item.name, item.name_length);
        }
        std::vector<indexed_item>::const_iterator begin() const { return m_items.begin(); }
        std::vector<indexed_item>::const_iterator end() const { return m_items.end(); }

    private:
        static constexpr size_t typical_name_bytes = 16;
        std::vector<indexed_item> m_items;
        std::string m_names;
        bool m_sorted = true;
    };
    indexed_items m_indexed_live;
    // Records the walk kept whose name or parent is not the one the live
    // entry of their folder's index gives, noted while the walk holds them
    // (said after it), and the walk's place among the live items.
    struct contradicted_record {
        uint64_t number = 0;
        uint64_t parent = 0;  // as the record gives it
        const indexed_item* item = nullptr;
        bool renamed = false;
        bool is_dir = false;
        std::string name;  // as the record gives it
    };
    std::vector<contradicted_record> m_contradicted;
    size_t m_live_at = 0;
    // Per live item, whether the walk kept its record as the index names it
    // (in use, a folder or a file alike): the ones left are looked for.
    std::vector<uint8_t> m_live_kept;
    // The recycle roots the root folder's index names.
    std::set<uint64_t> m_indexed_roots;
    // Records already said as unreached or damaged, said once only.
    std::set<uint64_t> m_said_records;
    // Folders said during a walk whose names no record joined gave: the
    // report they leave incomplete is counted once the walk is over.
    uint64_t m_unnamed_folders = 0;
    // The carver's copy of the record it decodes, reused for every record.
    std::vector<uint8_t> m_carve_record;
    // Reads the source's bytes at an absolute offset (length in: asked, out:
    // delivered), for an INFO2 database that runs on past the buffer that
    // held its header; each carving pass sets it for its own source.
    std::function<bool(uint64_t offset, uint8_t* out, uint32_t& length)> m_carve_read_on;
    // A raw scan keeps no entry for a file that cannot become a row by its
    // own name, only where it lies and its parent: once the folders are
    // known, those below a folder that can hold a payload are read again.
    struct set_aside_record {
        uint64_t offset;    // on the device
        uint64_t parent;    // record number of its first parent
        uint64_t position;  // the entry it goes before
    };
    std::vector<set_aside_record> m_set_aside;
    // Their file references while the carver runs, which takes no copy of
    // a record the walk has met (packed as mft_inode_t values).
    sorted_runs m_set_aside_refs;
    // Records set aside by the last raw scan, taken back or not.
    uint64_t m_set_aside_count = 0;

    _trash_inodes() { clear_instance(); }
    ~_trash_inodes() override = default;

    void clear_instance();

    // ---- payload index ----
    int32_t index_root_children();
    // What marks the recycle root at `index` in the paths below it: "\" and
    // its name, or for a stand-in of unknown place its name alone, which
    // begins their paths.
    std::string root_marker_text(uint64_t index) const;
    // A recycle root that stands in at an unknown place (no parent, its name
    // the missing folder's mark).
    static bool unplaced_root(const _inode_attributes& e);
    int32_t index_inode(uint64_t index);
    int32_t build_r_indexes();
    void add_r_index(std::string& name, uint64_t index);
    uint64_t add_inode_to_index(const _inode_attributes& entry, bool index_file);

    // ---- volume roads
    // From an extracted $MFT file; true when a recycle directory was found.
    bool pull_mft_data(const std::string& path, trash_options* options);
    // From a volume whose device presents $MFT as one stream through its run
    // mapping; `length` is that stream's byte length.
    bool pull_mft_data(RAW_DISK_IO* device, uint64_t length, trash_options* options);
    // Every FILE record anywhere in an image.
    bool pull_raw_scan(const std::string& image_path, trash_options* options);
    // Reads back the records set aside that a folder's path can make a
    // payload, each into the place the walk would have kept it in.
    void take_back_set_aside(trash_options* options);
    // Notes what live index entries name; answers the folders among them.
    std::vector<uint64_t> note_live_items(const class index_entry_list& live);
    void note_live_item(uint64_t reference, std::string_view name, bool is_dir, uint8_t name_space, uint64_t parent,
                        std::vector<uint64_t>& folders);
    // Says each record that a live index entry names and the walk did not
    // collect, with what its record shows, and counts it unread.
    void say_unreached_records();
    // Says each record of the $MFT's slots that a recycle folder's, an index
    // file's or a payload's name still marks and that cannot be read whole,
    // and counts it unread: the roads without a folder index find no other
    // trace of it.
    void say_damaged_records();
    // Reads the Zone.Identifier that a payload in use keeps in clusters,
    // so that its row gives the zone; what cannot be read is said.
    void read_payload_zones(trash_options& options);
    // Says each slot of the volume walk's m_refused_records not said yet,
    // and counts it unread.
    void say_refused_records();
    // The place in the $MFT of the record at `offset` on the source; false
    // where m_mft_spans do not reach.
    bool mft_place(uint64_t offset, uint64_t& place) const;
    // Whether the record `e` (numbered `record`) that a raw scan met at
    // `offset` is a copy in the $MFTMirr's clusters of the file whose
    // record the $MFT holds at that number (same sequence number).
    bool mirror_copy(uint64_t offset, const _inode_attributes& e, uint64_t record);
    // On the roads with a folder index: says each record in use on the road to the rows (recycle folders,
    // index files that gave data, payloads) whose header or attribute
    // headers are damaged, and counts it unread: its row may hold less than
    // the record. Index files that gave no data are said where they are read.
    void say_damaged_road_records();
    // Says each record in use of the road's index files, payloads and
    // recycle folders whose name (or, with `parents`, whose parent) is not
    // the one the live entry of its folder's index gives, and counts it
    // unread.
    void say_renamed_road_records(bool parents);
    // Says each record in use on the folder chains of the index files and
    // payloads of a volume road whose parent reference names no folder (a
    // record that is none, or past the $MFT), closes a loop, or puts a SID
    // folder in the root folder, and counts it unread: the rows below it
    // keep what their records hold, their paths what the chain gives.
    void say_broken_folder_chains();
    // The record numbered `number` of the walked $MFT, read again with its
    // update sequence applied (unless `fix_up` is clear: as stored); false
    // where it cannot be read.
    bool read_numbered_record(uint64_t number, std::vector<uint8_t>& record, bool fix_up = true);
    // A recycle root named by the root folder's index whose record the walk
    // did not take (said as unreached) stands in the collection by that
    // name, when a folder of the walk names it as its own: the folders below
    // it and their index files are reached as on an intact volume.
    void stand_in_unread_roots();
    // The roads without a folder index (a raw scan, an extracted $MFT): a
    // SID folder in use whose folder's record cannot be read as one (damaged,
    // no record, no folder) still holds its index files and payloads. Its
    // folder stands in as a recycle root, by the recycle root's name its
    // bytes or record still hold, else as an unknown folder
    // (missing_directory_text) at an unknown place; the damage is said.
    void stand_in_damaged_roots();
    // Stand-in roots of unknown name and place whose SID folders hold the
    // older layout (INFO2, payloads named D...), by record number.
    std::set<uint64_t> m_old_layout_stand_ins;
    // Why a walked index file gave no data, from its record read again: a
    // damaged $DATA header or a walk of its attributes that ended at damage;
    // empty when the record says nothing of it (it may simply be empty).
    std::string data_header_problem(const _inode_attributes& entry);
    // A walked record read again where the walk found it, its update
    // sequence applied; false for a carved one or a read that fails.
    bool read_walked_record(const _inode_attributes& entry, std::vector<uint8_t>& record);
    // The directories below the recycle root, from their index entries (live
    // and slack), so that the walk knows them before it meets them.
    bool lookup_recycle_dirs(CNtfs* volume, trash_options* options);

    // ---- host files ----
    // A host index file (no folder) is kept as its path and bytes until its
    // rows are made, not as a whole entry: a folder of hundreds of thousands
    // of $I files held a decoded-record entry apiece for two texts. Its
    // place in m_index_files is its position here with host_index_bit set;
    // decoding takes it into an entry of its own, as if m_entries held it,
    // and lets it go (null from then on): nothing of it stays beside the
    // rows.
    struct host_index_file {
        std::string full_path;
        std::vector<uint8_t> file_data;
        size_t name_at = 0;  // where its name begins in full_path
    };
    std::vector<std::unique_ptr<host_index_file>> m_host_index_files;
    static bool host_index_place(uint64_t place) { return place != no_index && (place & host_index_bit) != 0; }
    // A host payload that is no folder is kept as what its row reads of
    // it, likewise: its place in m_payloads and m_r_indexes is its position
    // here with host_payload_bit set. Let go once pairing used it up.
    std::vector<std::unique_ptr<row_payload_facts>> m_host_payloads;
    static bool host_payload_place(uint64_t place) {
        return place != no_index && (place & host_index_bit) == 0 && (place & host_payload_bit) != 0;
    }
    // What pairing reads of the payload at `place`, wherever it is kept;
    // false for a place that names none.
    struct payload_view {
        const std::string* name = nullptr;
        const std::string* full_path = nullptr;
        const interned_text* tag = nullptr;
        uint64_t record_offset = 0;
        uint64_t inode = 0;
    };
    bool payload_at(uint64_t place, payload_view& view) const;
    // Every index file's place: those m_index_files lists, in its order,
    // then the host index files kept apart, in theirs (m_index_files does
    // not list them, nor m_payloads the payloads kept apart: these stores
    // are their lists). `f(key, place)`.
    template <class F>
    void for_each_index_file(F&& f) const {
        for (const auto& item : m_index_files) f(item.first, item.second);
        for (uint64_t i = 0; i < m_host_index_files.size(); ++i) f(host_file_key, i | host_index_bit);
    }
    size_t index_file_count() const { return m_index_files.size() + m_host_index_files.size(); }
    // A road reads one kind of source: the host's files, or a volume's.
    bool host_road() const {
        return !m_host_index_files.empty() || (!m_index_files.empty() && m_index_files.rbegin()->first == host_file_key);
    }
    // The name and path of the index file at `place` in m_index_files (or
    // of any host file at the place filing answered), wherever it is kept;
    // false for a place that names none.
    bool index_file_texts(uint64_t place, std::string_view& name, const std::string*& path) const;
    // Answers the new entry's inode index, the place of a file kept apart
    // (see host_index_file), or no_index when nothing is kept.
    uint64_t add_file_path(const std::string& path, uint8_t is_dir);
    // The same, for a path whose folder listing said what it was (a link, or
    // not), so that a link put in its place since is told.
    uint64_t add_file_path(const std::string& path, uint8_t is_dir, host_listed listed);
    // The bytes of a host index file (through `folder` when given); a file
    // longer than host_index_read_limit is said and counted as unread.
    bool read_host_index(std::vector<uint8_t>& out, const std::string& path, uni::folder_files* folder = nullptr);

    // For an extracted $MFT shorter than record 0's data size gives: "the
    // file holds N bytes of the $MFT's M; read as far as it goes"; empty
    // when it holds the whole or record 0 does not read.
    std::string cut_mft_file_text();

    // ---- the volume's other witnesses, against which the rows are judged
    // The $MFT's bitmap (one bit per record; empty when not read).
    std::vector<uint8_t> m_in_use_bits;
    // Folders whose index was read whole; m_indexed_live holds what their
    // live entries name.
    std::set<uint64_t> m_indexes_read;
    // The words that begin a line about the volume ("prob reading volume:
    // <source>: ").
    std::string m_volume_said;
    // Records (and, with the top bit, records an index left out) said.
    std::set<uint64_t> m_witness_said;
    uint64_t m_witness_faults = 0;
    // Reads the indexes of the recycle folders the walk found (a road that
    // read none on its way: a raw scan): what their live entries name, and
    // each record they name whose slot holds no record header, said.
    void read_road_indexes(CNtfs* volume);
    // Says each of these recycle folders whose index did not read whole
    // (blocks unread or damaged): its items then come from the records that
    // name it as their folder, and no row is judged against its index.
    void say_indexes_not_whole(const CNtfs& volume, const std::vector<uint64_t>& folders);
    // For a lost record that a folder's index names as the $I file `name`:
    // "; its payload $RABC.txt (record 99) stands in the same folder without
    // it" when the walk holds a $R of the same name in that folder and no
    // $I of it; empty otherwise. The names are gathered at the first call,
    // once the walk is over.
    std::string lost_index_file_payload(uint64_t folder, const std::string& name);
    struct unpaired_payload {
        uint64_t record = 0;
        std::string name;
    };
    std::map<std::pair<uint64_t, std::string>, unpaired_payload> m_unpaired_payloads;
    uint8_t m_unpaired_payloads_known = 0;
    // Says each record of the rows whose in-use flag the bitmap contradicts,
    // and each payload in use its folder's index does not name, and marks
    // the rows; counted as records not read whole.
    void judge_rows_against_witnesses();

    // ---- processing and pairing ----
    void process_and_report(std::ostream& out, uint64_t image_offset, trash_options& opts);
    // process_and_report up to its rows in m_results, none written.
    void process_rows(uint64_t image_offset, trash_options& opts);
    bool parse_index_inode(_inode_attributes& entry, trash_options& opts);
    void resolve_i_entries(_inode_attributes& entry, std::vector<trash_entry>& records);
    // The SID cell of the rows of an index file whose folder's record is
    // said damaged (unread, or its name not read) and not collected as a
    // folder: "<unk sid - folder record N is damaged>"; empty otherwise.
    std::string unknown_sid_text(const _inode_attributes& entry) const;
    bool resolve_info2_entry(trash_entry& record);
    void parse_all_index_inodes(std::ostream& out);

private:
    // The records of an INFO2's bytes into m_records; those that lie past
    // its data size (in the rest of its last cluster) are marked in their
    // source as lying past the file's end.
    bool add_info2_records_within(_inode_attributes& entry, const uint8_t* data, int32_t n);

    // The entry of the index file at `place` in m_index_files: the
    // collection's own, or for one kept apart `apart`, made from its path
    // and bytes (moved out of the store when `take`); null for a place
    // that names none.
    _inode_attributes* index_file_entry(uint64_t place, _inode_attributes& apart, bool take);

    // Positions of the index files in the order they are decoded and filed:
    // the listing order, or key order where that files the same rows.
    std::vector<uint64_t> index_file_order() const;
    // The same; `keyed` tells that the order is that of the files' keys,
    // each key and payload name held by one file only: the rows and pairs
    // are then the same in any order the files are taken in, and only what
    // is said of them follows the order.
    std::vector<uint64_t> index_file_order(bool& keyed) const;

    // Where the next row of the index file in hand goes before: the end of
    // the map, but for files taken out of key order the first row of the
    // next key filed so far (a right hint saves the search through the
    // rows' keys). The file's first row is noted.
    bool m_row_hint_set = false;
    trash_results::iterator m_row_hint{};
    bool m_row_filed_set = false;
    trash_results::iterator m_row_filed{};
    trash_results::iterator row_hint() { return m_row_hint_set ? m_row_hint : m_results.end(); }
    void note_filed_row(trash_results::iterator row) {
        if (m_row_filed_set) return;
        m_row_filed = row;
        m_row_filed_set = true;
    }

    // The folders (their paths up to and with the last separator) that hold
    // an index file: each owns the payloads below it, which the records of
    // another folder's index files do not take.
    std::set<std::string, std::less<>> m_index_folders;

    // Files one record under `key`, paired with every entry under its payload
    // name (or the second choice `alt`), which is then used up. The record is
    // moved into the result map (its last row); an unpaired record takes its
    // index file's facts as payload facts when `unpaired_as_index` is set.
    void file_record_row(trash_entry& record, std::string key, const std::string& name,
                         const std::string& alt, bool unpaired_as_index);
    // The same for a record already filed in its row (`row`, the last of
    // its key): further payloads take copies of it, filed after it.
    void pair_filed_row(trash_results::iterator row, const std::string& name,
                        const std::string& alt, bool unpaired_as_index);
    // parse_index_inode in two steps: the entry's path, tag and bytes made
    // ready (false when there are no bytes), then its records decoded and
    // filed.
    bool prepare_index_inode(_inode_attributes& entry, trash_options& opts);
    bool decode_prepared_index(_inode_attributes& entry);
    // The version (1 or 2) of a prepared $I file whose bytes hold a record
    // the readers take, which is then filed straight into its row
    // (file_i_row); 0 for any other index file.
    uint32_t in_place_i_version(const _inode_attributes& entry) const;
    // Files that record as resolve_i_entries would, built in its row; the
    // entry's path, runs and parents move into the row (its path stays for
    // a folder).
    void file_i_row(_inode_attributes& entry);

    // A record a carving pass found (its tag names the pass), not the walk.
    bool carved_copy(const _inode_attributes& e) const;
    bool carved_copy(const row_inode_facts& e) const;
    // The payload (among `indexes`, named `name`) of the copy the carved
    // index file belongs to; no_index for a walked index file, or a carved
    // one whose pass carved no payload of its name (it takes the walk's,
    // unless a walked index file claims them: no_copy).
    uint64_t copy_payload(const row_inode_facts& index_file, const payload_indexes& indexes,
                          std::string_view name) const;
    // Whether `payload` (at `index`) is of the copy of an index file (carved
    // or not, with its pass's tag) whose own payload copy_payload found.
    bool same_copy(bool carved_index, std::string_view index_tag, const payload_view& payload, uint64_t own_copy,
                   uint64_t index, std::string_view name) const;
    static constexpr uint64_t no_copy = UINT64_MAX - 1;
    // Payload names of the walked $I files, which their own payloads keep.
    std::set<std::string, std::less<>> m_walked_claims;

    // The stages of process_and_report, in their order.
    void note_index_folders();
    void note_walked_claims();
    void decode_index_files(uint64_t image_offset, trash_options& opts);
    void decode_carved_windows(trash_options& opts);
    void file_unclaimed_payloads();
    // A carved INFO2 window where the entry's runs begin: taken as its data
    // when the walk read none (true), dropped when it did.
    bool adopt_carved_window(_inode_attributes& entry, uint64_t image_offset);
    // The records of an INFO2 passed over for their deletion time, said;
    // their count.
    size_t say_records_skipped_for_time(const _inode_attributes& entry);
    // What a decoded index file's bytes say of records passed over or cut.
    void say_decoded_index_faults(const _inode_attributes& entry, bool own_bytes);
    // Why an index file gave no record, when that is damage.
    void say_undecoded_index_file(const _inode_attributes& entry, trash_options& opts, bool host_road, bool own_bytes);
    // Whether a row's record was read where its number places it in the $MFT.
    bool walked_in_place(const row_inode_facts& e) const;
    void judge_record_witnesses(const row_inode_facts& e, bool payload, std::string& marks);
    // While the rows are judged: one bit per record number below a bound
    // (the $MFT's bitmap's end, at least 2^20), set where a live entry of
    // m_indexed_live names the record; numbers past it ask m_indexed_live.
    std::vector<uint64_t> m_live_named;
    bool live_named(uint64_t number) const;
};

// What filing a host file reads of it: an index file's bytes, or a named
// payload's times and size.
enum class host_io : uint8_t { none, contents, status };

// The file-list road: files each path as add_file_path does (with its debug
// line), and reads the files together afterwards, folder by folder. A folder
// of a hundred thousand small files costs mostly the system calls that open
// and read each one; they are made from one thread, since readers in
// parallel contend in the system for the process's file table and cost more
// processor time than they save in elapsed time on a busy machine.
class host_file_batch {
public:
    explicit host_file_batch(_trash_inodes& collection) : collection_(collection) {}
    // How many of these files (none of them a folder) add would keep, as
    // index files and as payloads, each kept apart: the room they take,
    // and no more.
    struct room {
        size_t index_files = 0;
        size_t payloads = 0;
    };
    static room kept_of(const std::vector<std::string>& paths);
    // The path moves into the entry made for it; answers the entry's index,
    // or no_index (the path then stays as it was) when none is made.
    uint64_t add(std::string&& path, cmd_params* options);
    // The same for a path a listing gave, with what it was listed as and,
    // when a status call was made for it before (borrowed until load),
    // what it found: the file is then not asked again.
    uint64_t add(std::string&& path, cmd_params* options, host_listed listed, const listed_facts* known = nullptr);
    // Reads every file added since the last call into its entry.
    void load();

private:
    struct pending {
        uint64_t index;
        host_io io;
        host_listed listed;
        const listed_facts* known;
    };
    _trash_inodes& collection_;
    std::vector<pending> pending_;
};

// How the host roads reach their files: below `anchor`, the folder the
// examiner named ("" for none: a list of files named one by one), no folder
// is followed when a link; the file itself is taken as itself (a link's own
// facts, a link in an index file's place said and not read) unless
// `follow_named` (a file named on the command line, which may be a link by
// the examiner's choice).
void host_files_below(const std::string& anchor, bool follow_named = false);

// Per-path callback of the host roads: files the path into the collection
// (`context`, a _trash_inodes). Always 1, so a walk goes on.
int trash_file_callback(const std::wstring& path, bool is_dir, void* context, cmd_params* options);
// The same for a path already in UTF-8 (file lists and "-file").
int trash_file_callback(const std::string& path, bool is_dir, void* context, cmd_params* options);

// Record callback of the volume walks: 0 keeps the entry, -1 drops it.
int32_t trash_inode_filter(trash_options* options, _inode_attributes& entry, uint64_t index, uint64_t record);

// What a volume entry's name makes it: an index file named "INFO2", or
// "$I" and at least six more characters, as Windows writes them. The case
// counts: an "info2" or "$i..." is another file (a payload candidate), whose
// bytes are never decoded as records.
enum class index_name_kind : uint8_t { none, i_file, info2 };
inline index_name_kind index_name_of(std::string_view name) {
    if (name.size() >= 8 && name[0] == '$' && name[1] == 'I') return index_name_kind::i_file;
    return name == "INFO2" ? index_name_kind::info2 : index_name_kind::none;
}
// Only these entries have their contents read later.
inline bool is_index_name(std::string_view name) { return index_name_of(name) != index_name_kind::none; }

// A $I file is never more than its header and the longest path it can name.
inline constexpr uint64_t i_layout_read_limit = trash_layout::i_v2_path + 2ULL * trash_layout::i_v2_max_units;

// Added to an index file's name in the source of the records that lie past
// the end of its data.
inline constexpr char past_end_mark[] = " [past the file's end]";

// INFO2 contents above this size are not read through their runs.
inline constexpr uint64_t info2_read_limit = 16u * 1024u * 1024u;

// A Zone.Identifier is a few lines of text (a long URL or two); past this
// much only its start is read (its zone stands on the first lines).
inline constexpr uint32_t zone_read_limit = 64u * 1024u;

// Reads one index file by path into the collection's m_records.
bool parse_trash_file(const std::string& path, trash_options* opts);

// Payload name of an INFO2 record: "d", drive letter, record number and the
// extension of its former path, lower-cased; `bare` gets the name without the
// extension (empty when the path has none).
std::string info2_payload_name(const trash_entry& record, std::string& bare);
// Drive (0 for A:) and record number that an INFO2 payload name ("dc44.lnk",
// lower-cased) gives; false for a name of another form.
bool info2_payload_numbers(const std::string& name, uint32_t& drive, uint32_t& number);
// Payload name of a $I file: its name lower-cased, second character 'r'.
std::string i_payload_name(const std::string& index_name);

// The process-wide indexer and gatherer state goes back to its start values
// (a process performs one run; tests run several).
void reset_trash_process_state();
