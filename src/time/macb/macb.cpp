/*
 * Turns the four M, A, C and B stamps of an item, plus any extra C stamps, into timeline lines
 * with one line per distinct time. Callers fill a macb_input with stamps, labels and extras, and
 * build_macb_output_map then groups the stamps by their FILETIME and adds finished macb_output
 * lines to a multimap. The texts sit in a block made at the first write, so the reading paths go
 * through the const accessor. Building also writes back which extras were used, so it changes its
 * input.
 */
#include "time/macb/macb.h"

#include <utility>

#include "time/time_math.h"

namespace {

constexpr int64_t kFt1970 = 116444736000000000LL;

// Stamps before 1970 become negative unix seconds (a signed count), the way
// the unix-seconds type reads them, instead of a wrapped unsigned value; the
// whole second is the one the stamp falls in (floor), so that 23:59:59.5 of
// 1969-12-31 is -1, as the calendar texts show it, not 0 (no time at all).
uint64_t filetime_to_unix(uint64_t ft)
{
    return static_cast<uint64_t>(qe::floor_div(static_cast<int64_t>(ft) - kFt1970, 10000000LL));
}

// Converts v in place. A type without a conversion returns false with v untouched, which
// set_times_as_unix relies on; 0 stays 0 for types 1, 2, 4, 8 and 0x40000, so an absent stamp
// stays absent.
bool to_unix(uint64_t& v, uint32_t type)
{
    switch (type) {
    case 1:
        v = static_cast<int64_t>(v) > 0 ? filetime_to_unix(v) : 0;
        return true;
    case 2: {
        // Type 2 counts microseconds from 1601, so ten times the value is a FILETIME:
        // 11644473600000000 becomes kFt1970 and ends as unix second 0.
        uint64_t ft = v * 10;
        v = (v != 0 && static_cast<int64_t>(ft) >= 0) ? filetime_to_unix(ft) : 0;
        return true;
    }
    case 4: {
        if (v == 0) return true;
        int64_t s = static_cast<int64_t>(v);
        // Type 4 is signed microseconds from 1970. Quotient and remainder carry the same sign, so
        // their sum is exact before the epoch too: -1500000 splits into -1 and -500000, lands
        // 15000000 ticks before kFt1970 and floors to -2. The sums are unsigned so that negative
        // parts wrap instead of overflowing.
        uint64_t f = static_cast<uint64_t>(s / 1000000) * 10000000ULL + static_cast<uint64_t>(s % 1000000) * 10ULL +
                     static_cast<uint64_t>(kFt1970);
        v = static_cast<int64_t>(f) >= 0 ? filetime_to_unix(f) : 0;
        return true;
    }
    case 8:
        return true;
    case 0x40000:
        // Counts from 2001-01-01, which is unix second 978307200. Values below 2^32 are taken as
        // seconds and larger ones as nanoseconds: 700000000000000000 becomes 700000000 + 978307200
        // = 1678307200.
        if (v != 0) v = v < (1ULL << 32) ? v + 978307200ULL : v / 1000000000ULL + 978307200ULL;
        return true;
    default:
        return false;
    }
}

}  // namespace

macb_input& macb_input::operator=(const macb_input& other)
{
    if (this == &other) return *this;
    stamp_m = other.stamp_m;
    stamp_a = other.stamp_a;
    stamp_c = other.stamp_c;
    stamp_b = other.stamp_b;
    time_type = other.time_type;
    tag = other.tag;
    // A source without a block resets the block held here instead of freeing it, so texts from
    // before the assignment do not survive it.
    if (other.texts_)
        texts() = *other.texts_;
    else if (texts_)
        *texts_ = macb_texts();
    return *this;
}

