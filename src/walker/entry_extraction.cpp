#include "walker/entry_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "frame/console/status_line.h"
#include "frame/dir/confined_folder.h"
#include "frame/io/fd_output.h"
#include "frame/io/output_place.h"
#include "frame/options/output_guard.h"
#include "platform/platform.h"
#include "platform/process_ends.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "time/qe_time.h"
#include "util/cell/line_ends.h"
#include "util/text/number_text.h"
#include "util/text/uni.h"

namespace {

constexpr size_t k_name_max = 255;  // bytes of one path component on Linux

// Cut to at most max bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, size_t max)
{
    text.resize(uni::utf8_cut_length(text, max));
}

std::string time_text(uint64_t filetime)
{
    const qe::time t(filetime, qe::time_type::filetime);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04u_%02u_%02u_%02u_%02u_%02u", unsigned(t.year()), unsigned(t.month()),
                  unsigned(t.day()), unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()));
    return buffer;
}

// A directory text as one folder name: rooted, separators as '-', blanks as
// '_', no ':'.
std::wstring directory_folder(std::wstring text)
{
    if (!text.empty() && (text[0] == L'\\' || text[0] == L'/')) text = L"[root]" + text;
    std::wstring out;
    for (wchar_t ch : text) {
        if (ch == L'\\' || ch == L'/')
            out += L'-';
        else if (ch == L' ')
            out += L'_';
        else if (ch != L':')
            out += ch;
    }
    return out;
}

std::wstring category(const MFT_metadata& e)
{
    if (e.name_match && !e.name_match_text.empty()) return extraction_safe_name(e.name_match_text);
    if (e.ext_match && !e.ext_match_text.empty()) return extraction_safe_name(e.ext_match_text);
    if (e.dir_match && !e.dir_match_text.empty()) return extraction_safe_name(directory_folder(e.dir_match_text));
    if (e.wildcard_match) return L"wildcard";
    if (e.inode_match) return L"inodes";
    return L"catchall";
}


// A text from the evidence fit for one line of standard error: control bytes
// are shown as '?', so a name cannot move the examiner's cursor or end the
// line.
std::string visible(std::string text)
{
    return show_line_endings(text);  // as the rows show names
}

// The copy folder, made with its missing folders when it is first needed and
// reached without a link however it was spelled: from the place the output
// guard judged when it judged one, so that what was decided is what gets
// written; `path` receives its plain spelling. -1 with errno when it cannot
// be had.
int open_copy_folder(const mft_entries_ctx& context, std::string& path, std::string& why)
{
    path = confined::normalised_folder_path(uni::to_utf8(context.copy_dir));
    const output_place& place = context.copy_folder_place;
    if (place.empty()) {
        const int fd = confined::open_folder_path(path, true);
        if (fd == -1) why = std::strerror(errno);
        return fd;
    }
    output_refusal refusal = output_refusal::none;
    int error = 0;
    const int fd = open_place_folder(place, true, refusal, error);
    if (fd != -1) return fd;
    // Something put on the way since the guard looked is said as the
    // guard says it.
    if (refusal == output_refusal::none) why = std::strerror(errno);
    else why = refusal_reason(refusal, error);
    return -1;
}

// The folder `name` opened below the copy folder, judged as the copy folder
// was before anything is made in it: one mounted there (the evidence, say)
// is no place for a copy. -1 with `why` ("NAME REASON") when refused, with
// errno's reason when it cannot be opened.
int judged_child(int fd, const std::string& name, const mft_entries_ctx& context, std::string& why)
{
    if (fd == -1) {
        why = std::strerror(errno);
        return -1;
    }
    if (context.copy_folder_place.empty()) return fd;
    int error = 0;
    const output_refusal refusal = judge_opened(fd, context.copy_folder_place, error);
    if (refusal == output_refusal::none) return fd;
    confined::close_quietly(fd);
    why = name + " " + refusal_reason(refusal, error);
    return -1;
}

