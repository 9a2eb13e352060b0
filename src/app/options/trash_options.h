#pragma once
// The tool's option object: at once the run's common options (cmd_params),
// its collection (_trash_inodes) and the tool's own options.
#include <cstdint>
#include <string>
#include <vector>

#include "app/collect/trash_inodes.h"
#include "frame/options/cmd_params.h"

class trash_options : public cmd_params, public _trash_inodes {
public:
    std::string partition_root;   // "-partition": drive root, such as "C:\"
    std::string image_path;       // "-image"
    uint64_t progress_total = 0;
    uint64_t image_offset = 0;    // "-offset"
    std::string recycle_dir;      // recycle folder found below partition_root
    std::vector<std::string> recycle_dirs;  // every one found there, recycle_dir first
    // A "-partition" folder that is there and holds no recycle folder: an
    // answer (no bin), not a command line to correct.
    std::string bin_missing_root;
    std::string partition_folder; // "-partition" mount point: the file system read
    uint8_t partition_mode = 0;
    uint8_t image_mode = 0;
    uint8_t rawscan = 0;
    uint8_t mftscan = 0;
    uint8_t include_unalloc = 0;
    uint8_t include_vss = 0;
    uint64_t progress_count = 0;
    uint32_t raw_record_size = 0; // the raw scan's record size from the boot sector, 0 = unknown
    // A raw scan of one stretch of a disk reads [raw_range_start,
    // raw_range_end) of the image alone; an end of 0 reads it whole.
    uint64_t raw_range_start = 0;
    uint64_t raw_range_end = 0;
    // The problem parse_options said is a fact the system hides, not a use
    // of the options: no banner or usage follows it.
    uint8_t problem_of_system = 0;

    trash_options();
    ~trash_options() override;

    // Takes the common options, then the tool's own, out of args. False (after
    // a line on standard error that says why) sends the run to the banner and
    // usage, unless `problem_of_system` is set. A word beginning with '-'
    // that no option takes is refused.
    bool parse_options(std::vector<std::string>& args, const std::string& version);
};

// The drive root of a "-partition" value: a path beginning with two
// backslashes whole (with one trailing backslash), else "X:\". Empty for an
// empty value.
std::string partition_root_of(const std::string& value);