void macb_input::add_extra_stamp(uint64_t stamp, const std::string& label, const std::string& source,
                                 const std::string& filename)
{
    macb_texts& t = texts();
    // The companion vectors may have been filled short by hand: bring them
    // up to one entry per stamp so every index below is held.
    const size_t n = t.extra_stamps.size();
    if (t.extra_labels.size() < n) t.extra_labels.resize(n);
    if (t.extra_sources.size() < n) t.extra_sources.resize(n);
    if (t.extra_filenames.size() < n) t.extra_filenames.resize(n);
    if (t.extra_used.size() < n) t.extra_used.resize(n);
    // The test is for a substring, not a whole entry: with "Created; Changed" held, both "Changed"
    // and "Change" count as present and add nothing.
    auto merge = [](std::string& held, const std::string& text) {
        if (!text.empty() && held.find(text) == std::string::npos) held += "; " + text;
    };
    bool found = false;
    // The search goes on after a match, because lists filled by hand may hold the same stamp twice
    // and each entry is to gain the texts.
    for (size_t i = 0; i < n; ++i) {
        if (t.extra_stamps[i] != stamp) continue;
        found = true;
        merge(t.extra_labels[i], label);
        merge(t.extra_sources[i], source);
        merge(t.extra_filenames[i], filename);
    }
    if (found) return;
    t.extra_stamps.push_back(stamp);
    // Here resize cuts companion lists that were longer than extra_stamps, so that the push_backs
    // below land at index n, beside the new stamp.
    t.extra_labels.resize(n);
    t.extra_sources.resize(n);
    t.extra_filenames.resize(n);
    t.extra_used.resize(n);
    t.extra_labels.push_back(label);
    t.extra_sources.push_back(source);
    t.extra_filenames.push_back(filename);
    t.extra_used.push_back(0);
}

void macb_input::clear()
{
    stamp_m = stamp_a = stamp_c = stamp_b = 0;
    time_type = 1;
    tag = 0;
    // The block stays for the next item, as a container keeps its storage.
    if (texts_) *texts_ = macb_texts();
}

void macb_input::set_times(uint64_t m, uint64_t a, uint64_t c, uint64_t b, uint32_t type)
{
    stamp_m = m;
    stamp_a = a;
    stamp_c = c;
    stamp_b = b;
    time_type = type;
}

void macb_input::set_times_as_unix(uint64_t m, uint64_t a, uint64_t c, uint64_t b, uint32_t type)
{
    // The work is done on a copy, so an unsupported type leaves the object's stamps and time_type
    // as they were. Since the type is the same for all four, the first conversion already decides.
    uint64_t v[4] = {m, a, c, b};
    for (uint64_t& x : v)
        if (!to_unix(x, type)) return;
    set_times(v[0], v[1], v[2], v[3], 8);
}

void macb_input::set_default_labels()
{
    set_labels("Last Modified", "Last Access", "Metadata Changed", "Created");
}

void macb_input::set_labels(const std::string& m, const std::string& a, const std::string& c, const std::string& b)
{
    macb_texts& t = texts();
    t.label_m = m;
    t.label_a = a;
    t.label_c = c;
    t.label_b = b;
}

macb_output::macb_output() { clear(); }

// The constructor relies on this too, so a field added to the class needs its reset here.
void macb_output::clear()
{
    time_type = 1;
    stamp = 0;
    time = qe::time();
    macb.clear();
    type_text.clear();
    tag = 0;
    texts.clear();
    source.clear();
    filename.clear();
    user.clear();
    aux1.clear();
    aux2.clear();
    flag = 0;
}

namespace {

// has_text records whether a label was written, not whether out is empty: after an opening such as
// "file [M" the first label follows without "; ".
void add_label(std::string& out, bool& has_text, const std::string& label)
{
    if (label.empty()) return;
    if (has_text) out += "; ";
    out += label;
    has_text = true;
}

}  // namespace

