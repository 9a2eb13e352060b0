/*
 * Manages the life of a reader context: building and resetting it, opening and closing the source
 * its records come from, and lending a ready context to short reads. open_source turns the options
 * into one attached source, an extracted $MFT file or a volume, takes the record count and record
 * size from it, and for a volume turns path filters into record-number filters. The attached flag
 * links these steps: open_source returns at once while it is set, and close_source or a reset
 * clears it. owns_volume decides whether the volume is freed here. Leases borrow a per-thread
 * context where they can and never own the volume.
 */
#include "ntfs/context/mft_entries_ctx.h"

#include <cstdio>
#include <tuple>
#include <utility>

#include "frame/io/fileio.h"
#include "ntfs/paths/dir_tree.h"
#include "ntfs/context/volume_open.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "time/qe_time.h"
#include "util/text/number_parse.h"
#include "util/text/uni.h"

mft_entries_ctx::mft_entries_ctx() : cmd_params(qe::time::now().filetime, true)
{
    // The member initialisers have already made both source pointers null, so the deletes in
    // reset_own do nothing here.
    reset_own();
    record_size = 1024;
    sector_size = 512;
}

mft_entries_ctx::mft_entries_ctx(CNtfs* v, bool owns) : cmd_params(qe::time::now().filetime, true)
{
    reset_own();
    record_size = 1024;
    sector_size = 512;
    // Must come after reset_own, which nulls volume and clears attached. If v is not ready, the
    // context stays detached with sizes 1024 and 512.
    attach_ready(v, owns);
}

// Goes by the pointers and owns_volume, not by attached, so a source set but never attached is
// released too.
mft_entries_ctx::~mft_entries_ctx()
{
    delete mft_file;
    mft_file = nullptr;
    if (volume && owns_volume) delete volume;
    volume = nullptr;
}

// Takes over nothing when v is null or not ready: the members stay as they were, and the caller
// still has to free v even if it passed owns as true. The old volume pointer is overwritten
// without being freed, so each caller clears it first.
void mft_entries_ctx::attach_ready(CNtfs* v, bool owns)
{
    if (!v || !v->is_ready()) return;
    volume = v;
    attached = 1;
    record_count = v->get_record_count();
    owns_volume = owns ? 1 : 0;
    record_size = v->get_mft_record_size();
    sector_size = v->get_bytes_per_sector();
}

// v must not be a volume this context already owns, because the reset frees that one before
// attaching. The reset also clears attached, so the result tells only of this attach.
bool mft_entries_ctx::attach_volume(CNtfs* v, bool owns)
{
    reset();
    attach_ready(v, owns);
    return attached != 0;
}

void mft_entries_ctx::reset()
{
    cmd_params::reset();
    reset_own();
}

// The sizes are set last and by themselves because neither they nor a source survive as part of
// reset_own: it leaves both sizes alone and drops the source.
void mft_entries_ctx::reset(uint32_t record_size_, uint32_t sector_size_)
{
    reset();
    record_size = record_size_;
    sector_size = sector_size_;
}

