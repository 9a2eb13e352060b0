/*
 * Unpacks xz-packed test images into a temporary directory and turns the printed output of
 * external NTFS tools into values tests can compare. An image goes through the xz program and
 * memory to a file whose path is returned; tool text goes from run_tool to one of the parsers.
 * Failures come back as empty results, with a reason only for images.
 */
#include "ntfs_images.h"

#include <fstream>
#include <set>
#include <sstream>

namespace ntfs_test {


std::string unpack_image(const vok_test::temp_dir& dir, const std::string& name, uint64_t lead, std::string* why) {
    return unpack_image_in(dir, "ntfs", name, lead, why);
}

std::string unpack_image_in(const vok_test::temp_dir& dir, const std::string& folder, const std::string& name,
                            uint64_t lead, std::string* why) {
    if (!vok_test::have_program("xz")) {
        if (why) *why = "xz is not installed";
        return "";
    }
    const std::string packed = vok_test::source_path("tests/data/" + folder + "/" + name + ".img.xz");
    auto r = vok_test::run_process("xz", {"-d", "-c", packed});
    if (r.status != 0 || r.out.empty()) {
        if (why) *why = "cannot unpack " + packed;
        return "";
    }
    // The suffix keeps a shifted copy from overwriting the plain one in the same directory; the
    // folder is not part of the name.
    const std::string path = dir.file(name + (lead ? "_lead" : "") + ".img");
    std::ofstream f(path, std::ios::binary);
    // Filler in front makes the volume start at byte `lead` of the file.
    if (lead) f << std::string(size_t(lead), '\x5A');
    f << r.out;
    f.close();
    return path;
}

// A failed run and a run that printed nothing look the same to the caller.
std::string run_tool(const std::string& exe, const std::vector<std::string>& args) {
    auto r = vok_test::run_process(exe, args);
    return r.status == 0 ? r.out : std::string();
}

std::map<std::string, std::string> fsstat_fields(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        // emplace keeps the first value when a label repeats.
        out.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return out;
}

std::vector<uint64_t> fls_allocated_records(const std::string& text) {
    std::vector<uint64_t> out;
    std::set<uint64_t> seen;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // "r/r 35-128-1:\tname", "+ d/d 64-144-2:\tdir", "r/r * 40-128-1(realloc):\tname"
        const auto tab = line.find(":\t");
        if (tab == std::string::npos) continue;
        const std::string head = line.substr(0, tab);
        // Deleted entries ("*") and the reader's own virtual folders ("V/V") are no records in use.
        if (head.find('*') != std::string::npos || head.rfind("V/V", 0) == 0) continue;
        const auto sp = head.rfind(' ');
        const std::string ref = head.substr(sp == std::string::npos ? 0 : sp + 1);
        if (ref.empty() || !isdigit(static_cast<unsigned char>(ref[0]))) continue;
        // stoull stops at the first dash, so "64-144-2" gives record 64.
        const uint64_t n = std::stoull(ref);
        // A record listed under several names or streams counts once, at its first place.
        if (seen.insert(n).second) out.push_back(n);
    }
    return out;
}

std::vector<uint64_t> istat_clusters(const std::string& text, const std::string& type) {
    std::vector<uint64_t> out;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("Type: ", 0) == 0) {
            // Only the first attribute of the type is read; the next "Type: " line ends it.
            if (inside) break;
            inside = line.rfind("Type: " + type + " ", 0) == 0;
            continue;
        }
        if (!inside) continue;
        std::istringstream words(line);
        std::string w;
        while (words >> w) out.push_back(std::stoull(w));
    }
    return out;
}

}  // namespace ntfs_test
