/*
 * Answers what reading a path would do to access times, from statfs, statvfs, stat and the mount
 * table, without opening or listing anything. mount_reading_effect judges a single path by its
 * mount flags, file-system kind and owner. reading_meets_marked_mount applies it first to the path
 * itself, then to the mount points found below it in the table. marked_mounts_of_files keeps those
 * verdicts per mount, the one state held between calls. Beside this, the text helpers undo the
 * mount table's escapes and split an overlay's options into layers.
 */
#include "platform/mount_facts.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

// FUSE is left out: an NTFS volume served by a FUSE daemon reports the fuse number, so callers
// that care test for that kind separately.
bool windows_kind(uint64_t magic) {
    return magic == fs_kind::ntfs || magic == fs_kind::ntfs3 || magic == fs_kind::msdos || magic == fs_kind::exfat;
}

bool examiners_kind(uint64_t magic) {
    for (uint64_t kind : {fs_kind::ext, fs_kind::xfs, fs_kind::btrfs, fs_kind::tmpfs, fs_kind::ramfs, fs_kind::f2fs,
                          fs_kind::zfs, fs_kind::bcachefs, fs_kind::jfs, fs_kind::reiserfs})
        if (magic == kind) return true;
    return false;
}

bool memory_kind(uint64_t magic) { return magic == fs_kind::tmpfs || magic == fs_kind::ramfs; }

std::string fs_kind_name(uint64_t magic) {
    switch (magic) {
    case fs_kind::ntfs:
    case fs_kind::ntfs3: return "NTFS";
    case fs_kind::msdos: return "FAT";
    case fs_kind::exfat: return "exFAT";
    case fs_kind::fuse: return "FUSE";
    case fs_kind::overlay: return "overlay";
    case fs_kind::ext: return "ext";
    case fs_kind::xfs: return "XFS";
    case fs_kind::btrfs: return "Btrfs";
    case fs_kind::tmpfs: return "tmpfs";
    default: break;
    }
    // Room for the longest result: "0x", 16 hex digits and the closing null make 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(magic));
    return text;
}

std::string mount_text_unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte (\377 is 255). A backslash
        // without three such digits after it is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool fs_magic_of(const std::string& path, uint64_t& out) {
    struct statfs facts {};
    if (path.empty() || ::statfs(path.c_str(), &facts) != 0) return false;
    // f_type is signed on common systems; going through 32 bits keeps a number with its top bit
    // set, such as Btrfs's 0x9123683E, from being sign-extended and matching no fs_kind value.
    out = static_cast<uint32_t>(facts.f_type);
    return true;
}

reading_effect mount_reading_effect(const std::string& folder, std::string& why) {
    why.clear();
    struct statvfs flags {};
    struct stat own {};
    // A folder that cannot be asked counts as having no effect, so `none` also covers a failed
    // call.
    if (folder.empty() || ::statvfs(folder.c_str(), &flags) != 0 || ::stat(folder.c_str(), &own) != 0)
        return reading_effect::none;
    if (flags.f_flag & ST_RDONLY) return reading_effect::none;
    uint64_t magic = 0;
    // A folder of the examiner's own file systems is no evidence volume.
    if (!fs_magic_of(folder, magic) || (magic != fs_kind::fuse && !windows_kind(magic))) return reading_effect::none;
    // Has to come before the ST_NOATIME test below, which would otherwise clear a FUSE mount on a
    // flag its daemon does not see.
    if (magic == fs_kind::fuse) {
        // The daemon keeps the times itself: the kernel's O_NOATIME and
        // mount flags do not reach it.
        why = "mounted read-write by FUSE, whose reading sets the access times of what it reads";
        return reading_effect::fuse_sets_access_times;
    }
    if (flags.f_flag & ST_NOATIME) return reading_effect::none;
    // The kernel grants O_NOATIME to root and to a file's owner. The owner of `folder` stands here
    // for the owner of what lies in it.
    if (::geteuid() == 0 || own.st_uid == ::geteuid()) return reading_effect::none;
    why = "mounted read-write with files of another user, whose access times reading would set";
    return reading_effect::access_times_of_another_owner;
}

bool fs_magic_of_fd(int fd, uint64_t& out) {
    struct statfs facts {};
    if (fd < 0 || ::fstatfs(fd, &facts) != 0) return false;
    out = static_cast<uint32_t>(facts.f_type);
    return true;
}

namespace {

// A backslash keeps the character after it.
std::string backslash_unescaped(const std::string& text) {
    std::string out;
    // A backslash at the very end has nothing to keep and stays in the result.
    for (size_t i = 0; i < text.size(); ++i) out += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
    return out;
}

// Layers separated by unescaped ':'; a backslash keeps the character after it.
void add_layers(const std::string& list, std::vector<std::string>& out) {
    // "/a\:b:/c::/d" gives "/a:b", "/c" and "/d": the empty piece between two colons is dropped,
    // so the mark before data-only layers leaves no entry while their order stays.
    std::string layer;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '\\' && i + 1 < list.size()) {
            layer += list[++i];
        } else if (list[i] == ':') {
            if (!layer.empty()) out.push_back(layer);
            layer.clear();
        } else {
            layer += list[i];
        }
    }
    if (!layer.empty()) out.push_back(layer);
}

}  // namespace

