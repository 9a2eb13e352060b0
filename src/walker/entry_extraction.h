#pragma once
// Copying one attribute of an entry into the results tree of
// "-action_copy_files": streamed into a new file of a name no file had while
// its digests are computed, then moved to a name made of the modification
// time, the MD5 and the entry's name, below a folder for the record's state
// and one for the filter that chose it. The copy folder and its missing
// folders are made when the first copy needs them. No link is followed, on
// the way to the folder or inside it, and no file already there is opened
// for writing, replaced or removed, so nothing is ever written outside the
// tree or into the source. A file found under a copy's name is that copy
// only when it holds the copy's bytes under that one name.
#include <ostream>
#include <string>

class MFT_metadata;
class mft_entries_ctx;
struct _NTFS_STANDARD_INFO_EX;
struct NTFS_ATTRIBUTE_HEADER_EX;

// Writes the attribute's data to out and its digests into the entry; false
// when the data cannot be read.
using entry_stream_fn = bool (*)(std::ostream& out, MFT_metadata& entry, mft_entries_ctx& context,
                                 const NTFS_ATTRIBUTE_HEADER_EX* attribute);

// The attribute's size: allocated size when non-resident, value length when
// resident; 0 when its header is too short to say.
uint64_t attribute_stream_size(const NTFS_ATTRIBUTE_HEADER_EX& attribute);

// A name from the evidence made safe as one component of a host path: '/'
// becomes '_', and "." or ".." become "_" or "__".
std::wstring extraction_safe_name(std::wstring name);

// "yyyy_mm_dd_hh_mm_ss_<md5>_<name>[.<stream>][_<type>][.bin]", at most 255
// bytes of UTF-8: a longer name is cut at a character boundary (then the
// stream name, when the name alone cannot make room).
std::string extracted_file_name(const MFT_metadata& entry, const mft_entries_ctx& context, uint64_t modified,
                                const std::wstring& display_name, const NTFS_ATTRIBUTE_HEADER_EX& attribute);

// The folder below copy_dir for the entry: state ("valid" or "deleted-mft")
// and category, both made (copy_dir too), below copy_dir's plain spelling;
// ends with '/'. Empty when it cannot be had.
std::string extraction_folder(const MFT_metadata& entry, const mft_entries_ctx& context);

// copied_path holds the display name on entry and the extracted file's path
// on success. True when the file is in place; a stream that was to be copied
// and was not is counted in the context and said on standard error.
bool copy_entry_data(MFT_metadata& entry, mft_entries_ctx& context, const _NTFS_STANDARD_INFO_EX* standard_info,
                     const NTFS_ATTRIBUTE_HEADER_EX* attribute, entry_stream_fn stream);
