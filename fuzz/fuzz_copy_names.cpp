// The copy of "-action_copy_files" over names taken from a record: the
// entry's name, the stream's name and the text of the filter that chose it
// become one folder and one file name below the results folder. The first
// byte picks the record's state, the filter kind, "-use_orig_ext", the
// stream's type text and whether its data reads; the rest is split at 0x01
// bytes into the three names, each read as UTF-16LE so that any code unit
// (NUL, '/', '\', "..", lone surrogates) can appear.
//
// The results folder holds links planted once: "deleted-mft" names a folder
// outside it, "valid/catchall" the same folder, "valid/inodes" is a file.
// Whatever the names, nothing may appear outside the results folder or
// change there, a file in place is a regular file exactly two folders below
// the results folder, and no temporary file is left.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "util/text/uni.h"
#include "walker/entry_extraction.h"

namespace {

const char k_outside_text[] = "outside, never written";

struct places {
    std::string top, copies, outside, watched;
};

std::string read_whole(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd == -1) return text;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    ::close(fd);
    return text;
}

size_t entries_in(const std::string& folder)
{
    size_t count = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++count;
        ::closedir(d);
    }
    return count;
}

const places& setup()
{
    // Never destroyed: the exit handler below still needs it.
    static const places& p = *new places([] {
        places made;
        char folder[] = "/tmp/fuzz_copy_names_XXXXXX";
        check(::mkdtemp(folder) != nullptr);
        made.top = folder;
        made.copies = made.top + "/copies";
        made.outside = made.top + "/outside";
        made.watched = made.outside + "/watched.txt";
        // The scratch tree goes with the process.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(setup().top, ignored);
        });
        check(::mkdir(made.copies.c_str(), 0755) == 0);
        check(::mkdir(made.outside.c_str(), 0755) == 0);
        check(::mkdir((made.copies + "/valid").c_str(), 0755) == 0);
        const int fd = ::open(made.watched.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        check(fd != -1);
        check(::write(fd, k_outside_text, sizeof k_outside_text - 1) == ssize_t(sizeof k_outside_text - 1));
        ::close(fd);
        check(::symlink(made.outside.c_str(), (made.copies + "/deleted-mft").c_str()) == 0);
        check(::symlink(made.outside.c_str(), (made.copies + "/valid/catchall").c_str()) == 0);
        const int file = ::open((made.copies + "/valid/inodes").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        check(file != -1);
        ::close(file);
        return made;
    }());
    return p;
}

std::wstring utf16_text(const uint8_t* data, size_t size)
{
    std::wstring text;
    for (size_t i = 0; i + 1 < size; i += 2) text += wchar_t(data[i] | (data[i + 1] << 8));
    return text;
}

bool g_data_reads = true;

bool stand_in_stream(std::ostream& out, MFT_metadata& entry, mft_entries_ctx&, const NTFS_ATTRIBUTE_HEADER_EX*)
{
    if (!g_data_reads) return false;
    out.write("data", 4);
    for (size_t i = 0; i < sizeof entry.md5_digest; ++i) entry.md5_digest[i] = uint8_t(i * 17);
    return true;
}

NTFS_ATTRIBUTE_HEADER_EX resident_attribute(const std::wstring& name, const std::string& label)
{
    NTFS_ATTRIBUTE_HEADER_EX a;
    a.raw.assign(28, 0);
    a.raw[0] = 0x80;
    a.raw[16] = 4;   // value length
    a.raw[20] = 24;  // value offset
    std::memcpy(a.raw.data() + 24, "data", 4);
    a.name = name;
    a.label = label;
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const places& p = setup();
    const uint8_t flags = data[0];
    std::vector<std::wstring> parts(3);
    size_t part = 0, from = 1;
    for (size_t i = 1; i <= size && part < 3; ++i) {
        if (i == size || data[i] == 0x01) {
            parts[part++] = utf16_text(data + from, i - from);
            from = i + 1;
        }
    }

    mft_entries_ctx context;
    context.copy_dir = uni::to_wide(p.copies);
    context.entry_unallocated = flags & 1;
    context.use_orig_ext = (flags >> 1) & 1;
    context.cpu_instance = (flags & 0x80) ? int32_t(flags) : -1;
    g_data_reads = (flags & 0x40) == 0;
    MFT_metadata entry;
    switch ((flags >> 2) & 7) {
    case 0: entry.name_match = 1, entry.name_match_text = parts[2]; break;
    case 1: entry.ext_match = 1, entry.ext_match_text = parts[2]; break;
    case 2: entry.dir_match = 1, entry.dir_match_text = parts[2]; break;
    case 3: entry.wildcard_match = 1; break;
    case 4: entry.inode_match = 1; break;
    default: break;
    }
    const NTFS_ATTRIBUTE_HEADER_EX attribute =
        resident_attribute(parts[1], (flags & 0x20) ? "unnamed data" : uni::to_utf8(parts[1]));
    const _NTFS_STANDARD_INFO_EX standard_info;

    const std::string name = extracted_file_name(entry, context, 0, parts[0], attribute);
    check(!name.empty() && name.size() <= 255 && name.find('/') == std::string::npos && name != "." && name != "..");

    context.copied_path = parts[0];
    const uint64_t failed_before = context.copies_failed;
    const bool placed = copy_entry_data(entry, context, &standard_info, &attribute, &stand_in_stream);
    check(placed == (context.copies_failed == failed_before));

    // Nothing outside the results folder changed, and nothing went up.
    check(entries_in(p.outside) == 1);
    check(read_whole(p.watched) == k_outside_text);
    check(entries_in(p.top) == 2);
    // No temporary file is left at the top of the results folder.
    check(entries_in(p.copies) == 2);
    if (placed) {
        const std::string path = uni::to_utf8(context.copied_path);
        check(path.compare(0, p.copies.size() + 1, p.copies + "/") == 0);
        const std::string below = path.substr(p.copies.size() + 1);
        const size_t first = below.find('/');
        check(first != std::string::npos);
        const size_t second = below.find('/', first + 1);
        check(second != std::string::npos && below.find('/', second + 1) == std::string::npos);
        // Named after the digest the copy computed.
        check(below.substr(second + 1) == extracted_file_name(entry, context, 0, parts[0], attribute));
        struct stat st {};
        check(::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 4);
        // The next input starts from the same tree.
        ::unlink(path.c_str());
        const std::string folder = p.copies + "/" + below.substr(0, second);
        if (below.substr(first + 1, second - first - 1) != "catchall") ::rmdir(folder.c_str());
    }
    return 0;
}
