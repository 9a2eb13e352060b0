#pragma once
// The MFT reader context: the option object of the MFT entry walker and the
// one way to read MFT records by number, from an attached volume or from an
// extracted $MFT file, decoded into MFT_metadata with their attribute lists
// followed.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/options/cmd_params.h"
#include "ntfs/collection/inode_collection.h"
#include "ntfs/context/filter_records.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/records/damage_text.h"

class CNtfs;
struct parent_path_memo;
namespace uni {
class fileio;
}

class mft_entries_ctx : public cmd_params {
public:
    enum : uint32_t {
        source_none = 255,
        source_partition = 32,
        source_device_path = 35,
        source_mft_file = 36,
    };

    uint8_t hash_list_output = 0;
    uint8_t csv_per_path_output = 0;
    uint8_t filepath_only_output = 0;
    uint8_t default_output = 0;
    uint8_t attr_list_by_extension = 0;   // credit listed attributes to the extension record
    uint8_t include_owner_sid = 0;
    std::wstring results_path_w;
    uint8_t hexdump = 0;
    uint8_t hide_dos_fn_times = 0;
    uint8_t entry_level_output = 1;
    uint8_t include_cluster_info = 0;
    uint8_t include_zone_info = 0;
    uint64_t record_count = 0;
    // Records below the record total that the last range or filtered scan
    // could not read from the source (a damaged $MFT run list, a cut image):
    // missing from its rows, and said by the caller.
    uint64_t unread_records = 0;
    // Records the last scan read only in part: a damaged attribute header
    // ended their attribute walk, so their rows lack what followed.
    uint64_t cut_records = 0;
    // Records of the last scan whose attribute list could not be read, in
    // the order met: the names and streams their extension records hold are
    // missing from the rows.
    std::vector<uint64_t> unread_lists;
    // Records in use, not marked a folder, that hold an $I30 index root, as
    // the last scan judged them: 0 when no index entry of their folders
    // names them a folder; else named one, 2 when their own index reads (they
    // are read as folders), 1 when it does not. Those above 0 are said.
    std::map<uint64_t, uint8_t> unmarked_folders;
    // Base records in use of the last scan marked a folder that hold no
    // $I30 index root (their rows show them as the flag says).
    std::set<uint64_t> rootless_folders;
    // What the records of the last scan said against the other structures
    // that describe them (said by the caller, as the lister says its own);
    // and the records past the $MFT's end that its bitmap calls in use, which
    // no scan reads.
    record_faults faults;
    uint64_t records_past_in_use = 0;
    uint64_t records_past_from = 0;       // the $MFT's record total they are past
    // Names two records in use of the last scan both hold in one folder.
    std::set<duplicate_name> duplicate_names;
    // Slots of the $MFT's data the last scan read that hold no record.
    headerless_slots headerless;
    // Records the last scan read with a torn sector, and the torn sector
    // (from 0) of the record read_mft_record read last, -1 for none.
    torn_records torn;
    int32_t last_torn_sector = -1;
    // Where the last resolve_inode_path that did not reach the root broke
    // (`from` ~0 for the record whose folder reference it was given; `why`
    // none when the walk reached the root or was not made).
    chain_break last_break;
    // The breaks the last scan met on the paths of records in use: their
    // rows show "<path corrupted>" there, and the caller says why.
    std::set<chain_break> chain_breaks;
    uint64_t mft_start = 0;
    uint64_t mft_range = 0;
    std::wstring mft_file_path;
    uni::fileio* mft_file = nullptr;      // owned
    uint64_t validate_status = 0;
    CNtfs* volume = nullptr;
    uint8_t owns_volume = 1;
    uint32_t source_kind = source_none;
    uint64_t volume_offset = 0;
    std::wstring image_path;
    std::wstring volume_image_path;
    std::wstring partition_path;
    int32_t drive_number = -1;
    std::wstring mounted_vmdk_path;
    uint8_t include_header = 0;
    uint8_t find_strings_in_header = 0;
    uint64_t header_offset = 0;
    uint32_t header_bytes = 0;
    uint8_t filter_active = 0;
    std::vector<std::wstring> filter_exts;
    std::vector<std::wstring> dir_path_filters;
    std::vector<std::wstring> file_path_filters;
    std::multimap<std::wstring, filter_metadata> name_filters;
    std::map<uint64_t, filter_metadata> inode_filters;
    std::map<uint64_t, filter_metadata> dir_filters;
    uint64_t filter_max_size = 0;
    uint64_t filter_min_size = 0;
    uint64_t filter_ads_min_size = 0;
    std::vector<extended_pattern> wildcard_filters;
    uint64_t filter_start_time = 0;
    uint64_t filter_stop_time = 0;
    uint8_t filter_deleted = 0;
    uint8_t from_unalloc = 0;
    uint8_t entry_extra_step = 1;
    uint64_t future_limit = 0;            // FILETIME; 0 none
    std::wstring tree_root_path;
    std::string tree_root_path_utf8;
    uint8_t copy_files = 0;
    std::wstring copy_dir;
    uint8_t raw_data = 0;
    uint8_t skip_sparse = 0;
    uint8_t copy_data = 0;
    uint8_t use_orig_ext = 0;
    uint8_t regen_mft = 0;
    uint8_t unalloc_scan_resume = 0;
    uint64_t unalloc_scan_start = 0;
    std::wstring copied_path;
    uint8_t entry_unallocated = 0;
    std::wstring entry_text_b;
    uint8_t copy_all_streams = 0;
    uint8_t copy_unnamed_stream = 0;
    uint8_t copy_named_streams = 0;
    // Streams "-action_copy_files" set out to copy, and those it could not
    // (each said on standard error when it failed).
    uint64_t copies_tried = 0;
    uint64_t copies_failed = 0;
    // Non-empty data streams set out to hash without copying, and those whose
    // data could not be read (their digest cells stay empty).
    uint64_t digests_tried = 0;
    uint64_t digests_failed = 0;
    // Streams (name, record) whose data size runs past the clusters their
    // runs hold: neither hashed nor copied.
    std::set<std::pair<std::string, uint64_t>> streams_past_clusters;
    // Streams (name, record) an attribute list spreads over records whose
    // extents are missing or overlap: what it cost, as said.
    std::map<std::pair<std::string, uint64_t>, std::string> spread_stream_losses;
    uint8_t want_md5 = 0;
    uint8_t want_sha1 = 0;
    uint8_t want_sha256 = 0;
    uint32_t record_size = 1024;
    uint32_t sector_size = 512;
    uint8_t record_size_learned = 0;
    // The extension records of an extracted $MFT by their base reference,
    // sorted by base record number: a list outside its record cannot be read
    // there, but the records it names are in the file. Gathered once, when
    // the first such list is met.
    struct extension_slot {
        uint64_t base_record;
        uint64_t record;
        uint16_t base_sequence;
        uint8_t in_use;
    };
    std::vector<extension_slot> mft_file_extensions;
    uint8_t mft_file_extensions_gathered = 0;
    std::wstring source_description;
    std::wstring script_path;             // "-script": the file its words came from
    std::wstring delimiter_w;
    std::wstring command_line_w;
    uint8_t scan_report_switch = 0;
    uint8_t attached = 0;
    std::map<mft_inode_t, MFT_parents_w_name> parent_cache;
    // The root folder's sequence number as the paths of this scan hold it
    // against the references naming it (-1 not yet learned, -2 unreadable).
    int32_t root_sequence = -1;
    // Set by the walker's scans while they run (parent_cache is theirs alone
    // then), null otherwise.
    parent_path_memo* path_memo = nullptr;
    uint8_t indx_dump_raw = 0;
    uint8_t indx_slack_only = 0;
    uint8_t indx_by_key = 0;
    uint8_t indx_live_only = 1;
    std::string indx_file_path;
    uint8_t indx_hexdump = 0;
    uint8_t deleted_only = 0;
    uint8_t attr_decode_switch_a = 0;     // skip attributes whose values are not kept
    uint8_t attr_decode_switch_b = 0;     // skip index and other-type attributes
    uint8_t describe_security = 1;        // resident security descriptors kept as text
    // Types a decode keeps (attribute_type_bit); the others are walked past
    // unread, for scans whose rows show nothing of them.
    uint32_t decode_types = k_all_attribute_types;
    uint8_t inline_scan_dirs = 1;
    uint8_t per_path_switch = 0;
    std::wstring inline_scan_text;
    uint8_t resolve_by_record_number = 0;