// The time_type argument decides how the four stamps are read, while the lines carry
// input.time_type.
void build_macb_output_map(macb_output_map& map, macb_input& input, uint32_t time_type)
{
    const uint64_t raw[4] = {input.stamp_m, input.stamp_a, input.stamp_c, input.stamp_b};
    // Only the extra-stamp marks are written, and only when there are extras.
    const macb_texts& texts = std::as_const(input).texts();
    const std::string* labels[4] = {&texts.label_m, &texts.label_a, &texts.label_c, &texts.label_b};
    static const char kLetters[4] = {'M', 'A', 'C', 'B'};
    qe::time t[4] = {qe::time(raw[0], time_type), qe::time(raw[1], time_type), qe::time(raw[2], time_type),
                     qe::time(raw[3], time_type)};
    bool joined[4] = {false, false, false, false};
    const bool with_desc = !texts.description.empty();
    const size_t extras = texts.extra_stamps.size();
    // Marks of the extra stamps a line took; written back at the end.
    std::vector<uint8_t> used(texts.extra_used);
    // A mark already set by an earlier build keeps its stamp out of the lines, so building twice
    // from one input shows each extra only the first time.
    if (used.size() < extras) used.resize(extras, 0);
    // Companion lists shorter than extra_stamps read as empty text. The static string lets the
    // lambda return a reference that outlives the call.
    auto extra_text = [&](const std::vector<std::string>& v, size_t k) -> const std::string& {
        static const std::string empty;
        return k < v.size() ? v[k] : empty;
    };
    const std::vector<uint64_t>& extra_stamps = texts.extra_stamps;

    // Each round starts a line at the first stamp not yet taken and draws in later equal ones.
    // With M, C and B equal and A different, round 0 makes "M.CB", round 1 makes ".A..", and
    // rounds 2 and 3 are skipped.
    for (int o = 0; o < 4; ++o) {
        if (raw[o] == 0 || !t[o].valid() || joined[o]) continue;
        const uint64_t ft = t[o].filetime;
        bool on[4] = {false, false, false, false};
        on[o] = joined[o] = true;
        for (int p = o + 1; p < 4; ++p) {
            if (t[p].valid() && !joined[p] && t[p].filetime == ft) on[p] = joined[p] = true;
        }
        std::vector<size_t> line_extras;
        for (size_t k = 0; k < extras; ++k) {
            // Extras are compared with the converted FILETIME, not with raw[o], so they match
            // whatever unit the four stamps use.
            if (!used[k] && extra_stamps[k] == ft) {
                used[k] = 1;
                line_extras.push_back(k);
            }
        }
        const bool extra_on = !line_extras.empty();

        macb_output line;
        for (int p = 0; p < 4; ++p) line.macb += (on[p] || (p == 2 && extra_on)) ? kLetters[p] : '.';

        std::string& tt = line.type_text;
        bool has_text = false;
        if (o < 3) {
            if (!labels[o]->empty()) {
                tt = *labels[o];
                has_text = true;
            } else if (with_desc) {
                // The opening already holds dots for the positions before o; the loop below adds
                // the later ones. Without labels, description "file" and equal M and C give "file
                // [M", then ".", "C", "." and "]": "file [M.C.]".
                static const char* const kOpen[3] = {" [M", " [.A", " [..C"};
                tt = texts.description + kOpen[o];
            }
            if (o == 2) {
                for (size_t k : line_extras) add_label(tt, has_text, extra_text(texts.extra_labels, k));
            }
            for (int p = o + 1; p < 4; ++p) {
                if (on[p]) {
                    if (!labels[p]->empty())
                        add_label(tt, has_text, *labels[p]);
                    else if (with_desc)
                        tt += kLetters[p];
                } else if (with_desc) {
                    // An extra stamp alone on the C position shows as "C",
                    // as it does in the flag text.
                    tt += (p == 2 && extra_on) ? 'C' : '.';
                }
                // Extra labels stand after the C label and before the B label. For o == 2 this
                // loop starts at 3, so the block above has added them and none is written twice.
                if (p == 2) {
                    for (size_t k : line_extras) add_label(tt, has_text, extra_text(texts.extra_labels, k));
                }
            }
            if (with_desc) tt += ']';
        } else {
            // Only B is left of the four here, so extras take the C position and their labels come
            // first.
            for (size_t k : line_extras) add_label(tt, has_text, extra_text(texts.extra_labels, k));
            if (!texts.label_b.empty())
                add_label(tt, has_text, texts.label_b);
            else if (with_desc)
                tt += texts.description + (extra_on ? " [..CB]" : " [...B]");
        }

        for (size_t k : line_extras) {
            line.source += extra_text(texts.extra_sources, k);
            line.filename += extra_text(texts.extra_filenames, k);
        }
        line.time_type = input.time_type;
        line.stamp = raw[o];
        line.time = t[o];
        line.tag = input.tag;
        map.emplace(line.stamp, std::move(line));
    }

    // Extras that matched none of the four stamps get a line each, read as FILETIME (type 1) and
    // keyed by that value.
    for (size_t k = 0; k < extras; ++k) {
        if (used[k]) continue;
        used[k] = 1;
        macb_output line;
        line.macb = "..C.";
        line.type_text = extra_text(texts.extra_labels, k);
        line.source = extra_text(texts.extra_sources, k);
        line.filename = extra_text(texts.extra_filenames, k);
        line.time = qe::time(static_cast<int64_t>(extra_stamps[k]), 1u);
        line.stamp = extra_stamps[k];
        line.time_type = input.time_type;
        line.tag = input.tag;
        map.emplace(line.stamp, std::move(line));
    }
    // The non-const texts() would make a block for an item that has none; with extras present it
    // already exists. The swap comes last because the loops read the old lists through references.
    if (extras != 0) input.texts().extra_used.swap(used);
}
