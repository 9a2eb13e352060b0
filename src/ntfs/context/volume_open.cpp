/*
 * Turns drive numbers, paths, device names and disk image files into validated volumes, and can
 * then resolve a path inside them to a record number. The open_ntfs functions set *out to null
 * first and pass what they build through keep_if_valid, so the caller ends up owning a validated
 * volume or holding null. The find_inode functions open first and look up second; when only the
 * lookup fails, the volume stays open in *volume and is still the caller's to delete.
 * Narrow-string overloads convert their text and call the wide ones. The last two functions place
 * the volume in an ntfs_volume_holder, which then owns it.
 */
#include "ntfs/context/volume_open.h"

#include <cstdio>
#include <new>

#include "disk/partition_scan.h"
#include "disk/raw_disk_io.h"
#include "disk/vmware_disk.h"
#include "frame/options/cmd_params.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/volume_holder.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "util/text/case_trim.h"
#include "util/text/paths.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"

namespace {

// Searching backwards from position 0 can only match at the start, so the rest of the string is
// not scanned.
bool starts_with(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

// Validates a freshly built volume; destroys it on failure.
bool keep_if_valid(CNtfs* v, CNtfs** out)
{
    *out = v;
    uint64_t mft = 0;
    if (v && v->validate(&mft)) return true;
    delete v;
    *out = nullptr;
    return false;
}

// The host path of a Windows volume or device name; false (with a message)
// when the platform maps it to nothing.
bool host_path(const std::wstring& name, std::wstring& out)
{
    std::string mapped;
    const std::string name8 = uni::to_utf8(name);
    if (!platform::device_path_for(name8, mapped)) {
        std::fprintf(stderr, "prob opening volume: %s (no device of this system has that name)\n", name8.c_str());
        return false;
    }
    out = uni::to_wide(mapped);
    return true;
}

bool open_named(const std::wstring& name, uint64_t offset, uint32_t type, CNtfs** out)
{
    *out = nullptr;
    std::wstring path = name;
    // For these two types the name must first be mapped to a host path; for other types it goes to
    // CNtfs as given.
    if ((type == 32 || type == 35) && !host_path(name, path)) return false;
    try {
        return keep_if_valid(new CNtfs(path, offset, false, false, type), out);
    } catch (const std::bad_alloc&) {
        *out = nullptr;
        return false;
    }
}

std::vector<std::wstring> path_components(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    // One separator is chosen for the whole path: a single '/' anywhere makes it '/', and
    // backslashes then stay inside the parts, so "a/b\c" gives "a" and "b\c".
    split_wstring(path, path.find(L'/') != std::wstring::npos ? L'/' : L'\\', parts, false, false);
    return parts;
}

bool is_dot_path(const std::wstring& path)
{
    const auto parts = path_components(path);
    return parts.size() == 1 && parts[0] == L".";
}

// Steps shared by the open-and-find operations once the volume is open.
bool find_in(CNtfs* volume, uint64_t& record, uint64_t& parent, std::wstring* resolved, const std::wstring& path,
             bool follow_links, cmd_params* options)
{
    // "." names the root directory, which is its own parent, so no lookup is needed.
    if (is_dot_path(path)) {
        record = k_root_record;
        parent = k_root_record;
        if (resolved) *resolved = path;
        return true;
    }
    // The lookup takes the resolved path by reference, so a local stands in when the caller passed
    // null.
    std::wstring local;
    return find_inode_by_path(record, parent, resolved ? *resolved : local, volume, path, follow_links, options);
}

std::vector<std::wstring> wide_list(const std::vector<std::string>& in)
{
    std::vector<std::wstring> out;
    uni::to_wide_list(out, in);
    return out;
}

// The first partition the partition readers find on the device: the MBR's,
// or behind a protective MBR the GPT's.
bool first_partition_of(RAW_DISK_IO& device, uint64_t& offset)
{
    partition_list list;
    if (!scan_mbr_partitions(device, list, false, false) || list.empty()) return false;
    const partition_info& first = list.front();
    // Refuses a zero sector size, which would divide by zero, and a start whose byte offset would
    // not fit 64 bits. With 512-byte sectors the highest accepted start is 2^55 - 1.
    if (first.m_sector_size == 0 || first.m_start_sector > ~0ull / first.m_sector_size) return false;
    offset = first.m_start_sector * first.m_sector_size;
    return true;
}

// When the condition is false, *out keeps what the caller had in it.
void give_utf8(std::string* out, const std::wstring& text, bool when)
{
    if (out && when) *out = uni::to_utf8(text);
}

}  // namespace

// Only a bare drive counts as a partition: "C:" and "C:\" do, while "C:\images\a.img" is a path to
// a file. Two leading backslashes mean a device, and 0 is returned for an empty path alone.
uint32_t ntfs_path_source_type(const std::wstring& path)
{
    if (path.empty()) return 0;
    if (starts_with(path, L"\\\\")) return ntfs_source_device;
    if (path.size() == 3 && path.find(L":\\") == 1) return ntfs_source_partition;
    if (path.size() == 2 && path.find(L':') == 1) return ntfs_source_partition;
    return ntfs_source_path;
}

bool open_ntfs_drive(uint32_t drive_number, uint64_t volume_offset, CNtfs** out, bool /*writable*/, bool reserved)
{
    if (!out) return false;
    *out = nullptr;
    try {
        // A volume that fails validation and one that cannot be allocated look the same to the
        // caller: false, with *out null.
        return keep_if_valid(new CNtfs(drive_number, volume_offset, false, reserved), out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool open_ntfs_volume(const std::wstring& path, CNtfs** out, bool /*writable*/, bool /*reserved*/, uint32_t type)
{
    if (!out) return false;
    *out = nullptr;
    if (path.empty()) return false;
    // A partition name is cut to its letter and a colon, so "C:\data\x" opens "C:".
    // open_volume_and_find_inode relies on this when it passes a full path.
    const std::wstring name = type == ntfs_source_partition ? path.substr(0, 1) + L":" : path;
    return open_named(name, 0, type, out);
}

bool open_ntfs_volume(const std::string& path, CNtfs** out, bool writable, bool reserved, uint32_t type)
{
    return open_ntfs_volume(uni::to_wide(path), out, writable, reserved, type);
}

bool open_ntfs_device_path(const std::wstring& path, uint64_t volume_offset, CNtfs** out, bool /*writable*/,
                           bool /*reserved*/)
{
    if (!out) return false;
    *out = nullptr;
    if (path.empty() || !starts_with(path, L"\\\\.\\")) return false;
    return open_named(path, volume_offset, ntfs_source_device, out);
}

bool open_ntfs_path(const std::wstring& path, uint64_t volume_offset, CNtfs** out, bool /*writable*/,
                    bool /*reserved*/)
{
    if (!out) return false;
    *out = nullptr;
    const uint32_t type = ntfs_path_source_type(path);
    // The type is 0 only for an empty path.
    if (!type) return false;
    return open_named(path, volume_offset, type, out);
}

bool open_ntfs_path(const std::string& path, uint64_t volume_offset, CNtfs** out, bool writable, bool reserved)
{
    return open_ntfs_path(uni::to_wide(path), volume_offset, out, writable, reserved);
}

bool open_ntfs_vmdk(const std::vector<std::wstring>& files, int64_t volume_offset, CNtfs** out, bool /*writable*/,
                    bool /*unused*/)
{
    if (!out) return false;
    *out = nullptr;
    if (files.empty()) return false;
    CNtfs* v = nullptr;
    RAW_DISK_IO* device = nullptr;
    try {
        v = new CNtfs();
        // If this allocation throws, v is already set and is deleted below; if the one before it
        // throws, both pointers are still null.
        device = new RAW_DISK_IO(files, false, false);
    } catch (const std::bad_alloc&) {
        delete device;
        device = nullptr;
    }
    if (!v) return false;
    if (!device || !device->opened) {
        delete device;
        delete v;
        return false;
    }
    // From here the volume holds the device, so this function no longer deletes it on its own.
    v->m_disk = device;
    v->m_disk_lent = 0;
    uint64_t offset = 0;
    // A positive offset is used as given. Zero or a negative value asks for a search: first the
    // partition tables, then the first partition the VMware chain reports, and if neither gives
    // one the volume is tried at offset 0.
    if (volume_offset > 0) {
        offset = uint64_t(volume_offset);
    } else if (!first_partition_of(*device, offset)) {
        if (const VMWARE_DISK_CHAIN* chain = device->vmware_chain()) offset = chain->first_partition_offset();
    }
    // The volume and the device both get the offset before keep_if_valid runs, since validation
    // has to look at the right place. The device takes it as two 32-bit halves: 0x100007E00
    // becomes high 1 and low 0x7E00.
    v->m_volume_offset = offset;
    device->partition_number = 0;
    device->start_offset_high = uint32_t(offset >> 32);
    device->start_offset_low = uint32_t(offset);
    return keep_if_valid(v, out);
}

bool open_ntfs_vmdk(const std::vector<std::string>& files, int64_t volume_offset, CNtfs** out, bool writable,
                    bool unused)
{
    return open_ntfs_vmdk(wide_list(files), volume_offset, out, writable, unused);
}

// Opens a name of a given or unknown type, with a second attempt under a changed name for some
// device names. volume_offset takes effect only where open_ntfs_path is called; the
// open_ntfs_volume attempts start at 0.
bool open_ntfs_by_name(CNtfs** out, const std::string& name8, uint32_t type, uint64_t volume_offset)
{
    if (!out) return false;
    *out = nullptr;
    const std::wstring name = uni::to_wide(name8);
    if (type == ntfs_source_path) return open_ntfs_path(name, volume_offset, out, false, false);
    std::wstring fallback;
    // The type is worked out from the name: a colon in second place means a partition, two leading
    // backslashes a device, and anything else goes to open_ntfs_path, which has its own rules.
    if (type == ntfs_source_invalid) {
        if (name.find(L':') == 1) {
            type = ntfs_source_partition;
        } else if (!starts_with(name, L"\\\\")) {
            return open_ntfs_path(name, volume_offset, out, false, false);
        } else {
            type = ntfs_source_device;
            std::wstring lower = name;
            to_lower_wide(lower);
            if (starts_with(name, L"\\\\?\\")) {
                // Unless the name is a snapshot's, the second attempt uses the whole name in lower
                // case.
                fallback = lower;
                const std::wstring prefix = uni::to_wide(vss_device_path(true, true));
                if (starts_with(lower, prefix.c_str())) {
                    // For a snapshot device, the second attempt drops whatever follows the device
                    // name: the prefix followed by "3\dir" is cut to the prefix and "3". With no
                    // backslash after the prefix there is nothing to drop, so the fallback is
                    // empty and no second attempt is made.
                    const size_t slash = name.find(L'\\', prefix.size());
                    fallback = slash == std::wstring::npos ? std::wstring() : name.substr(0, slash);
                }
            } else if (starts_with(name, L"\\\\.\\")) {
                fallback = lower;
                if (lower.compare(4, 7, L"snapid_") == 0 && lower.size() >= 48) {
                    const size_t slash = name.find(L'\\', 47);
                    fallback = slash == std::wstring::npos ? std::wstring() : name.substr(0, slash);
                }
            }
        }
    }
    // The name is tried exactly as given first, in its original case.
    if (open_ntfs_volume(name, out, false, false, type)) return true;
    if (fallback.empty()) return false;
    return open_ntfs_volume(fallback, out, false, false, type);
}

bool open_drive_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::wstring* resolved,
                               uint32_t drive_number, uint64_t volume_offset, const std::wstring& path,
                               bool follow_links, cmd_params* options, bool writable, bool reserved)
{
    if (!open_ntfs_drive(drive_number, volume_offset, volume, writable, reserved)) return false;
    // The parent starts as the root, before the lookup has a chance to set it.
    parent = k_root_record;
    return find_in(*volume, record, parent, resolved, path, follow_links, options);
}

bool open_drive_and_find_inode(CNtfs** volume, uint64_t& record, std::string* resolved, uint32_t drive_number,
                               uint64_t volume_offset, const std::string& path, bool follow_links,
                               cmd_params* options, bool writable, bool reserved)
{
    uint64_t parent = 0;
    std::wstring r;
    const bool ok = open_drive_and_find_inode(volume, record, parent, &r, drive_number, volume_offset,
                                              uni::to_wide(path), follow_links, options, writable, reserved);
    // The resolved path is handed back only after a successful lookup that followed links;
    // otherwise the caller's string is untouched.
    give_utf8(resolved, r, ok && follow_links);
    return ok;
}

bool open_volume_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::wstring* resolved,
                                const std::wstring& path, bool follow_links, cmd_params* options, bool writable,
                                bool reserved)
{
    parent = k_root_record;
    // This test is looser than ntfs_path_source_type: any path with a colon in second place is a
    // partition. "C:\dir\f" therefore opens volume "C:", and the full path, drive included, goes
    // on to the lookup.
    uint32_t type = ntfs_source_path;
    if (path.find(L':') == 1)
        type = ntfs_source_partition;
    else if (starts_with(path, L"\\\\"))
        type = ntfs_source_device;
    if (!open_ntfs_volume(path, volume, writable, reserved, type)) return false;
    return find_in(*volume, record, parent, resolved, path, follow_links, options);
}

bool open_volume_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::string* resolved,
                                const std::string& path, bool follow_links, cmd_params* options, bool writable,
                                bool reserved)
{
    // This returns before any opener runs, so *volume keeps the caller's value instead of becoming
    // null.
    if (path.empty()) return false;
    std::wstring r;
    const bool ok = open_volume_and_find_inode(volume, record, parent, &r, uni::to_wide(path), follow_links, options,
                                               writable, reserved);
    give_utf8(resolved, r, ok && follow_links);
    return ok;
}

bool open_volume_and_find_inode(CNtfs** volume, uint64_t& record, const std::string& path, cmd_params* options,
                                bool writable, bool reserved)
{
    // The parent is required by the call but not given to the caller, and links are not followed.
    uint64_t parent = 0;
    return open_volume_and_find_inode(volume, record, parent, static_cast<std::string*>(nullptr), path, false,
                                      options, writable, reserved);
}

bool open_path_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::wstring* resolved,
                              const std::wstring& volume_path, uint64_t volume_offset, const std::wstring& path,
                              bool follow_links, cmd_params* options, bool writable, bool reserved)
{
    // If opening fails, record and parent keep the caller's values, as nothing has written them
    // yet.
    if (!open_ntfs_path(volume_path, volume_offset, volume, writable, reserved)) return false;
    return find_in(*volume, record, parent, resolved, path, follow_links, options);
}