    mft_entries_ctx();
    // Attached when the volume is ready; with owns false the volume is never freed here.
    mft_entries_ctx(CNtfs* volume, bool owns);
    ~mft_entries_ctx() override;
    mft_entries_ctx(const mft_entries_ctx&) = delete;
    mft_entries_ctx& operator=(const mft_entries_ctx&) = delete;

    // Every option and state member to its default; record and sector size stay.
    void reset();
    void reset(uint32_t record_size, uint32_t sector_size);
    // reset, then attach the volume when it is ready.
    bool attach_volume(CNtfs* volume, bool owns);
    // An open $MFT file, else a volume that validates.
    bool is_source_open();
    // Releases an owned volume and the $MFT file of an attached context.
    void close_source();
    // Opens the source the options name; true when records can be read.
    bool open_source();

    // Defined by the MFT entry walker (src/walker), which owns its command
    // line: 0 parsed, -1 an option or the source failed, -2 too few
    // arguments or a fatal common option, -3 no input source. args keeps
    // what no parser took.
    int parse_options(std::vector<std::string>& args, const std::string& version, const std::string& label);
    bool has_time_filter() const;
    bool has_deleted_or_inode_filter() const;
    bool mark_deleted_or_inode_filter();  // the same, also into filter_active
    bool has_any_filter() const;
    bool mark_any_filter();               // the same, also into filter_active

private:
    friend class quiet_reader_lease;
    void reset_own();
    void attach_ready(CNtfs* volume, bool owns);
};

