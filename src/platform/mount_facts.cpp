#include "platform/mount_facts.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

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
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(magic));
    return text;
}

std::string mount_text_unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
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
    out = static_cast<uint32_t>(facts.f_type);
    return true;
}

reading_effect mount_reading_effect(const std::string& folder, std::string& why) {
    why.clear();
    struct statvfs flags {};
    struct stat own {};
    if (folder.empty() || ::statvfs(folder.c_str(), &flags) != 0 || ::stat(folder.c_str(), &own) != 0)
        return reading_effect::none;
    if (flags.f_flag & ST_RDONLY) return reading_effect::none;
    uint64_t magic = 0;
    // A folder of the examiner's own file systems is no evidence volume.
    if (!fs_magic_of(folder, magic) || (magic != fs_kind::fuse && !windows_kind(magic))) return reading_effect::none;
    if (magic == fs_kind::fuse) {
        // The daemon keeps the times itself: the kernel's O_NOATIME and
        // mount flags do not reach it.
        why = "mounted read-write by FUSE, whose reading sets the access times of what it reads";
        return reading_effect::fuse_sets_access_times;
    }
    if (flags.f_flag & ST_NOATIME) return reading_effect::none;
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
    for (size_t i = 0; i < text.size(); ++i) out += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
    return out;
}

// Layers separated by unescaped ':'; a backslash keeps the character after it.
void add_layers(const std::string& list, std::vector<std::string>& out) {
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
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string::npos) end = options.size();
        const std::string option = mount_text_unescaped(options.substr(start, end - start));
        const size_t equals = option.find('=');
        if (equals != std::string::npos) {
            const std::string key = option.substr(0, equals), value = option.substr(equals + 1);
            if (key == "lowerdir") {
                add_layers(value, layers.lower);
            } else if (key == "lowerdir+" || key == "datadir+") {
                if (!value.empty()) layers.lower.push_back(value);
            } else if (key == "upperdir") {
                layers.upper = backslash_unescaped(value);
            }
        }
        start = end + 1;
    }
    return layers;
}

bool proc_present() { return ::access("/proc/self/mountinfo", R_OK) == 0; }

bool sysfs_present() {
    struct stat st {};
    return ::stat("/sys/dev/block", &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
