/*
 * Empties and fills the per-file records. A log record is filled either from facts the caller
 * already has or by a load from the file system, whose time unit and directory flag are then
 * turned into kind bits. The narrow overloads convert the path and forward to the wide ones.
 */
#include "frame/options/file_stats.h"

#include "platform/platform.h"
#include "util/text/uni.h"

void file_stats::clear() {
    path.clear();
    inode = size = 0;
    mtime = btime = ctime = atime = 0;
    mode = 0;
    time_type = 0;
    is_dir = flag2 = flag3 = 0;
    note.clear();
}

void log_record::reset() {
    clear();
    kind = 0;
    flag = 0;
    sequence = 0;
    position = 0;
    list1.clear();
    list2.clear();
}

log_record::log_record(const std::wstring& p, const void* stat_record, const std::string& n) {
    set(p, stat_record, n);
}

bool log_record::load(const std::wstring& p, const std::string& n) {
    if (!file_stats::load(p)) return false;
    // Stored after the base load, which clears the record.
    path = uni::to_utf8(p);
    if (is_dir) kind |= kind_directory;
    if (time_type == 8 || time_type == 16) kind |= kind_unix_times;
    if (time_type == 1) kind |= kind_filetimes;
    // An empty note leaves the current one alone.
    if (!n.empty()) note = n;
    return true;
}

bool log_record::load(const std::string& p, const std::string& n) { return load(uni::to_wide(p), n); }

bool log_record::set(const std::wstring& p, const void* stat_record, const std::string& n) {
    // Resetting before the path test means a refused call leaves an empty record, not the previous
    // item's facts.
    reset();
    if (p.empty()) return false;
    if (!stat_record) return load(p, n);
    const auto& f = *static_cast<const platform::file_facts*>(stat_record);
    path = uni::to_utf8(p);
    inode = f.ino;
    size = f.size;
    mtime = static_cast<uint64_t>(f.mtime_sec);
    ctime = static_cast<uint64_t>(f.ctime_sec);
    atime = static_cast<uint64_t>(f.atime_sec);
    mode = f.mode;
    kind |= kind_unix_times;
    // The top four bits of the mode hold the file type: 0x41ED gives 0x4000, a directory.
    if ((f.mode & 0xF000) == 0x4000) {
        kind |= kind_directory;
        is_dir = 1;
    }
    note = n;
    return true;
}

bool log_record::set(const std::string& p, const void* stat_record, const std::string& n) {
    return set(uni::to_wide(p), stat_record, n);
}