// Also run by the constructors, so it must work on a context that has never had a source.
void mft_entries_ctx::reset_own()
{
    // Sources this context owns are released here, so that a reset never
    // leaks them and the destructor frees them exactly once.
    delete mft_file;
    mft_file = nullptr;
    if (volume && owns_volume) delete volume;
    volume = nullptr;

    hash_list_output = csv_per_path_output = filepath_only_output = default_output = 0;
    attr_list_by_extension = include_owner_sid = 0;
    results_path_w.clear();
    script_path.clear();
    hexdump = hide_dos_fn_times = 0;
    entry_level_output = 1;
    include_cluster_info = include_zone_info = 0;
    record_count = unread_records = mft_start = mft_range = 0;
    mft_file_path.clear();
    validate_status = 0;
    // Has to follow the release above, which still needs the old value: set earlier, it would make
    // a borrowed volume look owned and free it.
    owns_volume = 1;
    source_kind = source_none;
    volume_offset = 0;
    image_path.clear();
    volume_image_path.clear();
    partition_path.clear();
    // -1 means no drive, since 0 is a drive number that open_source accepts.
    drive_number = -1;
    mounted_vmdk_path.clear();
    include_header = find_strings_in_header = 0;
    header_offset = 0;
    header_bytes = 0;
    filter_active = 0;
    filter_exts.clear();
    dir_path_filters.clear();
    file_path_filters.clear();
    name_filters.clear();
    inode_filters.clear();
    dir_filters.clear();
    filter_max_size = filter_min_size = filter_ads_min_size = 0;
    wildcard_filters.clear();
    filter_start_time = filter_stop_time = 0;
    filter_deleted = from_unalloc = 0;
    entry_extra_step = 1;
    future_limit = 0;
    tree_root_path.clear();
    tree_root_path_utf8.clear();
    copy_files = 0;
    copy_dir.clear();
    raw_data = skip_sparse = copy_data = use_orig_ext = regen_mft = 0;
    unalloc_scan_resume = 0;
    unalloc_scan_start = 0;
    copied_path.clear();
    entry_unallocated = 0;
    entry_text_b.clear();
    copy_all_streams = copy_unnamed_stream = copy_named_streams = 0;
    copies_tried = copies_failed = 0;
    digests_tried = digests_failed = 0;
    want_md5 = want_sha1 = want_sha256 = 0;
    // Makes the next $MFT file have its record size learned from its own first record instead of
    // keeping the last one's.
    record_size_learned = 0;
    source_description.clear();
    delimiter_w.clear();
    command_line_w.clear();
    scan_report_switch = 0;
    attached = 0;
    parent_cache.clear();
    indx_dump_raw = indx_slack_only = indx_by_key = 0;
    indx_live_only = 1;
    indx_file_path.clear();
    indx_hexdump = deleted_only = 0;
    attr_decode_switch_a = attr_decode_switch_b = 0;
    inline_scan_dirs = 1;
    per_path_switch = 0;
    inline_scan_text.clear();
    resolve_by_record_number = 0;
}

// An $MFT file takes precedence: when one is set, the volume is not asked, even if the file is not
// open. The attached flag plays no part, and validating the volume rewrites validate_status.
bool mft_entries_ctx::is_source_open()
{
    if (mft_file) return mft_file->is_open();
    if (volume) return volume->validate(&validate_status);
    return false;
}

// Does nothing on a detached context. The options stay, so a later open_source goes through them
// again.
void mft_entries_ctx::close_source()
{
    if (!attached) return;
    delete mft_file;
    mft_file = nullptr;
    if (volume && owns_volume) delete volume;
    volume = nullptr;
    attached = 0;
}

namespace {

// Set once the thread's kept reader is destroyed at its exit: a lease taken
// after that builds its own.
thread_local bool reader_gone = false;

// The destructor body runs before the members are destroyed, so reader_gone is already set while
// the kept context and record go away.
struct kept_reader {
    std::unique_ptr<mft_entries_ctx> context;
    std::unique_ptr<MFT_metadata> record;
    bool lent = false;
    ~kept_reader() { reader_gone = true; }
};

// The flag is tested before the kept object is touched, as using a thread_local object after its
// destruction is undefined. The object is built on the thread's first call.
kept_reader* thread_reader()
{
    if (reader_gone) return nullptr;
    thread_local kept_reader kept;
    return &kept;
}

}  // namespace