overlay_layers overlay_layers_of(const std::string& options) {
    overlay_layers layers;
    size_t start = 0;
    // With `<=`, text ending in a comma gets one more round on an empty option, which has no '='
    // and is passed over.
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string::npos) end = options.size();
        // The split at commas comes before the octal escapes are undone, so a comma written "\054"
        // inside a folder's name does not end the option. Backslash escapes are a second layer,
        // undone later: "\134:" becomes "\:" here and a plain colon in add_layers.
        const std::string option = mount_text_unescaped(options.substr(start, end - start));
        const size_t equals = option.find('=');
        if (equals != std::string::npos) {
            const std::string key = option.substr(0, equals), value = option.substr(equals + 1);
            if (key == "lowerdir") {
                add_layers(value, layers.lower);
            } else if (key == "lowerdir+" || key == "datadir+") {
                // Holds a single layer, so its colons do not separate and the value is taken
                // whole.
                if (!value.empty()) layers.lower.push_back(value);
            } else if (key == "upperdir") {
                layers.upper = backslash_unescaped(value);
            }
        }
        start = end + 1;
    }
    return layers;
}

namespace {

// A path under `point` ("/" holds everything).
bool under_point(const std::string& real, const std::string& point) {
    // The character after the prefix must be a slash, or "/mnt/ab" would count as lying under
    // "/mnt/a".
    return real.rfind(point, 0) == 0 &&
           (point == "/" || real.size() == point.size() || real[point.size()] == '/');
}

// How many names `point` lies below the folder `real` (1: an entry of it);
// 0 when it does not.
size_t names_below(const std::string& real, const std::string& point) {
    // For `real` "/mnt" and `point` "/mnt/a/b" the prefix is "/mnt/", the rest "a/b" holds one
    // slash, and the result is 2. A point equal to `real` is shorter than the prefix and gives 0.
    const std::string prefix = real == "/" ? real : real + "/";
    if (real.empty() || point.size() <= prefix.size() || point.compare(0, prefix.size(), prefix) != 0) return 0;
    return 1 + size_t(std::count(point.begin() + std::ptrdiff_t(prefix.size()), point.end(), '/'));
}

// Empty when the path cannot be resolved; the table searches below then match nothing by path.
std::string real_path_of(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace

std::string mount_point_in(const std::vector<mount_entry>& table, const std::string& real, uint64_t mount_id) {
    // An id of 0 means none is known. That, or an id the table lacks, falls through to the search
    // by path.
    if (mount_id != 0)
        for (const mount_entry& m : table)
            if (m.id == mount_id) return m.point;
    std::string best;
    for (const mount_entry& m : table)
        if (under_point(real, m.point) && m.point.size() >= best.size()) best = m.point;
    return best;
}

std::vector<std::string> mount_points_below(const std::vector<mount_entry>& table, const std::string& real,
                                            uint32_t levels) {
    std::vector<std::string> found;
    for (const mount_entry& m : table) {
        const size_t names = names_below(real, m.point);
        // Several mounts stacked on one point share its name, which is listed once.
        if (names != 0 && names <= levels && std::find(found.begin(), found.end(), m.point) == found.end())
            found.push_back(m.point);
    }
    return found;
}

bool reading_meets_marked_mount(const std::string& path, uint32_t levels, marked_mount& out) {
    out = marked_mount();
    file_facts st;
    if (path.empty() || !stat_path(path, st)) return false;
    const std::string real = real_path_of(path);
    std::vector<mount_entry> table;
    const bool table_read = read_mount_table(table);
    if (mount_reading_effect(path, out.why) != reading_effect::none) {
        out.point = table_read ? mount_point_in(table, real, st.mount_id) : std::string();
        // Without a table entry the message still needs a place to name: the real path, or the
        // path as given.
        if (out.point.empty()) out.point = real.empty() ? path : real;
        return true;
    }
    if (st.type() != folder_type || !table_read) return false;
    // A folder listed `levels` deep lists the folders mounted that deep, and
    // reads the files mounted in them, one name further.
    const uint32_t reach = levels == UINT32_MAX ? levels : levels + 1;
    // `reach` leaves UINT32_MAX as it is, since adding 1 would wrap to 0 and find no mount at all.
    for (const std::string& point : mount_points_below(table, real, reach)) {
        file_facts at;
        if (!stat_path(point, at, false)) continue;
        // With `levels` 0 on "/d", a file mounted at "/d/f" is one name down and is judged, while
        // a folder mounted at "/d/sub" is skipped because its contents are not listed.
        if (at.type() == folder_type && names_below(real, point) > levels) continue;
        if (mount_reading_effect(point, out.why) == reading_effect::none) continue;
        out.point = point;
        out.below = true;
        return true;
    }
    out.why.clear();
    return false;
}

bool marked_mounts_of_files::leaves_no_trace(const std::string& path, const file_facts& st, marked_mount& out) {
    // Device and mount id are compared together, as one file system can be mounted twice with
    // different flags. The verdict on the first file met stands for later ones on that mount, and
    // `out` is left untouched when it is unmarked.
    for (const judged& j : judged_)
        if (j.dev == st.dev && j.mount_id == st.mount_id) {
            if (j.marked) out = j.mount;
            return !j.marked;
        }
    judged j;
    j.dev = st.dev;
    j.mount_id = st.mount_id;
    j.marked = reading_meets_marked_mount(path, 0, j.mount);
    if (j.marked) out = j.mount;
    // `j` is moved from here, so `out` has to be filled before this line.
    judged_.push_back(std::move(j));
    return !judged_.back().marked;
}

bool proc_present() { return ::access("/proc/self/mountinfo", R_OK) == 0; }

bool sysfs_present() {
    struct stat st {};
    return ::stat("/sys/dev/block", &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