// A quiet reader context over a volume it never owns, with a decoded record
// to read into, for helpers that read one record per call (the attribute
// items of a record, the data runs of a scanned record). A context is a whole
// option object, too costly to build for every record of a walk, and a
// record keeps its map nodes for the next decode: the thread keeps one pair
// and lends it, attached anew to the volume of each lease and with the
// members those reads use set back; a lease taken while the kept pair is lent
// builds its own.
class quiet_reader_lease {
public:
    explicit quiet_reader_lease(CNtfs* volume);
    ~quiet_reader_lease();
    quiet_reader_lease(const quiet_reader_lease&) = delete;
    quiet_reader_lease& operator=(const quiet_reader_lease&) = delete;
    mft_entries_ctx& get() { return *context_; }
    MFT_metadata& record() { return *record_; }

private:
    std::unique_ptr<mft_entries_ctx> own_;
    std::unique_ptr<MFT_metadata> own_record_;
    mft_entries_ctx* context_ = nullptr;
    MFT_metadata* record_ = nullptr;
    bool kept_ = false;
};

// record_size, or 1024 while it is 0.
uint32_t mft_record_size(const mft_entries_ctx& context);

// One record read by number: "FILE" (update-sequence offset 48, count at
// most 9, first attribute at most 72) and "INDX" are fixed up; "BAAD" comes
// back as read with *is_baad set. *unread, when given, tells a record lost
// (its bytes not given by the source, or a FILE record whose header or
// update sequence is damaged) from one that is no record. A FILE record's
// torn sector goes into the context's last_torn_sector.
bool read_mft_record(std::vector<uint8_t>& out, bool* is_baad, mft_entries_ctx& context, uint64_t record_number,
                     bool* unread = nullptr);
// The whole record decoded, its attribute lists followed.
bool read_mft_entry(MFT_metadata& out, mft_entries_ctx& context, uint64_t record_number, uint8_t keep_values);
// Decodes the record held in out.record (attributes of the types in
// type_mask, see decode_record_attributes) and follows its attribute lists.
void decode_record_with_lists(MFT_metadata& out, mft_entries_ctx& context, uint64_t record_number,
                              uint8_t keep_values, uint32_t type_mask);
bool load_attribute_list(MFT_metadata& out, mft_entries_ctx& context, uint64_t record_number,
                         const uint8_t* attribute, uint8_t keep_values);
bool parse_attribute_list(MFT_metadata& out, mft_entries_ctx& context, uint64_t base_record, const uint8_t* list,
                          uint32_t list_length, uint8_t keep_values);
// Merges into `out` (record `record_number` of an extracted $MFT, its header
// copied) the extension records of the file that name it as their base;
// false when there are none.
bool merge_extensions_by_base(MFT_metadata& out, mft_entries_ctx& context, uint64_t record_number,
                              uint8_t keep_values);
// The record as stored (file source) or fixed up by the volume (volume source).
bool read_raw_mft_record(mft_entries_ctx& context, std::vector<uint8_t>& out, uint64_t record_number);
bool mft_record_flags(mft_entries_ctx& context, uint32_t* flags, uint64_t record_number);

// Largest $ATTRIBUTE_LIST read from outside its record.
inline constexpr uint32_t k_attribute_list_cap = 256 * 1024;
