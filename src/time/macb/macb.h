#pragma once
// The four M/A/C/B stamps of one timeline item and their grouping into
// timeline lines: one line per distinct point in time, whose MACB text shows
// which stamps fall on it ("M.C.") and whose type text joins their labels.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "time/qe_time.h"
#include "util/lean/lean_value.h"

class macb_input {
public:
    // The member initializers give the cleared state.
    macb_input() = default;

    void clear();
    void set_times(uint64_t m, uint64_t a, uint64_t c, uint64_t b, uint32_t type);
    // Converts the four stamps to unix seconds (type 8); a type without a
    // conversion (only 1, 2, 4, 8 and 0x40000 have one) changes nothing.
    void set_times_as_unix(uint64_t m, uint64_t a, uint64_t c, uint64_t b, uint32_t type);
    void set_default_labels();
    void set_labels(const std::string& m, const std::string& a, const std::string& c, const std::string& b);
    // A stamp already held gains the texts it does not yet contain, joined
    // by "; "; a new stamp is appended with its texts.
    void add_extra_stamp(uint64_t stamp, const std::string& label, const std::string& source,
                         const std::string& filename);

    // Every inode record keeps two of these, so the texts and lists, which
    // only timeline writers fill, are lean: empty, they take one pointer each.
    uint64_t stamp_m = 0, stamp_a = 0, stamp_c = 0, stamp_b = 0;  // 0 = absent
    lean_value<std::string> label_m, label_a, label_c, label_b;
    lean_value<std::string> description;
    uint32_t time_type = 1;
    uint64_t tag = 0;
    // Further FILETIME stamps that count as C stamps; the four lists below
    // hold one entry per extra stamp (at least as many as extra_stamps).
    lean_value<std::vector<uint64_t>> extra_stamps;
    lean_value<std::vector<std::string>> extra_labels, extra_sources, extra_filenames;
    lean_value<std::vector<uint8_t>> extra_used;
};

class macb_output {
public:
    macb_output();
    void clear();

    uint32_t time_type = 1;
    uint64_t stamp = 0;
    qe::time time;
    std::string macb;
    std::string type_text;
    uint64_t tag = 0;
    std::vector<std::string> texts;
    std::string source;
    std::string filename;
    std::string user;
    std::string aux1, aux2;
    uint8_t flag = 0;
};

// Lines keyed by stamp; equal keys keep the order in which they were made.
using macb_output_map = std::multimap<uint64_t, macb_output>;

// Adds the lines of one item to map (pass an empty one). Marks every extra
// stamp used.
void build_macb_output_map(macb_output_map& map, macb_input& input, uint32_t time_type);
