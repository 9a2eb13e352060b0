#include "app/options/trash_options.h"

#include <cstdio>
#include <cstdlib>

#include "frame/dir/file_ops.h"
#include "frame/options/args.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/partition_source.h"
#include "time/qe_time.h"
#include "util/text/qe_string.h"

trash_options::trash_options() : cmd_params(qe::time::now().filetime, true), _trash_inodes() {}

trash_options::~trash_options() = default;

std::string partition_root_of(const std::string& value) {
    if (value.empty()) return std::string();
    if (value.size() >= 2 && value[0] == '\\' && value[1] == '\\') {
        return value.back() == '\\' ? value : value + "\\";
    }
    if (value.size() >= 2 && value[1] == ':') return value.substr(0, 2) + "\\";
    return value.substr(0, 1) + ":\\";
}

namespace {

bool valid_cluster_size(uint32_t v) { return v != 0 && v % 512 == 0 && (v & (v - 1)) == 0; }

}  // namespace

bool trash_options::parse_options(std::vector<std::string>& args, const std::string& version) {
    if (args.empty()) return false;
    const bool no_ws_given = has_option("-no_whitespace", args, 1);
    if (!parse_common_options(args)) return false;

    blank_before_time = 0;
    if (csv && !no_ws_given) {
        no_whitespace = 0;
        blank_before_time = 1;
    }
    tool_id = "TRASH";
    version_text = version;

    std::string value;
    if (take_option("-rawscan", args, false)) {
        rawscan = 1;
        if (get_option_value("-cluster_size", value, args)) {
            uint32_t size = 0;
            parse_uint(value, size);
            if (!valid_cluster_size(size)) {
                std::fprintf(stderr, "invalid size [%d]\n", static_cast<int>(size));
                std::exit(-1);
            }
            m_cluster_bytes = size;
            m_cluster_bytes_set = 1;
        }
    }
    if (take_option("-mftscan", args, false)) mftscan = 1;
    if (take_option("-include_unalloc_clusters", args, false)) {
        mftscan = 1;
        m_use_index_lookup = 1;
        include_unalloc = 1;
    }
    if (take_option("-include_vss_clusters", args, false)) {
        mftscan = 1;
        m_use_index_lookup = 1;
        include_vss = 1;
    }

    const bool partition_given = get_option_value("-partition", value, args);
    // On this platform a partition is named by a mount point, a block device
    // or an image file; a drive text ("C:") keeps its Windows reading.
    const platform::partition_kind kind =
        partition_given ? platform::classify_partition_value(value) : platform::partition_kind::none;
    std::string folder_root;
    if (partition_given && kind == platform::partition_kind::mount_point) {
        folder_root = value.back() == '/' ? value : value + "/";
        partition_root = folder_root;
        if (mftscan) {
            // The volume is read from the device or image mounted there.
            partition_root = platform::mounted_source(value);
            if (partition_root.empty()) return false;
            m_use_index_lookup = 1;
        }
        partition_mode = 1;
    } else if (partition_given && kind == platform::partition_kind::volume_source) {
        // A device or image has no folders to walk: only its volume is read.
        if (!mftscan) return false;
        partition_root = value;
        m_use_index_lookup = 1;
        partition_mode = 1;
    } else if (partition_given) {
        partition_root = partition_root_of(value);
        if (partition_root.empty()) return false;
        if (mftscan) m_use_index_lookup = 1;
        partition_mode = 1;
    } else if (get_option_value("-image", value, args)) {
        if (!file_exists(value)) return false;
        image_path = value;
        std::string offset;
        if (get_option_value("-offset", offset, args)) parse_u64_text(offset, image_offset);
        m_use_index_lookup = 1;
        image_mode = 1;
    }

    if (partition_mode && kind == platform::partition_kind::volume_source) {
        // The recycle folder is looked up inside the volume; a source that is
        // no volume goes on to the volume scan, which says why.
        CNtfs volume(partition_root, 0, false, false, ntfs_source_partition);
        if (volume.is_valid()) {
            uint64_t record = 0, parent = 0;
            std::string resolved;
            if (find_inode_by_utf8_path(record, parent, resolved, &volume, "\\$Recycle.Bin", false, nullptr)) {
                recycle_dir = partition_root + "\\$Recycle.Bin";
            } else if (find_inode_by_utf8_path(record, parent, resolved, &volume, "\\RECYCLER", false, nullptr)) {
                recycle_dir = partition_root + "\\RECYCLER";
            } else {
                return false;
            }
        } else {
            recycle_dir = partition_root;
        }
    } else if (partition_mode) {
        // The recycle folder below the drive root or mount point.
        const std::string& root = kind == platform::partition_kind::mount_point ? folder_root : partition_root;
        if (file_exists(root + "$Recycle.Bin")) {
            recycle_dir = root + "$Recycle.Bin";
        } else if (file_exists(root + "RECYCLER")) {
            recycle_dir = root + "RECYCLER";
        } else {
            return false;
        }
    }
    if (get_option_value("-mftfile", value, args)) {
        m_source_path = value;
        m_use_index_lookup = 0;
        mftscan = 1;
    }
    if (take_option("-no_quil", args, false)) m_use_index_lookup = 0;
    return true;
}
