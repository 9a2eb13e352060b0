/*
 * Types a file by its leading bytes and prints the result as one delimited line. classify does the
 * matching: it reads the head through read_file_prefix, tries the type list on it and, when the
 * type's description names an executable format, loads the file from disk again for the executable
 * list. detect_exe_type and describe_exe_type both print from what it returns; they differ in
 * column order, in how they treat ELF and in whether an unknown type still gives a line.
 */
#include "walker/exe_type.h"

#include <iomanip>

#include "frame/dir/file_ops.h"
#include "frame/io/fileio.h"
#include "walker/byte_signatures.h"

namespace {

// Both pointers point into the caller's pattern vectors, which must outlive this object; null
// means that no pattern matched.
struct typed_file {
    const extended_pattern* type = nullptr;
    const extended_pattern* executable = nullptr;
    std::string extension;
    bool has_extension = false;
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The head of the file into the caller's buffer, then the type pattern and,
// for an executable type, the executable pattern over the whole file.
bool classify(const char* path, uint8_t* buffer, uint32_t size, const std::vector<extended_pattern>& types,
              const std::vector<extended_pattern>& executables, bool elf_is_executable, typed_file& result)
{
    // Becomes the count really read, so a file of 100 bytes in a buffer of 512 is matched over 100
    // bytes and not over stale buffer content.
    uint32_t read = size;
    if (!read_file_prefix(path, buffer, read)) return false;
    const std::string text(path);
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos) {
        result.has_extension = true;
        result.extension = text.substr(dot + 1);
    }
    uint32_t offset = 0, index = 0;
    // With size 0 the type stays null but the call still succeeds, which lets detect_exe_type fall
    // back on the extension.
    if (size != 0 && match_patterns(buffer, read, types, offset, index)) result.type = &types[index];
    if (!result.type || executables.empty()) return true;
    const std::string& d = result.type->description;
    if (!contains(d, "PE") && !contains(d, "MZ") && !(elf_is_executable && contains(d, "ELF"))) return true;
    std::vector<uint8_t> whole;
    // If this second read fails or nothing matches, executable stays null and the type found above
    // still counts.
    if (read_file_head(whole, text, 0xFFFFFFFFu) &&
        match_patterns(whole.data(), uint32_t(whole.size()), executables, offset, index))
        result.executable = &executables[index];
    return true;
}

// Keeps a description in one column when the delimiter is a comma.
std::string commas_to_semicolons(std::string text)
{
    for (char& c : text)
        if (c == ',') c = ';';
    return text;
}

// Left-aligned in `width` columns; the stream's own adjustment is kept.
void field(std::ostream& out, const std::string& text, int width)
{
    // Only the flags need restoring, since the width drops back to 0 after one insertion.
    const auto flags = out.flags();
    out << std::left << std::setw(width) << text;
    out.flags(flags);
}

// The result fits its column if keep + 3 is at most longest: with 10 and 6, a text of 11
// characters becomes 6 plus three points, 9 in all.
std::string cut(const std::string& text, size_t longest, size_t keep)
{
    return text.size() > longest ? text.substr(0, keep) + "..." : text;
}

}  // namespace

bool read_file_prefix(const char* path, uint8_t* buffer, uint32_t& size)
{
    if (!path) return false;
    uni::fileio file;
    if (!file.open(std::string(path), false, false, false)) return false;
    const uint64_t file_size = file.size();
    bool ok = file_size != 0;
    // The cast loses nothing, because file_size is below a 32-bit size here. A capacity of 0 reads
    // nothing and succeeds for a non-empty file, even with a null buffer.
    if (ok && size > file_size) size = uint32_t(file_size);
    if (ok && size != 0) ok = buffer && file.read_at(buffer, size, 0);
    file.close();
    return ok;
}

bool detect_exe_type(const char* path, uint8_t* buffer, uint32_t size, const std::vector<extended_pattern>& types,
                     const std::vector<extended_pattern>& executables, std::ostream& out,
                     const std::string& delimiter)
{
    typed_file f;
    if (!classify(path, buffer, size, types, executables, false, f)) return false;
    if (f.type) {
        field(out, commas_to_semicolons(f.type->description), 15);
        out << delimiter;
    } else if (size != 0) {
        field(out, "unk", 30);
        out << delimiter;
    } else if (f.has_extension) {
        field(out, f.extension, 30);
        out << delimiter;
    }
    field(out, f.has_extension ? f.extension : std::string(" "), 10);
    out << delimiter;
    field(out, path, 45);
    out << delimiter;
    if (f.executable) out << f.executable->description;
    out << std::endl;
    return true;
}

bool describe_exe_type(const char* path, uint8_t* buffer, uint32_t size, const std::vector<extended_pattern>& types,
                       const std::vector<extended_pattern>& executables, std::ostream& out,
                       const std::string& delimiter)
{
    // Without head bytes no type can be found, so the file is not even opened.
    if (size == 0) return false;
    typed_file f;
    if (!classify(path, buffer, size, types, executables, true, f) || !f.type) return false;
    field(out, commas_to_semicolons(f.type->description), 15);
    out << delimiter;
    field(out, cut(f.extension, 10, 6), 10);
    out << delimiter;
    field(out, f.executable ? cut(f.executable->description, 30, 25) : std::string(" "), 30);
    out << delimiter << path << std::endl;
    return true;
}
