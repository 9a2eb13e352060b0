#pragma once
// Carving lost Recycle-Bin records out of raw bytes: FILE records at
// 1024-byte steps and INFO2 databases at the start of a cluster, and the
// passes that feed the carvers every free cluster, every MFT record and every
// cluster of every shadow-copy store of a volume.
//
// The carvers work only while the run's results go to a file: with the
// results on standard output every call returns at once.
#include <cstdint>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "ntfs/collection/mft_walks.h"

class CNtfs;
class trash_options;

// The argument block of both carvers is the scan callback record of the
// walks: `volume` the source (CNtfs or RAW_DISK_IO), `context` the run's
// trash_options, `data`/`length` the bytes, `offset` their absolute byte
// offset and `index` the cluster number (the record number for one record).
using carve_context = scan_callback_data;

// FILE records inside the buffer and INFO2 data at the start of a window of
// the run's cluster size. Always 0.
int32_t carve_from_cluster(carve_context* context);
// False when carve_from_cluster, handed these bytes as one window (no more
// than the run's cluster, as the raw walk hands them), takes nothing from
// them: no "FILE" at a 1024-byte step and no INFO2 record size at the
// window's start. Reads the bytes alone (any thread may ask).
bool carve_cluster_may_find(const uint8_t* data, uint32_t length);
// One FILE record into the collection through the walk's record filter;
// 1 when it was added.
int32_t carve_mft_record(carve_context* context);
// carve_from_cluster with a "percent done" status line at every twelfth call.
int32_t carve_buffer_with_progress(void* source, trash_options* options, const uint8_t* buffer, uint32_t length,
                                   uint64_t byte_offset);

// The MFT pass (with `mftscan`) and the free-cluster pass (with
// `include_unalloc`). False for a missing or invalid volume or options, or a
// $Bitmap that could not be read.
bool scan_mft_and_unalloc(CNtfs* volume, trash_options* options);
// Every cluster of every shadow-copy store. False for a missing or invalid
// volume or options, or a catalog that could not be loaded.
bool scan_vss_stores(CNtfs* volume, trash_options* options);
// Every cluster of a store file's runs, each with the store's bytes from it
// on: 4096 of them where clusters are smaller (bounded by the store's end),
// else the cluster. Returns the clusters carved.
uint64_t carve_store_clusters(CNtfs* volume, trash_options* options, const std::vector<LCN_RUN_EX>& runs);
// Whether the volume holds a shadow-copy catalog file at all (a volume
// without shadow copies has none).
bool volume_has_vss_catalog(CNtfs* volume);
// Open a volume on a path (a partition with `partition_mode`, else an image
// with `image_mode`) and run one of the passes on it.
bool scan_volume_by_path(const std::string& path, trash_options* options);
bool scan_vss_by_path(const std::string& path, trash_options* options);

// Text of the window that carving an INFO2 database files.
inline constexpr char carve_from_cluster_text[] = "carve from cluster";
