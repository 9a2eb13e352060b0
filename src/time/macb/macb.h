#pragma once
// The four M/A/C/B stamps of one timeline item and their grouping into
// timeline lines: one line per distinct point in time, whose MACB text shows
// which stamps fall on it ("M.C.") and whose type text joins their labels.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "time/qe_time.h"

// The texts of one item's timeline lines, which only timeline writers fill.
struct macb_texts {
    std::string label_m, label_a, label_c, label_b;
    std::string description;
    // Further FILETIME stamps that count as C stamps; the four lists below
    // hold one entry per extra stamp (at least as many as extra_stamps).
    std::vector<uint64_t> extra_stamps;
    std::vector<std::string> extra_labels, extra_sources, extra_filenames;
    std::vector<uint8_t> extra_used;
};

class macb_input {
public:
    // The member initializers give the cleared state.
    macb_input() = default;
    macb_input(const macb_input& other) : stamp_m(other.stamp_m), stamp_a(other.stamp_a), stamp_c(other.stamp_c),
        stamp_b(other.stamp_b), time_type(other.time_type), tag(other.tag),
        texts_(other.texts_ ? std::make_unique<macb_texts>(*other.texts_) : nullptr) {}
    macb_input(macb_input&&) noexcept = default;
    macb_input& operator=(const macb_input& other);
    macb_input& operator=(macb_input&&) noexcept = default;
    ~macb_input() = default;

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

    uint64_t stamp_m = 0, stamp_a = 0, stamp_c = 0, stamp_b = 0;  // 0 = absent
    uint32_t time_type = 1;
    uint64_t tag = 0;

    // Every inode record keeps two of these and fills only the stamps, so the
    // labels, description and extra stamps sit in one block that is made on
    // the first write: read, an absent block shows empty texts and lists.
    const macb_texts& texts() const noexcept { return texts_ ? *texts_ : no_texts; }
    macb_texts& texts() {
        if (!texts_) texts_ = std::make_unique<macb_texts>();
        return *texts_;
    }
    const std::string& label_m() const noexcept { return texts().label_m; }
    const std::string& label_a() const noexcept { return texts().label_a; }
    const std::string& label_c() const noexcept { return texts().label_c; }
    const std::string& label_b() const noexcept { return texts().label_b; }
    const std::string& description() const noexcept { return texts().description; }
    const std::vector<uint64_t>& extra_stamps() const noexcept { return texts().extra_stamps; }
    const std::vector<std::string>& extra_labels() const noexcept { return texts().extra_labels; }
    const std::vector<std::string>& extra_sources() const noexcept { return texts().extra_sources; }
    const std::vector<std::string>& extra_filenames() const noexcept { return texts().extra_filenames; }
    const std::vector<uint8_t>& extra_used() const noexcept { return texts().extra_used; }

private:
    std::unique_ptr<macb_texts> texts_;
    static inline const macb_texts no_texts{};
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