bool open_path_and_find_inode(CNtfs** volume, uint64_t& record, std::string* resolved, const std::string& volume_path,
                              uint64_t volume_offset, const std::string& path, bool follow_links, cmd_params* options,
                              bool writable, bool reserved)
{
    uint64_t parent = 0;
    std::wstring r;
    const bool ok = open_path_and_find_inode(volume, record, parent, &r, uni::to_wide(volume_path), volume_offset,
                                             uni::to_wide(path), follow_links, options, writable, reserved);
    give_utf8(resolved, r, ok && follow_links);
    return ok;
}

bool open_path_and_find_inode(CNtfs** volume, uint64_t& record, const std::string& volume_path,
                              uint64_t volume_offset, const std::string& path, cmd_params* options, bool writable,
                              bool reserved)
{
    return open_path_and_find_inode(volume, record, nullptr, volume_path, volume_offset, path, false, options,
                                    writable, reserved);
}

bool open_path_and_find_inode(CNtfs** volume, uint64_t& record, const std::string& volume_path,
                              const std::string& path, cmd_params* options, bool writable, bool reserved)
{
    // Same as the overload above with the volume at the very start of volume_path.
    return open_path_and_find_inode(volume, record, volume_path, 0, path, options, writable, reserved);
}

bool open_vmdk_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::wstring* resolved,
                              const std::vector<std::wstring>& files, int64_t volume_offset,
                              const std::wstring& path, bool follow_links, cmd_params* options, bool writable,
                              bool reserved)
{
    // A volume_offset of 0 or less lets open_ntfs_vmdk look for the first partition itself.
    if (!open_ntfs_vmdk(files, volume_offset, volume, writable, reserved)) return false;
    return find_in(*volume, record, parent, resolved, path, follow_links, options);
}

