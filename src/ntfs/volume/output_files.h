#pragma once
// Files the copy tools create: mode 0644, never one of the evidence files
// being read (the same device and inode as the volume's image or $MFT file).
#include <string>

class CNtfs;
class RAW_DISK_IO;

// True when path names the file the volume reads from.
bool output_is_input(const std::string& path, const CNtfs* volume);
// True when path names the file or device the reader has open.
bool output_is_device(const std::string& path, const RAW_DISK_IO* device);

// Creates (truncating, or keeping its content with append) a file with mode
// 0644 and closes it, so that a stream can open it; false when the file is
// an input of the volume or cannot be created.
bool prepare_output_file(const std::string& path, bool append, const CNtfs* volume);

// Opens the file for writing as prepare_output_file creates it; the
// descriptor (or -1) is the caller's.
int open_output_fd(const std::string& path, bool append, const CNtfs* volume);
