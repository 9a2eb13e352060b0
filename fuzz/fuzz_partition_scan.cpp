// Partition scans, NTFS volume selection, a raw scan's stretches, drive
// tables and the drive report over a disk image file holding the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "disk/drive_report.h"
#include "disk/disk_stretches.h"
#include "disk/drives.h"
#include "disk/ntfs_volume_select.h"
#include "disk/partition_scan.h"
#include "disk/raw_disk_io.h"
#include "frame/options/cmd_params.h"
#include "fuzz_check.h"

namespace {

// Puts the input in a temporary image file and runs the disk code on it through one RAW_DISK_IO.
// The path is built once per process and holds the process id, so that parallel fuzzers don't
// overwrite each other's image. A run writes the image, opens it, scans it, then closes and
// removes it. The drive calls share one drive_stats, which is filled before it is listed and
// reported.
const std::string& image_path() {
    static const std::string path = "/tmp/vok_fuzz_partition_scan_" + std::to_string(getpid()) + ".img";
    return path;
}

bool write_image(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(image_path().c_str(), "wb");
    if (!f) return false;
    // An empty input counts as written and leaves an empty image, so zero-length devices are tried
    // too.
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_image(data, size)) return 0;
    std::ostringstream os;
    {
        // Lives in the inner block so that it is destroyed before the image is removed.
        RAW_DISK_IO device(image_path());
        partition_list list;
        // Counts through the four combinations of the two flags, all adding to or reusing the same
        // list.
        for (int flags = 0; flags < 4; ++flags) scan_mbr_partitions(device, list, flags & 1, flags & 2);
        scan_gpt_partitions(device, list, true);

        // The stretches cover the device in order, none empty.
        const std::vector<disk_stretch> stretches = disk_stretches(device);
        uint64_t at = 0;
        for (const disk_stretch& s : stretches) {
            // Each stretch must begin where the one before ended, which rules out gaps, overlaps
            // and wrong order in one test.
            check(s.start == at && s.end > s.start);
            at = s.end;
        }
        check(stretches.empty() || at == device.disk_size());

        uint8_t found = 0;
        // The offset is a multiple of 512, and the two parts can't overlap as 255 << 9 is below 1
        // << 20. Bytes 1 and 2 give 1048576 + 1024 = 1049600.
        uint64_t offset = size >= 8 ? (uint64_t(data[0]) << 20 | uint64_t(data[1]) << 9) : 0;
        select_ntfs_volume(os, found, offset, device, size & 1);
        std::map<uint64_t, std::string> volumes;
        list_ntfs_volumes(os, found, volumes, device);
        offset = 0;
        select_ntfs_volume_in_buffer(os, data, size, offset, found, false);

        drive_stats drive;
        fill_drive_stats(drive, device, 0, "disk");
        read_drive_tables(drive, device);
        list_drive(drive, os);
        cmd_params options(0, false);
        options.delimiter = ",";
        build_drive_report(drive, os, options, size & 2);
        list_drive_partitions(drive, os, options);
    }
    std::remove(image_path().c_str());
    return 0;
}
