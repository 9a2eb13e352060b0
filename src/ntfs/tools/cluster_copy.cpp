// Cluster range copy with report.
#include "ntfs/tools/cluster_copy.h"

#include <unistd.h>

#include <iomanip>
#include <memory>
#include <sstream>

#include "disk/positioned_io.h"
#include "disk/raw_disk_io.h"
#include "frame/io/fileio.h"
#include "ntfs/context/volume_open.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/output_files.h"
#include "util/text/uni.h"

namespace {

// Report text gathered and written in large pieces.
class report_writer {
public:
    // A negative descriptor means there is no report, and flush then does nothing.
    explicit report_writer(int fd) : fd_(fd) {}
    ~report_writer() { flush(); }
    std::ostringstream& text() { return text_; }
    void maybe_flush() {
        // Writes once more than 65536 bytes are pending, which bounds the memory a long range
        // needs.
        if (text_.tellp() > (1 << 16)) flush();
    }
    void flush() {
        if (fd_ < 0) return;
        const std::string s = text_.str();
        if (!s.empty()) uni::write_fd_fully(fd_, s.data(), s.size());
        // Replacing the text empties the buffer but leaves the formatting state alone, so the '0'
        // fill and right alignment set once at the start hold for the whole report.
        text_.str(std::string());
    }

private:
    int fd_;
    std::ostringstream text_;
};

std::ostream& hex(std::ostream& out, uint64_t value, int digits) {
    return out << std::hex << std::setw(digits) << value;
}

}  // namespace

// Opens the output, writes the report heading, then reads each cluster from first up to first +
// count and writes it at its own offset. A failed cluster makes the result false but does not stop
// the loop, so the readable rest is still copied.
bool copy_clusters_of_volume(CNtfs& volume, const std::string& source_text, uint64_t volume_offset, int64_t first,
                             int64_t count, const std::string& output, const std::string& report) {
    const int out_fd = open_output_fd(output, false, &volume);
    if (out_fd < 0) return false;
    const uint64_t start = volume.get_disk_start_offset();
    // A report that cannot be opened leaves -1 here, and the copy goes on without one.
    int report_fd = report.empty() ? -1 : open_output_fd(report, false, &volume);
    report_writer rw(report_fd);
    std::ostringstream& r = rw.text();
    if (report_fd >= 0) {
        r << std::right << std::setfill('0');
        r << "drive/partition:       " << source_text << '\n';
        hex(r << "volume_offset:         0x", volume_offset, 12) << '\n';
        const uint16_t bps = volume.get_bytes_per_sector();
        // The sector count is shown as 0 when the sector size is 0, which avoids a division by
        // zero.
        hex(r << "start of partition:    0x", start, 12) << " bytes [0x" << std::hex << (bps ? start / bps : 0)
                                                       << " sectors]\n";
        hex(r << "starting LCN           0x", uint64_t(first), 12) << '\n';
        hex(r << "num clusters           0x", uint64_t(count), 12) << " [" << std::dec << count << "]\n\n";
    }
    bool all_read = true;
    const uint64_t cs = volume.m_cluster_size > 0 ? uint64_t(volume.m_cluster_size) : 0;
    int64_t end = 0;
    // A range that would run past the largest int64_t is cut there: first = INT64_MAX - 5 with
    // count 100 ends at INT64_MAX.
    if (__builtin_add_overflow(first, count, &end)) end = INT64_MAX;
    for (int64_t c = first; c < end && cs; ++c) {
        uint8_t* buffer = nullptr;
        uint32_t length = uint32_t(cs);
        uint64_t position = 0;
        const bool ok = volume.read_cluster_alloc(uint64_t(c), &buffer, &length, &position);
        // Takes ownership whether or not the read worked, so each pass through the loop releases
        // its buffer with delete[].
        std::unique_ptr<uint8_t[]> owned(buffer);
        // The offset depends on the cluster's place in the range, not on what was written before,
        // so a failure does not shift later data. With first 100 and 4096-byte clusters, cluster
        // 102 lands at byte 8192.
        const uint64_t out_at = uint64_t(c - first) * cs;
        if (ok) {
            if (report_fd >= 0) {
                hex(r << "cluster num            0x", uint64_t(c), 12) << ",   physical addr:  0x";
                // The start of the partition is added to the position the read returned, giving an
                // address counted from the start of the disk.
                hex(r, position + start, 16);
                if (length == cs) r << " [ok]";
                r << '\n';
            }
            if (pwrite_full(out_fd, buffer, length, out_at) != int64_t(length)) all_read = false;
            // A short cluster is still written as far as it goes, but it counts as a failure and
            // gets no [ok] in the report.
            if (length != cs) all_read = false;
        } else {
            all_read = false;
            if (report_fd >= 0) hex(r << "clusters               0x", uint64_t(c), 12) << " [failed]\n";
        }
        rw.maybe_flush();
    }
    // This must come before the descriptor is closed. It also leaves the buffer empty, so the
    // writer's destructor, which runs after the close, has nothing to write.
    rw.flush();
    ::close(out_fd);
    if (report_fd >= 0) ::close(report_fd);
    return all_read;
}

bool copy_drive_clusters(uint32_t drive, uint64_t volume_offset, int64_t first, int64_t count,
                         const std::string& output, const std::string& report) {
    CNtfs* opened = nullptr;
    if (!open_ntfs_drive(drive, volume_offset, &opened, false, false)) return false;
    // Owns the opened volume and deletes it on return, after the copy has finished with it.
    std::unique_ptr<CNtfs> volume(opened);
    return copy_clusters_of_volume(*volume, std::to_string(drive), volume_offset, first, count, output, report);
}

bool copy_drive_clusters(uint32_t drive, uint64_t volume_offset, int64_t first, int64_t count,
                         const std::wstring& output, const std::wstring& report) {
    return copy_drive_clusters(drive, volume_offset, first, count, uni::to_utf8(output), uni::to_utf8(report));
}

bool copy_volume_clusters(const std::vector<std::string>& disks, const std::string& volume_path,
                          uint64_t volume_offset, int64_t first, int64_t count, const std::string& output,
                          const std::string& report) {
    // A volume that does not open is not looked for on a physical drive.
    CNtfs* opened = nullptr;
    // A non-empty disk list selects the VMDK route; volume_path then serves only as the source
    // text in the report.
    const bool ok = disks.empty() ? open_ntfs_path(volume_path, volume_offset, &opened, false, false)
                                  : open_ntfs_vmdk(disks, int64_t(volume_offset), &opened, false, false);
    if (!ok) return false;
    std::unique_ptr<CNtfs> volume(opened);
    return copy_clusters_of_volume(*volume, volume_path, volume_offset, first, count, output, report);
}

bool copy_volume_clusters(const std::vector<std::wstring>& disks, const std::wstring& volume_path,
                          uint64_t volume_offset, int64_t first, int64_t count, const std::wstring& output,
                          const std::wstring& report) {
    // Converts each disk name in order, so an empty list stays empty and still selects the path
    // route.
    std::vector<std::string> names;
    for (const auto& d : disks) names.push_back(uni::to_utf8(d));
    return copy_volume_clusters(names, uni::to_utf8(volume_path), volume_offset, first, count,
                                uni::to_utf8(output), uni::to_utf8(report));
}
