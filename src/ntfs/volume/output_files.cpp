// Output files of the copy tools.
#include "ntfs/volume/output_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "disk/raw_disk_io.h"
#include "frame/io/fileio.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"

namespace {

// Device and inode together identify a file whatever path leads to it, so a hard link under
// another name still matches. A negative descriptor or a failed fstat counts as no match.
bool same_file(const platform::file_facts& a, int fd) {
    if (fd < 0) return false;
    platform::file_facts b;
    if (uni::fstat_fd(fd, b) != 0) return false;
    return a.dev == b.dev && a.ino == b.ino;
}

}  // namespace

bool output_is_device(const std::string& path, const RAW_DISK_IO* device) {
    if (!device) return false;
    platform::file_facts facts;
    return platform::stat_path(path, facts, true) && same_file(facts, device->fd);
}

bool output_is_input(const std::string& path, const CNtfs* volume) {
    if (!volume) return false;
    if (output_is_device(path, volume->m_disk)) return true;
    platform::file_facts facts;
    if (!platform::stat_path(path, facts, true)) return false;
    if (volume->m_mft_file && same_file(facts, volume->m_mft_file->fd)) return true;
    // Compares by path as well, which still finds the $MFT file when m_mft_file is null.
    if (!volume->m_mft_file_path.empty()) {
        platform::file_facts mft;
        if (platform::stat_path(volume->m_mft_file_path, mft, true) && mft.dev == facts.dev && mft.ino == facts.ino)
            return true;
    }
    return false;
}

int open_output_fd(const std::string& path, bool append, const CNtfs* volume) {
    // The check has to come before open, because O_TRUNC would empty an input file at that moment.
    if (path.empty() || output_is_input(path, volume)) return -1;
    // The mode applies only when open creates the file, less the process umask; an existing file
    // keeps its own.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
}

bool prepare_output_file(const std::string& path, bool append, const CNtfs* volume) {
    const int fd = open_output_fd(path, append, volume);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