// The entry's folder below the open results tree `root` (whose text is
// `root_path`), state first, then category, each made when missing, none
// reached through a link and each judged; a category folder that cannot be
// had sends the file to "catchall". -1 with `why` when neither can; `path`
// receives the folder's text, '/' last.
int open_extraction_folder(const MFT_metadata& entry, const mft_entries_ctx& context, int root,
                           const std::string& root_path, std::string& path, std::string& why)
{
    const std::string state_name = context.entry_unallocated ? "deleted-mft" : "valid";
    const int state = judged_child(confined::open_child_folder(root, state_name, true), state_name, context, why);
    if (state == -1) return -1;
    std::string name = uni::to_utf8(category(entry));
    cut_utf8(name, k_name_max);
    int folder = judged_child(confined::open_child_folder(state, name, true), state_name + "/" + name, context, why);
    if (folder == -1) {
        name = "catchall";
        folder = judged_child(confined::open_child_folder(state, name, true), state_name + "/" + name, context, why);
    }
    confined::close_quietly(state);
    if (folder != -1) path = root_path + (root_path == "/" ? "" : "/") + state_name + "/" + name + "/";
    return folder;
}

// Whether the file `name` of `folder`, found where the copy was to go, is
// this copy made before: a regular file of one name (not a link to a file
// elsewhere) whose bytes are those of the temporary file just written. False
// with errno 0 when it is another file, with the reading's errno otherwise.
bool holds_this_copy(int root, const std::string& temporary, const platform::file_facts& written, int folder,
                     const std::string& name)
{
    struct stat there {}, ours {};
    const int existing = confined::open_regular_file(folder, name, there);
    if (existing == -1 || there.st_nlink != 1) {
        confined::close_quietly(existing);
        errno = 0;
        return false;
    }
    const int copy = confined::open_regular_file(root, temporary, ours);
    platform::file_facts reopened;
    bool same = copy != -1 && platform::stat_fd(copy, reopened);
    if (same && (reopened.dev != written.dev || reopened.ino != written.ino)) {
        same = false;
        errno = ESTALE;  // the temporary file was replaced: it is not what was written
    }
    same = same && confined::same_contents(existing, copy);
    confined::close_quietly(copy);
    confined::close_quietly(existing);
    return same;
}

// Streams the attribute into a new file of the results tree, whose text is
// `root_path`, and gives it its final name there. False with the reason in
// `why`; nothing is left behind and no file that was there before is
// opened for writing, replaced or removed.
bool copy_into_tree(MFT_metadata& entry, mft_entries_ctx& context, int root, const std::string& root_path,
                    const _NTFS_STANDARD_INFO_EX& standard_info, const NTFS_ATTRIBUTE_HEADER_EX& attribute,
                    entry_stream_fn stream, std::string& why)
{
    std::string prefix;
    if (context.cpu_instance >= 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", unsigned(context.cpu_instance));
        prefix = hex;
    }
    std::string temporary;
    // Made and remembered with the ending signals held, so that no signal
    // falls between the two and leaves it behind; removed on the way out
    // when one ends the run before it is placed.
    struct armed_temporary {
        int slot = -1;
        ~armed_temporary() { platform::forget_temporary(slot); }
    } armed;
    platform::file_facts made;
    bool measured = false;
    int fd = -1;
    {
        const platform::ending_signals_held held;
        fd = confined::create_unique_file(root, prefix + "__temp__", ".bin", temporary);
        if (fd != -1) {
            platform::temporary_made();
            measured = platform::stat_fd(fd, made);
            if (measured) armed.slot = platform::remember_temporary(root, temporary, made.dev, made.ino);
        }
    }
    if (fd == -1) {
        why = std::strerror(errno);
        return false;
    }
    if (!measured) {
        // Never the case on a file just made: without its numbers it could
        // not be told from another put at its name later.
        why = std::strerror(errno);
        ::unlinkat(root, temporary.c_str(), 0);
        ::close(fd);
        return false;
    }
    // Only the file made here is removed: one another process has put at
    // its name since is left as it is.
    const auto remove_temporary = [&] { platform::remove_own_file(root, temporary, made.dev, made.ino); };
    uni::fd_output_buffer buffer(fd);
    std::ostream out(&buffer);
    const bool streamed = stream(out, entry, context, &attribute);
    out.flush();
    platform::file_facts written;
    const bool sized = platform::stat_fd(fd, written);
    const bool closed = ::close(fd) == 0;
    if (buffer.error() != 0 || !closed || !streamed || !sized) {
        why = buffer.error() != 0 ? std::strerror(buffer.error())
              : !closed           ? std::strerror(errno)
              : !streamed         ? "its data could not be read"
                                  : "the copy cannot be measured";
        remove_temporary();
        return false;
    }

    std::string folder_path;
    const int folder = open_extraction_folder(entry, context, root, root_path, folder_path, why);
    if (folder == -1) {
        remove_temporary();
        return false;
    }
    const std::string name =
        extracted_file_name(entry, context, standard_info.modified(), context.copied_path, attribute);
    // What takes the name is the file written here, not one put at the
    // temporary name since.
    if (!platform::names_own_file(root, temporary, made.dev, made.ino)) {
        why = "another file took the place of " + temporary;
        confined::close_quietly(folder);
        return false;
    }
    bool placed = confined::move_no_replace(root, temporary, folder, name);
    if (!placed) {
        // One name is one time, digest and entry name: the file there may be
        // this copy, made before, but only its bytes can say so. Anything
        // else stays as it is.
        const int error = errno;
        placed = error == EEXIST && holds_this_copy(root, temporary, written, folder, name);
        if (!placed)
            why = error != EEXIST ? std::strerror(error)
                  : errno != 0    ? std::strerror(errno)
                                  : "another file has its name: " + name;
        remove_temporary();
    }
    confined::close_quietly(folder);
    if (placed) context.copied_path = uni::to_wide(folder_path + name);
    return placed;
}

}  // namespace

