// Copy parameter block.
#include "ntfs/tools/copy_params.h"

namespace {

// Fills the parameter block for a precise copy. Each set_ method first clears the block, then
// records the inner path, the destination and, where given, the source and volume offset, and
// raises the one flag that tells where the data goes. assign works differently: it overwrites the
// path fields and leaves the rest alone. Null strings are stored as empty ones.
std::wstring text(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

}  // namespace

// Assigning a fresh object puts every field back to its default, so nothing from an earlier use,
// such as another destination flag, carries over.
void ntfs_copy_precise_params::clear() { *this = ntfs_copy_precise_params(); }

// Only the stream's pointer is stored, so the stream must stay alive until the block has been
// used.
void ntfs_copy_precise_params::set_stream_on_drive(const wchar_t* inner, std::ostream* out, int32_t drive,
                                                   uint64_t offset) {
    clear();
    inner_path = text(inner);
    out_stream = out;
    source_drive = drive;
    volume_offset = offset;
    to_stream = 1;
}

void ntfs_copy_precise_params::set_stream_on_image(const wchar_t* inner, std::ostream* out, const wchar_t* source,
                                                   uint64_t offset) {
    clear();
    inner_path = text(inner);
    out_stream = out;
    source_path = text(source);
    volume_offset = offset;
    to_stream = 1;
}

// Names no source: drive, source path and offset keep the defaults that clear gave them.
void ntfs_copy_precise_params::set_stream(const wchar_t* inner, std::ostream* out) {
    clear();
    inner_path = text(inner);
    out_stream = out;
    to_stream = 1;
}

void ntfs_copy_precise_params::set_stdout_on_drive(const wchar_t* inner, int32_t drive, uint64_t offset) {
    clear();
    inner_path = text(inner);
    source_drive = drive;
    volume_offset = offset;
    to_stdout = 1;
}

void ntfs_copy_precise_params::set_stdout_on_image(const wchar_t* inner, const wchar_t* source, uint64_t offset) {
    clear();
    inner_path = text(inner);
    source_path = text(source);
    volume_offset = offset;
    to_stdout = 1;
}

void ntfs_copy_precise_params::set_stdout(const wchar_t* inner) {
    clear();
    inner_path = text(inner);
    to_stdout = 1;
}

void ntfs_copy_precise_params::set_file_on_drive(const wchar_t* inner, const wchar_t* output, int32_t drive,
                                                 uint64_t offset) {
    clear();
    inner_path = text(inner);
    output_path = text(output);
    source_drive = drive;
    volume_offset = offset;
    to_file = 1;
}

void ntfs_copy_precise_params::set_file_on_image(const wchar_t* inner, const wchar_t* output, const wchar_t* source,
                                                 uint64_t offset) {
    clear();
    inner_path = text(inner);
    output_path = text(output);
    source_path = text(source);
    volume_offset = offset;
    to_file = 1;
}

void ntfs_copy_precise_params::set_file(const wchar_t* inner, const wchar_t* output) {
    clear();
    inner_path = text(inner);
    output_path = text(output);
    to_file = 1;
}

// Does not clear, so the destination flags, stream, drive and offset keep their earlier values.
// Call it after a set_ method, not before, because that method's clear would wipe the path list
// and report path set here.
void ntfs_copy_precise_params::assign(const std::wstring& inner, const std::wstring& output,
                                      const std::vector<std::wstring>& paths, const std::wstring& report,
                                      const std::wstring& source) {
    inner_path = inner;
    output_path = output;
    path_list = paths;
    report_path = report;
    source_path = source;
}
