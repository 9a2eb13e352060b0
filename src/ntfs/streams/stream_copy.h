#pragma once
// Copies of one attribute's data (a collected _test_attribute_stats) to an
// output stream, standard output, a callback or a byte-sum sink, optionally
// with its MD5 and the allocation slack after it; and the extraction of a
// record's unnamed $DATA by record number.
//
// Sizes of a copy: D, the allocated size when asked for, else the larger of
// the data and valid data sizes; W, D cut to what the runs cover; bytes past
// the valid data size read as zeros (unless the allocated size is asked for,
// which copies the clusters as stored). Sparse runs are zeros, or left out
// when skip_sparse asks. The end of the runs ends a copy normally; a cluster
// the runs place that the device cannot deliver, or a compressed unit that
// does not decode, makes the copy false: a truncated stream never looks whole.
// An empty stream (a 0-byte file, $Volume's data) is copied as empty, true.
#include <cstdint>
#include <ostream>
#include <string>

#include "ntfs/records/attribute_stats.h"
#include "ntfs/streams/stream_reader.h"

class CNtfs;
class cmd_params;
namespace uni {
class fileio_stats;
}

// Copies the attribute to out. second is only reset and tested. With md5,
// md5_text receives the 32 hex digits of what was copied (32 zeros after a
// failed copy, empty after a refusal). options: debug-log lines and the byte
// counter (may be null).
bool copy_attribute_data(CNtfs* volume, _test_attribute_stats& attribute, std::ostream& out, std::ostream& second,
                         bool use_allocated, bool skip_sparse, bool follow_slack, bool md5, std::string& md5_text,
                         cmd_params* options);
bool copy_attribute_data_md5(CNtfs* volume, _test_attribute_stats& attribute, std::ostream& out,
                             std::ostream& second, bool use_allocated, bool skip_sparse, bool md5,
                             std::string& md5_text, cmd_params* options);
bool copy_attribute_to_stream(CNtfs* volume, _test_attribute_stats& attribute, std::ostream& out,
                              std::ostream& second, bool use_allocated, bool skip_sparse, cmd_params* options);
// Shows "chunk: %4d [%llx : %llx]" on the status line after each piece.
bool copy_attribute_with_progress(std::ostream& out, CNtfs* volume, _test_attribute_stats& attribute,
                                  bool use_allocated, bool skip_sparse, bool show_progress, cmd_params* options);
bool copy_attribute_to_stdout(CNtfs* volume, _test_attribute_stats& attribute, bool use_allocated, bool skip_sparse,
                              cmd_params* options);
// To the callback when one is given, else to out.
bool copy_attribute_to_callback(CNtfs* volume, _test_attribute_stats& attribute, std::ostream& out,
                                std::ostream& second, stream_callback callback, void* user, bool use_allocated,
                                bool md5, std::string& md5_text);
bool stream_attribute_to_callback(CNtfs* volume, _test_attribute_stats& attribute, stream_callback callback,
                                  void* user, bool use_allocated);
// The bytes from `start` to W in pieces of piece_size (a resident value
// whole, from offset 0).
bool read_attribute_chunks(stream_callback callback, void* user, CNtfs* volume, _test_attribute_stats& attribute,
                           uint32_t piece_size, uint64_t start);

// The first unnamed $DATA of the record, copied without slack or MD5.
bool extract_inode_data(CNtfs* volume, uint64_t record, std::ostream& out, bool use_allocated, bool skip_sparse,
                        cmd_params* options);
bool extract_inode_data_to_stream(std::ostream& out, CNtfs* volume, uint64_t record, bool use_allocated,
                                  bool skip_sparse, bool follow_slack, cmd_params* options);
// Byte sum of the record's whole allocated data into the statistics sink.
bool sum_inode_data(CNtfs* volume, uni::fileio_stats& stats, uint64_t record);
// The same for the record a path inside the volume names; record out: its number.
bool sum_path_data(CNtfs* volume, uni::fileio_stats& stats, uint64_t& record, const std::wstring& path);