uint64_t attribute_stream_size(const NTFS_ATTRIBUTE_HEADER_EX& a)
{
    if (a.raw.size() < 24) return 0;
    if (a.non_resident()) return a.raw.size() >= 48 ? a.allocated_size() : 0;
    return uint32_t(a.raw[16] | (a.raw[17] << 8) | (a.raw[18] << 16) | (uint32_t(a.raw[19]) << 24));
}

std::wstring extraction_safe_name(std::wstring name)
{
    // A host name holds neither a '/' nor a NUL, which NTFS names may.
    for (auto& ch : name)
        if (ch == L'/' || ch == L'\0') ch = L'_';
    if (name == L".") return L"_";
    if (name == L"..") return L"__";
    return name;
}

std::string extracted_file_name(const MFT_metadata& entry, const mft_entries_ctx& context, uint64_t modified,
                                const std::wstring& display_name, const NTFS_ATTRIBUTE_HEADER_EX& attribute)
{
    std::string md5;
    bytes_to_hex(md5, entry.md5_digest, 16, false);
    md5.resize(32, '0');
    const std::string head = time_text(modified) + "_" + md5 + "_";
    std::string stream;
    if (!attribute.name.empty()) stream = "." + uni::to_utf8(extraction_safe_name(attribute.name));
    if (!attribute.label.empty() && attribute.label != "unnamed data") {
        std::string type = attribute.label;
        for (auto& ch : type)
            if (ch == '/') ch = '_';
        stream += "_" + type;
    }
    const std::string tail = context.use_orig_ext ? "" : ".bin";
    std::string name = uni::to_utf8(extraction_safe_name(display_name));
    const size_t fixed = head.size() + tail.size();
    if (fixed + stream.size() > k_name_max) cut_utf8(stream, k_name_max - fixed);
    cut_utf8(name, k_name_max - fixed - stream.size());
    return head + name + stream + tail;
}

std::string extraction_folder(const MFT_metadata& entry, const mft_entries_ctx& context)
{
    std::string path, root_path, why;
    const int root = open_copy_folder(context, root_path, why);
    if (root == -1) return path;
    confined::close_quietly(open_extraction_folder(entry, context, root, root_path, path, why));
    confined::close_quietly(root);
    return path;
}

bool copy_entry_data(MFT_metadata& entry, mft_entries_ctx& context, const _NTFS_STANDARD_INFO_EX* standard_info,
                     const NTFS_ATTRIBUTE_HEADER_EX* attribute, entry_stream_fn stream)
{
    if (!standard_info || !attribute || attribute->raw.empty() || attribute_stream_size(*attribute) == 0 || !stream)
        return false;
    ++context.copies_tried;
    std::string why, root_path;
    const int root = open_copy_folder(context, root_path, why);
    const bool placed =
        root != -1 && copy_into_tree(entry, context, root, root_path, *standard_info, *attribute, stream, why);
    confined::close_quietly(root);
    if (placed) return true;
    ++context.copies_failed;
    std::string stream_text = attribute->name.empty() ? attribute->label : uni::to_utf8(attribute->name);
    clear_status_line_if_enabled(&context);
    std::fprintf(stderr, "prob copying %s of record %llu into %s: %s\n", visible(stream_text).c_str(),
                 static_cast<unsigned long long>(entry.record_number), root_path.c_str(),
                 why.c_str());
    return false;
}