quiet_reader_lease::quiet_reader_lease(CNtfs* v)
{
    kept_reader* kept_pair = thread_reader();
    // A second lease taken while the first is alive must not share its context, since attaching it
    // would switch the volume under the first one.
    if (!kept_pair || kept_pair->lent) {
        own_ = std::make_unique<mft_entries_ctx>(v, false);
        own_record_ = std::make_unique<MFT_metadata>();
        context_ = own_.get();
        record_ = own_record_.get();
    } else {
        kept_reader& kept = *kept_pair;
        if (!kept.context) kept.context = std::make_unique<mft_entries_ctx>();
        if (!kept.record) kept.record = std::make_unique<MFT_metadata>();
        // Marked only after both allocations: if one throws, the lease's destructor does not run
        // and the pair would otherwise stay lent for good.
        kept.lent = true;
        kept_ = true;
        context_ = kept.context.get();
        record_ = kept.record.get();
        // The kept context never owns a source: its volume is the previous
        // lease's, its $MFT file only lent for a read. The rest as a new
        // context has them.
        mft_entries_ctx& c = *context_;
        // Nulled, not deleted, and done before attach_ready, which overwrites the pointer.
        c.volume = nullptr;
        c.mft_file = nullptr;
        c.attached = c.record_size_learned = c.indx_by_key = 0;
        c.parent_cache.clear();
        c.record_count = 0;
        // A borrower may have narrowed what a decode keeps, so these two go back to their defaults
        // for the next one.
        c.describe_security = 1;
        c.decode_types = k_all_attribute_types;
        // Fallback sizes for a volume that is not ready; otherwise attach_ready replaces them with
        // the volume's own.
        std::tie(c.record_size, c.sector_size) = std::make_pair(1024u, 512u);
        c.attach_ready(v, false);
    }
    // Applies to both paths, so a lease behaves the same whether its context is kept or its own.
    context_->verbose = 0;
    context_->header_pending = 0;
}

// A self-built pair is freed by its unique_ptr members. For the kept pair, the lent flag is looked
// up through the calling thread, so a lease has to end on the thread that took it.
quiet_reader_lease::~quiet_reader_lease()
{
    if (!kept_) return;
    // Nothing of the lease stays reachable: no lent $MFT file, no volume.
    context_->mft_file = nullptr;
    context_->volume = nullptr;
    context_->attached = 0;
    context_->parent_cache.clear();
    if (kept_reader* kept = thread_reader()) kept->lent = false;
}

// The fallback also keeps the division that counts the records of an $MFT file from dividing by
// zero.
uint32_t mft_record_size(const mft_entries_ctx& context)
{
    return context.record_size ? context.record_size : 1024;
}

// ---- opening a source

namespace {

bool power_of_two_in(uint64_t v, uint64_t low, uint64_t high)
{
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1536 & 1535
    // is 1024. Zero would pass that test too, so low must be at least 1.
    return v >= low && v <= high && (v & (v - 1)) == 0;
}

// format must hold exactly one %s, which receives what.
void problem(const char* format, const std::string& what)
{
    std::fprintf(stderr, format, what.c_str());
}

// A volume validated on a fresh CNtfs, or null.
CNtfs* open_validated(CNtfs* v)
{
    // Takes ownership of v: a volume that fails the check is deleted here, so callers only have to
    // test for null.
    if (v && v->is_valid()) return v;
    delete v;
    return nullptr;
}

}  // namespace