bool open_vmdk_and_find_inode(CNtfs** volume, uint64_t& record, std::string* resolved,
                              const std::vector<std::string>& files, int64_t volume_offset, const std::string& path,
                              bool follow_links, cmd_params* options, bool writable, bool reserved)
{
    uint64_t parent = 0;
    std::wstring r;
    const bool ok = open_vmdk_and_find_inode(volume, record, parent, &r, wide_list(files), volume_offset,
                                             uni::to_wide(path), follow_links, options, writable, reserved);
    give_utf8(resolved, r, ok && follow_links);
    return ok;
}

bool open_snapshot_path_and_find_inode(uint64_t& record, CNtfs** volume, std::wstring* resolved, uint64_t ignored,
                                       const std::wstring& volume_path, uint64_t volume_offset,
                                       const std::wstring& path, bool follow_links, cmd_params* /*options*/,
                                       bool writable, bool reserved)
{
    // The prefix is removed first, so both the "." test and the lookup see the path as it is
    // inside the snapshot's volume.
    const std::wstring inner = strip_snapshot_prefix(path);
    if (!open_ntfs_path(volume_path, volume_offset, volume, writable, reserved)) return false;
    if (is_dot_path(inner)) {
        record = k_root_record;
        if (resolved) *resolved = inner;
        return true;
    }
    std::wstring local;
    // The lookup wants a pointer it can write through, so it gets a copy, and whatever it stores
    // there is dropped.
    uint64_t unused = ignored;
    return find_inode_by_path_uncached(record, resolved ? *resolved : local, &unused, *volume, inner, follow_links);
}

