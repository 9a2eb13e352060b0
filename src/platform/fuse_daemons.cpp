#include "platform/fuse_daemons.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>

namespace platform {

namespace {

constexpr uint32_t misc_major = 10;
constexpr uint32_t fuse_minor = 229;
constexpr uint32_t loop_major = 7;

bool all_digits(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

std::string link_text(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool bytes_at(const std::string& text, size_t at, const char* want, size_t n) {
    return text.size() >= at + n && std::memcmp(text.data() + at, want, n) == 0;
}

uint16_t le16(const std::string& text, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(text[at]) | static_cast<uint8_t>(text[at + 1]) << 8);
}

// Four 16-byte entries before 0x55AA, one of them in use with a sound
// status byte.
bool partition_table(const std::string& head) {
    if (head.size() < 512 || static_cast<uint8_t>(head[510]) != 0x55 || static_cast<uint8_t>(head[511]) != 0xAA)
        return false;
    bool used = false;
    for (size_t e = 446; e < 510; e += 16) {
        const uint8_t status = static_cast<uint8_t>(head[e]);
        if (status != 0 && status != 0x80) return false;
        if (head[e + 4] != 0) used = true;
    }
    return used;
}

// The inode number the kernel gives the first PID namespace
// (PROC_PID_INIT_INO): any other is nested inside it.
constexpr uint64_t first_pid_namespace = 0xEFFFFFFCu;

bool nested_pid_namespace(const std::string& proc) {
    file_facts st;
    return stat_path(proc + "/self/ns/pid", st) && st.ino != first_pid_namespace;
}

// A small file of /proc, whole.
std::string proc_text(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) return text;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// The fdinfo file beside a descriptor's link ("/proc/7/fd/3" ->
// "/proc/7/fdinfo/3").
std::string fdinfo_of(const std::string& link) {
    const size_t slash = link.rfind('/');
    const size_t fd = link.rfind("/fd/", slash);
    return fd == std::string::npos ? std::string() : link.substr(0, fd) + "/fdinfo" + link.substr(slash);
}

// The "flags:" of an fdinfo text (octal) say the file was opened for
// writing only.
bool written_only(const std::string& fdinfo) {
    const size_t at = fdinfo.find("flags:");
    if (at == std::string::npos) return false;
    const unsigned long flags = std::strtoul(fdinfo.c_str() + at + 6, nullptr, 8);
    return (flags & O_ACCMODE) == O_WRONLY;
}

// The options of the proc file system mounted at `proc`: the mount the
// folder itself is reached through, else the last mounted there.
std::string proc_mount_options(const std::string& proc) {
    file_facts st;
    const bool told = stat_path(proc, st);
    char real[PATH_MAX];
    const std::string point = ::realpath(proc.c_str(), real) ? std::string(real) : proc;
    std::string options;
    for (const mount_entry& m : mount_table()) {
        if (m.type != "proc" || m.point != point) continue;
        if (told && st.mount_id != 0 && m.id == st.mount_id) return m.options;
        options = m.options;
    }
    return options;
}

bool hidden_by_proc(const std::string& proc) {
    std::vector<uint64_t> groups{::getegid()};
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> list(static_cast<size_t>(n));
        const int got = ::getgroups(n, list.data());
        for (int i = 0; i < got; ++i) groups.push_back(list[static_cast<size_t>(i)]);
    }
    return proc_hides_processes(proc_mount_options(proc), ::geteuid(), groups);
}

}  // namespace

uint64_t fuse_device_number() { return device_number(misc_major, fuse_minor); }

bool fuse_connection_of(const std::string& fdinfo, uint64_t& dev) {
    static const char key[] = "fuse_connection:";
    for (size_t at = 0; at < fdinfo.size();) {
        const size_t end = std::min(fdinfo.find('\n', at), fdinfo.size());
        if (fdinfo.compare(at, sizeof key - 1, key) == 0) {
            size_t i = at + sizeof key - 1;
            while (i < end && (fdinfo[i] == ' ' || fdinfo[i] == '\t')) ++i;
            uint64_t number = 0;
            const size_t first = i;
            for (; i < end && fdinfo[i] >= '0' && fdinfo[i] <= '9' && number <= UINT32_MAX; ++i)
                number = number * 10 + uint64_t(fdinfo[i] - '0');
            if (i == first || i != end || number > UINT32_MAX) return false;
            // The kernel's own numbering: twelve bits of major above
            // twenty of minor.
            dev = device_number(uint32_t(number >> 20), uint32_t(number & 0xFFFFF));
            return true;
        }
        at = end + 1;
    }
    return false;
}

bool proc_hides_processes(const std::string& options, uint64_t uid, const std::vector<uint64_t>& groups) {
    if (uid == 0) return false;
    bool hides = false;
    std::string seeing_group;
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string::npos) end = options.size();
        const std::string option = options.substr(start, end - start);
        if (option.rfind("hidepid=", 0) == 0) {
            const std::string value = option.substr(8);
            hides = value != "0" && value != "off";
        } else if (option.rfind("gid=", 0) == 0) {
            seeing_group = option.substr(4);
        }
        start = end + 1;
    }
    if (hides && !seeing_group.empty())
        for (uint64_t g : groups)
            if (std::to_string(g) == seeing_group) return false;
    return hides;
}

