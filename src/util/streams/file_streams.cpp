/*
 * Opens the standard file streams by names in several encodings. Each name is first brought to a
 * UTF-8 string, then passed to the base class open, so a failed open shows in the stream's own
 * state and must be checked there. The wide forms share wide_name_to_utf8.
 */
#include "util/streams/file_streams.h"

#include "util/text/uni.h"

namespace uni {

std::string wide_name_to_utf8(const std::wstring& name) {
    size_t n = 0;
    while (n < name.size() && static_cast<uint32_t>(name[n]) < 0x110000u) ++n;
    return uni::to_utf8(name.substr(0, n));
}

ofstream::ofstream(const std::string& name, std::ios::openmode mode) { std::ofstream::open(name, mode); }

// The byte vector is taken as UTF-8; wrap UTF-16LE bytes in utf16_name to reach the other
// overload.
ofstream::ofstream(const std::vector<uint8_t>& utf8_name, std::ios::openmode mode) { open(utf8_name, mode); }

ofstream::ofstream(const std::wstring& name, std::ios::openmode mode) {
    std::ofstream::open(wide_name_to_utf8(name), mode);
}

ofstream::ofstream(const utf16_name& name, std::ios::openmode mode) {
    std::ofstream::open(uni::utf16_bytes_to_utf8(name.bytes), mode);
}

void ofstream::open(const std::vector<uint8_t>& utf8_name, std::ios::openmode mode) {
    std::ofstream::open(uni::bytes_to_string(utf8_name), mode);
}

void ofstream::open(const utf16_name& name) {
    // This overload has no mode parameter, unlike the constructor taking the same name type.
    std::ofstream::open(uni::utf16_bytes_to_utf8(name.bytes), std::ios::out | std::ios::trunc);
}

ifstream::ifstream(const std::vector<uint8_t>& utf8_name, std::ios::openmode mode) { open(utf8_name, mode); }

ifstream::ifstream(const std::wstring& name, std::ios::openmode mode) {
    std::ifstream::open(wide_name_to_utf8(name), mode);
}

ifstream::ifstream(const utf16_name& name, std::ios::openmode mode) { open(name, mode); }

void ifstream::open(const std::vector<uint8_t>& utf8_name, std::ios::openmode mode) {
    std::ifstream::open(uni::bytes_to_string(utf8_name), mode);
}

void ifstream::open(const utf16_name& name, std::ios::openmode mode) {
    std::ifstream::open(uni::utf16_bytes_to_utf8(name.bytes), mode);
}

// The mode is left unnamed because it is ignored; append cannot be requested this way.
void open_ofstream(ofstream& out, const std::wstring& name, std::ios::openmode) {
    out.std::ofstream::open(wide_name_to_utf8(name), std::ios::out | std::ios::trunc);
}

void clear_stat(platform::file_facts* r) {
    if (!r) return;
    r->dev = 0;
    r->mode = 0;
    r->nlink = 0;
    r->ino = 0;
    r->uid = 0;
    r->gid = 0;
    r->atime_sec = 0;
    r->mtime_sec = 0;
    r->ctime_sec = 0;
    r->size = 0;
}

int clear_string_set(std::set<std::string>& set) {
    set.clear();
    // The result is 0 in every case and carries no information.
    return 0;
}

}  // namespace uni