bool attach_volume_by_name(ntfs_volume_holder* holder, const std::string& name, cmd_params* options, uint32_t type,
                           uint64_t volume_offset)
{
    if (!holder) return false;
    // The holder is emptied before the options are checked, so even a refused call releases its
    // earlier volume and context. Pointers taken from the holder before this call must not be used
    // again.
    holder->reset();
    if (!options || options->volume_holder) return false;
    if (open_ntfs_by_name(&holder->volume, name, type, volume_offset)) {
        // The options only refer to the holder, so it has to outlive their use of it.
        options->volume_holder = holder;
        return true;
    }
    delete holder->volume;
    holder->volume = nullptr;
    return false;
}

bool reopen_volume_by_letter(ntfs_volume_holder* holder, const std::string& name)
{
    if (!holder) return false;
    std::string letter = name.substr(0, 1);
    holder->drive_letter = to_lower(letter);
    // Unlike reset, this replaces only the context, the volume and the letter; name, flags and
    // values keep what they had. The context goes first because it was built on the volume.
    delete holder->context;
    holder->context = nullptr;
    delete holder->volume;
    holder->volume = nullptr;
    if (open_ntfs_by_name(&holder->volume, name, ntfs_source_invalid, 0)) return true;
    // With the letter cleared, holder_letter_matches no longer accepts the drive that failed to
    // open, only an empty key.
    holder->drive_letter.clear();
    return false;
}