bool loop_binding_of_fd(int fd, loop_binding& out) {
    out = loop_binding();
    loop_info64 info {};
    if (::ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return errno == ENXIO;  // nothing bound
    out.bound = true;
    out.path.assign(reinterpret_cast<const char*>(info.lo_file_name),
                    strnlen(reinterpret_cast<const char*>(info.lo_file_name), sizeof info.lo_file_name));
    out.has_id = true;
    out.dev = device_number(major(info.lo_device), minor(info.lo_device));
    out.ino = info.lo_inode;
    return true;
}

fuse_daemons_seen fuse_daemons(const std::string& proc) {
    fuse_daemons_seen seen;
    DIR* all = ::opendir(proc.c_str());
    if (!all) return seen;
    seen.listed = true;
    const uint64_t fuse = fuse_device_number();
    const pid_t self = ::getpid();
    while (const dirent* p = ::readdir(all)) {
        if (!all_digits(p->d_name) || std::atoi(p->d_name) == self) continue;
        const std::string fds = proc + "/" + p->d_name + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir) {
            // Gone meanwhile, or another user's without the right to look.
            if (errno == EACCES || errno == EPERM) ++seen.closed_to_us;
            continue;
        }
        // The names /proc gives pick what to look at (a pipe or a socket is
        // none of these, and a stat of a file on a FUSE file system asks its
        // daemon); what the name picked is then told by its numbers.
        std::vector<std::pair<std::string, std::string>> named;
        size_t fuse_fds = 0;
        fuse_daemon daemon;
        daemon.serves_told = true;
        while (const dirent* e = ::readdir(dir)) {
            if (!all_digits(e->d_name)) continue;
            const std::string link = fds + "/" + e->d_name;
            std::string name = link_text(link);
            if (name.empty() || name[0] != '/') continue;
            if (name.find("fuse") != std::string::npos) {
                file_facts st;
                if (stat_path(link, st) && st.type() == char_device_type && st.rdev == fuse) {
                    ++fuse_fds;
                    uint64_t served = 0;
                    if (!fuse_connection_of(proc_text(proc + "/" + p->d_name + "/fdinfo/" + e->d_name), served))
                        daemon.serves_told = false;
                    else if (std::find(daemon.serves.begin(), daemon.serves.end(), served) == daemon.serves.end())
                        daemon.serves.push_back(served);
                    continue;
                }
            }
            named.emplace_back(link, std::move(name));
        }
        ::closedir(dir);
        if (fuse_fds == 0) continue;
        seen.fuse_descriptors += fuse_fds;
        for (auto& [link, name] : named) {
            file_facts st;
            if (!stat_path(link, st)) continue;
            if (st.type() != regular_file_type && st.type() != folder_type && st.type() != block_device_type) continue;
            // A file open for writing only is none the daemon reads: a log
            // it inherited from what started it (shared by every daemon
            // started there), not its storage.
            if (st.type() == regular_file_type && written_only(proc_text(fdinfo_of(link)))) continue;
            fuse_held h{st, std::move(name), false, {}};
            if (st.type() == block_device_type && device_major(st.rdev) == loop_major) {
                // Its node may be missing from this /dev: the daemon's own
                // descriptor leads to it.
                const int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                if (fd != -1) {
                    h.loop_told = loop_binding_of_fd(fd, h.loop);
                    ::close(fd);
                }
            }
            daemon.held.push_back(seen.held.size());
            seen.held.push_back(std::move(h));
        }
        seen.daemons.push_back(std::move(daemon));
    }
    ::closedir(all);
    // A kernel that names a connection for one descriptor names it for
    // every descriptor attached to one: a descriptor without it (a daemon
    // starting, before its mount) serves nothing yet.
    if (std::any_of(seen.daemons.begin(), seen.daemons.end(), [](const fuse_daemon& d) { return !d.serves.empty(); }))
        for (fuse_daemon& d : seen.daemons) d.serves_told = true;
    seen.nested_namespace = nested_pid_namespace(proc);
    seen.hidden_by_proc = hidden_by_proc(proc);
    return seen;
}