// Directory and file path filters become filters keyed by record number. A
// path that does not resolve stays in its list and makes no filter.
static void resolve_path_filters(mft_entries_ctx& ctx)
{
    // Entries are taken by reference because each resolved one is rewritten in its final form. The
    // text after a '*' gives the depth: nothing or an unreadable number means 1, a leading '?'
    // means 99, and no star leaves 0, the folder alone.
    for (auto& entry : ctx.dir_path_filters) {
        uint32_t depth = 0;
        const size_t star = entry.find(L'*');
        if (star != std::wstring::npos) {
            const std::wstring rest = entry.substr(star + 1);
            if (rest.empty())
                depth = 1;
            else if (rest[0] == L'?')
                depth = 99;
            else if (!parse_uint_wide(rest, depth))
                depth = 1;
            // The lookup needs the bare path: "\docs\*3" becomes "\docs\" with depth 3.
            entry.erase(star);
        }
        uint64_t record = 0, parent = 0;
        std::wstring resolved;
        if (!find_inode_by_path(record, parent, resolved, ctx.volume, entry, true, &ctx)) continue;
        if (resolved == L"\\") resolved = L"[root]";
        entry = resolved;
        if (depth) entry += L"\\*" + std::to_wstring(depth);
        if (depth == 0) {
            // emplace keeps a filter already present for the record, so folders named twice or
            // lying in overlapping trees keep their first one.
            ctx.dir_filters.emplace(record, filter_metadata(record, resolved, filter_metadata::kind_dir_record));
            continue;
        }
        // Paths in the tree start with the drive when the resolved path has one, as "C:" for
        // "C:\Users", and with "[root]" otherwise.
        const std::wstring prefix = resolved.size() > 1 && resolved[1] == L':' ? resolved.substr(0, 2) : L"[root]";
        std::map<uint64_t, dir_filerecord> tree;
        // The depth is passed less one, so "*1" asks for 0 and "*3" for 2. If the tree cannot be
        // collected, the folder itself still gets a filter.
        if (!collect_dir_tree(tree, record, int32_t(depth) - 1, ctx.volume, prefix)) {
            ctx.dir_filters.emplace(record, filter_metadata(record, resolved, filter_metadata::kind_dir_record));
            continue;
        }
        for (const auto& [n, d] : tree)
            ctx.dir_filters.emplace(n, filter_metadata(n, d.path, filter_metadata::kind_dir_record));
    }
    for (const auto& entry : ctx.file_path_filters) {
        std::wstring path = entry, stream;
        const size_t colon = entry.rfind(L':');
        // The last colon starts a stream name unless it is the drive's. In "C:\a.txt" the last
        // colon is also the first ":\", so there is no stream; "C:\a.txt:s" splits into "C:\a.txt"
        // and "s".
        if (colon != std::wstring::npos && entry.find(L":\\") != colon) {
            stream = entry.substr(colon + 1);
            path = entry.substr(0, colon);
        }
        uint64_t record = 0, parent = 0;
        std::wstring resolved;
        if (!find_inode_by_path(record, parent, resolved, ctx.volume, path, false, &ctx)) continue;
        // Entries naming the same file share one filter, which gathers their streams and can have
        // both whole_entry and named_streams set.
        auto it = ctx.inode_filters.find(record);
        if (it == ctx.inode_filters.end())
            it = ctx.inode_filters.emplace(record, filter_metadata(record, stream, filter_metadata::kind_record)).first;
        else
            it->second.names.insert(stream);
        if (stream.empty())
            it->second.whole_entry = 1;
        else
            it->second.named_streams = 1;
    }
}

// Record size of a stand-alone $MFT from the update-sequence count of its
// first record: (count - 1) x 512, accepted only as a power of two in
// 256..65536.
bool learn_mft_file_record_size(mft_entries_ctx& ctx)
{
    ctx.record_size_learned = 1;
    std::vector<uint8_t> head;
    if (!ctx.mft_file || !ctx.mft_file->read_at(head, 8, 0) || head.size() < 8) return false;
    // The count is stored low byte first at offset 6. It covers one check value plus one entry per
    // 512 bytes, so 3 gives 1024 and 9 gives 4096. Counts 0 and 1 give size 0 and 4 gives 1536,
    // all refused.
    const uint32_t count = static_cast<uint32_t>(head[6] | (head[7] << 8));
    const uint64_t size = count ? (uint64_t(count) - 1) * 512 : 0;
    if (!power_of_two_in(size, 256, 65536)) return false;
    ctx.record_size = static_cast<uint32_t>(size);
    return true;
}