bool storage_signature(const std::string& head, const std::string& tail) {
    struct signature {
        const char* bytes;
        size_t size;
    };
    static const signature at_start[] = {
        {"EVF\x09\x0d\x0a\xff\x00", 8},  // EWF: E01 and its segments
        {"LVF\x09\x0d\x0a\xff\x00", 8},  // EWF: L01
        {"EVF2\x0d\x0a\x81\x00", 8},     // EWF2: Ex01
        {"LEF2\x0d\x0a\x81\x00", 8},     // EWF2: Lx01
        {"AFF10\x0d\x0a", 7},            // AFF
        {"QFI\xfb", 4},                   // qcow, qcow2
        {"KDMV", 4},                      // VMDK sparse extent
        {"COWD", 4},                      // VMDK ESX sparse extent
        {"# Disk DescriptorFile", 21},    // VMDK descriptor
        {"conectix", 8},                  // VHD: the footer's copy heading a dynamic disk
        {"vhdxfile", 8},                  // VHDX
        {"hsqs", 4},                      // SquashFS
        {"XFSB", 4},                      // XFS
        {"PK\x03\x04", 4},                  // ZIP, and AFF4 (a ZIP container)
        {"PK\x05\x06", 4},                  // an empty ZIP
        {"PK\x07\x08", 4},                  // a spanned ZIP's first piece
        {"7z\xbc\xaf\x27\x1c", 6},          // 7z
        {"Rar!\x1a\x07", 6},                // RAR 4 and 5
    };
    for (const signature& sig : at_start)
        if (bytes_at(head, 0, sig.bytes, sig.size)) return true;
    if (bytes_at(tail, 0, "conectix", 8) || bytes_at(tail, 1, "conectix", 8)) return true;  // VHD footer (512 or 511 bytes)
    if (bytes_at(head, 257, "ustar", 5)) return true;  // tar, POSIX and GNU
    // A ZIP's end record (after data put before it, as in a self-extracting
    // one): its comment keeps it within the last bytes.
    if (tail.size() >= 22 && tail.find(std::string("PK\x05\x06", 4)) != std::string::npos) return true;
    if (bytes_at(head, 3, "NTFS    ", 8) || bytes_at(head, 3, "EXFAT   ", 8)) return true;
    if (bytes_at(head, 54, "FAT1", 4) || bytes_at(head, 82, "FAT32   ", 8)) return true;
    if (bytes_at(head, 512, "EFI PART", 8) || bytes_at(head, 4096, "EFI PART", 8)) return true;
    if (head.size() >= 1024 + 58 && le16(head, 1024 + 56) == 0xEF53) return true;  // ext superblock
    return partition_table(head);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The tail after the last dot: a family's form, prefix and width.
bool tail_family(const std::string& tail, set_family& out) {
    // EWF: E, Ex, L, Lx, S, then two digits or two letters; past ".EZZ"
    // the first letter counts on (".FAA" ... ".ZZZ", ".FxAA" ...), letters
    // only.
    const bool x = tail.size() == 4 && (tail[1] == 'x' || tail[1] == 'X');
    if ((tail.size() == 3 || x) && is_letter(tail[0])) {
        const char first = char(std::tolower(static_cast<unsigned char>(tail[0])));
        const char a = tail[x ? 2 : 1], b = tail[x ? 3 : 2];
        const bool starts = first == 'e' || first == 'l' || (first == 's' && !x);
        const bool digits = is_digit(a) && is_digit(b), letters = is_letter(a) && is_letter(b);
        if ((starts && (digits || letters)) || (first > 'e' && letters)) {
            out.prefix = std::string(1, first) + (x ? "x" : "");
            out.form = 1;
            out.width = 2;
            out.letters = letters;
            out.past = !starts;
            return true;
        }
    }
    if (tail.size() >= 3 && std::all_of(tail.begin(), tail.end(), is_digit)) {
        out.prefix.clear();
        out.form = 2;
        out.width = tail.size();
        return true;
    }
    if (tail.size() == 2 && tail[0] >= 'a' && tail[0] <= 'z' && tail[1] >= 'a' && tail[1] <= 'z') {
        out.prefix.clear();
        out.form = 3;
        out.width = 2;
        return true;
    }
    return false;
}

}  // namespace

bool set_family_of(const std::string& name, set_family& out) {
    out = set_family();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.find('/') != std::string::npos) return false;
    if (!tail_family(name.substr(dot + 1), out)) return false;
    out.stem = name.substr(0, dot + 1);
    return true;
}

bool same_set(const set_family& family, const std::string& other, bool* past) {
    if (past) *past = false;
    set_family theirs;
    if (!set_family_of(other, theirs) || theirs.form != family.form) return false;
    if (family.form != 1) return theirs.prefix == family.prefix && theirs.stem == family.stem && theirs.width == family.width;
    if (lower(theirs.stem) != lower(family.stem)) return false;
    if (theirs.prefix == family.prefix) {
        if (past) *past = theirs.past;
        return true;
    }
    // Past its first letter, a set counts on through the later ones, its
    // "x" kept: ".FAA" and ".ZZZ" follow ".E01", ".MxAA" follows ".Lx01".
    // Named from such a name, the set's first letter is not known: any
    // earlier one of its form may be.
    const bool x_theirs = theirs.prefix.size() == 2, x_family = family.prefix.size() == 2;
    if (x_theirs != x_family) return false;
    const bool later = theirs.letters && theirs.prefix[0] > family.prefix[0];
    const bool earlier = family.past && theirs.prefix[0] < family.prefix[0];
    if (!later && !earlier) return false;
    // Letters past "E" may be another set's own (".LAA" of ".L01") or a
    // plain file's (".log"): only its bytes tell.
    if (past) *past = theirs.letters && theirs.prefix[0] > 'e';
    return true;
}

bool ewf_segment_head(const std::string& head) {
    for (const char* signature : {"EVF\x09\x0d\x0a\xff\x00", "LVF\x09\x0d\x0a\xff\x00", "EVF2\x0d\x0a\x81\x00",
                                  "LEF2\x0d\x0a\x81\x00"})
        if (head.compare(0, 8, signature, 8) == 0) return true;
    return false;
}

std::vector<std::string> vmdk_extent_names(const std::string& text) {
    std::vector<std::string> names;
    if (text.rfind("# Disk DescriptorFile", 0) != 0) return names;
    // Extent lines: an access word, a size in sectors, a kind, then the
    // file's name in quotes ("RW 4192256 SPARSE \"disk-s001.vmdk\"").
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t i = 0;
        bool access = false;
        for (const char* word : {"RW ", "RDONLY ", "NOACCESS "})
            if (line.rfind(word, 0) == 0) {
                access = true;
                i = std::strlen(word);
            }
        if (!access) continue;
        const size_t open = line.find('"', i), close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos || close == open + 1) continue;
        names.push_back(line.substr(open + 1, close - open - 1));
    }
    return names;
}

}  // namespace platform