// The first source named wins, in this order: $MFT file, a volume already set that validates, vmdk
// files, physical drive, image, partition, mounted device. A failure to open returns false without
// trying the next.
bool mft_entries_ctx::open_source()
{
    if (attached) return true;

    if (!mft_file_path.empty()) {
        const std::string path8 = uni::to_utf8(mft_file_path);
        if (!mft_file) {
            mft_file = new uni::fileio(mft_file_path, false, false);
            if (!mft_file->is_open()) {
                delete mft_file;
                mft_file = nullptr;
                problem("prob opening $MFT file: %s\n", path8);
                return false;
            }
        }
        if (!record_size_learned && !learn_mft_file_record_size(*this)) {
            delete mft_file;
            mft_file = nullptr;
            problem("prob reading $MFT file: %s (its first record gives no usable record size)\n", path8);
            return false;
        }
        source_description = mft_file_path;
        source_kind = source_mft_file;
        attached = 1;
        // Whole records only: 10000 bytes at 1024 each count as 9, and the last 784 bytes are left
        // out.
        record_count = mft_file->size() / mft_record_size(*this);
        return true;
    }

    if (!(volume && volume->validate(&validate_status))) {
        // A volume that no longer validates is dropped before another is opened, and freed only if
        // it is owned.
        if (volume && owns_volume) delete volume;
        volume = nullptr;
        if (!vmdk_files.empty()) {
            std::string names;
            // Builds a quoted list such as 'a.vmdk'; 'b.vmdk', used for both the error text and
            // the source description.
            for (const auto& f : vmdk_files) names += (names.empty() ? "'" : "; '") + uni::to_utf8(f) + "'";
            CNtfs* opened = nullptr;
            // An offset of 0 takes the first partition of the chain's disk.
            if (!open_ntfs_vmdk(vmdk_files, static_cast<int64_t>(volume_offset), &opened, false, false)) {
                problem("prob opening vmdk files: %s\n", names);
                return false;
            }
            volume = opened;
            source_description = (vmdk_files.size() > 1 ? L"vmdk files: " : L"vmdk file: ") + uni::to_wide(names);
        } else if (drive_number != -1) {
            volume = open_validated(new CNtfs(static_cast<uint32_t>(drive_number), volume_offset, false, false));
            if (!volume) {
                problem("prob opening physical drive: %s\n", std::to_string(drive_number));
                return false;
            }
            source_description = L"physical drive: " + std::to_wstring(drive_number);
        } else if (!volume_image_path.empty() || !image_path.empty()) {
            const std::wstring& path = !volume_image_path.empty() ? volume_image_path : image_path;
            volume = open_validated(new CNtfs(path, volume_offset, false, false, ntfs_source_path));
            if (!volume) {
                problem("prob opening ntfs volume in image: %s\n", uni::to_utf8(path));
                return false;
            }
            source_description = path;
        } else if (!partition_path.empty()) {
            std::string device;
            if (!platform::device_path_for(uni::to_utf8(partition_path), device)) {
                problem("prob opening partition: %s (drive letters have no meaning on this system)\n",
                        uni::to_utf8(partition_path));
                return false;
            }
            // rfind from position 0 can match only at the start, so this tests for a leading
            // double backslash, which marks a device path rather than a partition.
            const bool dev = partition_path.rfind(L"\\\\", 0) == 0;
            volume = open_validated(new CNtfs(device, 0, false, false, dev ? ntfs_source_device : ntfs_source_partition));
            if (!volume) {
                problem("prob opening partition: %s\n", uni::to_utf8(partition_path));
                return false;
            }
            source_kind = dev ? source_device_path : source_partition;
            source_description = L"partition: " + partition_path;
        } else if (!mounted_vmdk_path.empty()) {
            volume = open_validated(new CNtfs(mounted_vmdk_path, volume_offset, false, false, ntfs_source_device));
            if (!volume) {
                problem("prob opening device: %s\n", uni::to_utf8(mounted_vmdk_path));
                return false;
            }
            source_description = mounted_vmdk_path;
        }
        if (volume) {
            // The volume was created above, so it is freed here even if the one before it was only
            // borrowed.
            owns_volume = 1;
            record_size = volume->get_mft_record_size();
        }
    }
    // Reached by a volume just opened and by one set earlier, so both get their counts and sizes
    // here. With no source named, volume is null and the result is false.
    if (volume && volume->validate(&validate_status)) {
        attached = 1;
        record_count = volume->get_record_count();
        record_size = volume->get_mft_record_size();
        sector_size = volume->get_bytes_per_sector();
        if (regen_mft) {
            // Records then come from the copies found anywhere on the volume;
            // when none can be rebuilt the volume's own $MFT still serves.
            if (volume->regen_mft(volume->get_volume_offset()) && volume->use_mft_image()) {
                // Counted again because the rebuilt image may hold a different number of records
                // than the volume's own $MFT.
                record_count = volume->get_record_count();
            } else {
                problem("prob rebuilding $MFT from the records on the volume%s; records are read through its $MFT\n",
                        source_description.empty() ? std::string() : ": " + uni::to_utf8(source_description));
            }
        }
        // Comes last because the path lookups use this context with its volume, which by now has
        // its sizes and any rebuilt $MFT in place. An $MFT file source has returned before this
        // point, so its path filters are not resolved here.
        resolve_path_filters(*this);
    }
    return attached != 0;
}
