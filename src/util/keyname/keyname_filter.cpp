/*
 * Turns one filter entry into a key name, flag bits, an argument and bracketed texts by cutting
 * "!" markers out of the string in place. parse_spec resets the object, then tries three mode
 * markers that end the parsing early; otherwise it takes plain, numbered and bracketed markers in
 * turn, each step searching the text the previous one left. What remains becomes the key name
 * through finish. The order of steps matters, since some markers begin with the letters of others.
 */
#include "util/keyname/keyname_filter.h"

#include "util/text/case_trim.h"
#include "util/text/number_parse.h"
#include "util/text/replace_cut.h"

namespace {

constexpr auto npos = std::string::npos;

bool has(const std::string& text, const char* marker) { return text.find(marker) != npos; }

void erase_every(std::string& text, const char* marker) {
    std::string what = marker;
    while (erase_first(text, what, false)) {
    }
}

// Plain marker: flag and every occurrence removed.
void take_plain(std::string& text, const char* marker, uint64_t flag, uint64_t& flags) {
    if (!has(text, marker)) return;
    flags |= flag;
    erase_every(text, marker);
}

// First occurrence of a marker that may carry 0, 1 or 2 digits, announced by
// the character after it. Only what the text holds is read and removed.
// Answers the marker's position, npos when absent.
size_t take_numbered(std::string& text, const std::string& marker, uint32_t& arg) {
    size_t pos = text.find(marker);
    if (pos == npos) return npos;
    size_t after = pos + marker.size();
    size_t remove = marker.size();
    // The digit after the marker is a count, not the value: in "A!TS213B" the 2 announces two
    // digits, so arg becomes 13 and six characters go, leaving "AB".
    if (after < text.size() && (text[after] == '0' || text[after] == '1' || text[after] == '2')) {
        size_t digits = size_t(text[after] - '0');
        size_t avail = text.size() - after - 1;
        // A count reaching past the end is cut to what is there: "!TS27" announces two digits,
        // holds one and gives 7.
        if (digits > avail) digits = avail;
        uint32_t v = 0;
        if (digits) parse_uint(text.substr(after + 1, digits), v);
        arg = v;
        remove += 1 + digits;
    } else {
        arg = 0;
    }
    text.erase(pos, remove);
    return pos;
}

// From pos up to the next '!' found at or after `from`, or to the end.
void erase_to_next_bang(std::string& text, size_t pos, size_t from) {
    // While the marker's own "!" still stands at pos, from must lie past it; otherwise that "!" is
    // found, nothing is erased and the "!SR(" and "!S(" loops of parse_spec never end.
    size_t next = from < text.size() ? text.find('!', from) : npos;
    text.erase(pos, next == npos ? npos : next - pos);
}

// A marker ending in "(" followed by a text and ")": the text, or false
// after removing the unfinished marker up to the next marker.
bool take_bracketed(std::string& text, const std::string& marker, std::string& value) {
    size_t pos = text.find(marker);
    if (pos == npos) return false;
    size_t start = pos + marker.size();
    size_t close = text.find(')', start);
    if (close == npos) {
        erase_to_next_bang(text, pos, pos + 1);
        return false;
    }
    value = text.substr(start, close - start);
    text.erase(pos, close + 1 - pos);
    return true;
}

}  // namespace

// parse_spec starts with this reset, so an m_index or m_count set before parsing is lost.
void keyname_filter::clear() {
    m_key_name.clear();
    m_field_name.clear();
    m_sc_text.clear();
    m_index = -1;
    m_flags = 0;
    m_parsed = 0;
    m_count = 0;
    m_arg = 0;
    m_pairs.clear();
    m_sr_texts.clear();
}

std::string preferences_path(uint64_t mask) {
    // The path follows the table's order, not the bit values: 0x28 gives "Calendars/Safari/"
    // because 0x20 stands before 0x8. Bits without an entry add nothing.
    static const struct {
        uint64_t bit;
        const char* name;
    } parts[] = {{0x1, "Library/"}, {0x2, "Preferences/"}, {0x4, "SyncedPreferences/"},
                 {0x20, "Calendars/"}, {0x8, "Safari/"},     {0x10, "SystemConfiguration/"}};
    std::string path;
    for (const auto& p : parts)
        if (mask & p.bit) path += p.name;
    return path;
}

std::string keyname_filter::get_common_path(const std::string& text) {
    uint64_t mask = 0;
    if (!parse_u64_text(text, mask)) return std::string();
    return preferences_path(mask);
}

bool keyname_filter::parse_spec(std::string& text) {
    clear();
    // Shared exit that leaves the caller's text and m_key_name equal. The sequence erased after
    // the trim is a backslash and an "n", two characters, not a line feed.
    auto finish = [&] {
        trim_keep_spaces(text, false);
        std::string backslash_n = "\\n";
        erase_first(text, backslash_n, false);
        m_key_name = text;
        m_parsed = 1;
        return true;
    };

    // A mode ends the parsing: markers after it stay in the key name.
    if (has(text, "!AN")) {
        erase_every(text, "!AN");
        m_flags |= kn::AN;
        return finish();
    }
    // "!AFN(" also contains "!AF", so without the second test a field-name marker would be taken
    // for this mode and leave "N(" in the name.
    if (has(text, "!AF") && !has(text, "!AFN")) {
        erase_every(text, "!AF");
        m_flags |= kn::AF;
        return finish();
    }
    if (has(text, "!AP")) {
        erase_every(text, "!AP");
        m_flags |= kn::AP;
        // An entry without a slash may be a mask: "3!AP" becomes "Library/Preferences/". A text
        // that is no number, or a mask with no known bit, gives an empty path and stays as it is.
        if (!has(text, "/")) {
            std::string path = get_common_path(text);
            if (!path.empty()) text = path;
        }
        return finish();
    }

    // These tests see the text with its markers still in it: "(unnamed)!R" passes the prefix test,
    // while the two whole-text tests need an entry without markers.
    if (text.compare(0, 9, "(unnamed)") == 0) m_flags |= kn::UNNAMED;
    if (text == "(all dates)") m_flags |= kn::ALL_DATES;
    if (text == "(other fields)") m_flags |= kn::OTHER_FIELDS;
    if (!has(text, "!")) return finish();

    // Plain markers go first, wherever they stand, so one inside a later bracket is taken too:
    // "!SC(a!Zb)" sets Z and leaves "ab" as the bracketed text.
    take_plain(text, "!JC", kn::JC, m_flags);
    take_plain(text, "!R", kn::R, m_flags);
    take_plain(text, "!WP", kn::WP, m_flags);
    take_plain(text, "!NR", kn::NR, m_flags);
    take_plain(text, "!SS", kn::SS, m_flags);
    take_plain(text, "!B64", kn::B64, m_flags);
    take_plain(text, "!Z", kn::Z, m_flags);

    size_t sk = text.find("!SK");
    if (sk != npos) {
        // The longer marker has to go first: taking "!SK" out of "!SKV" would leave a stray "V" in
        // the key name.
        if (sk + 3 < text.size() && text[sk + 3] == 'V') {
            m_flags |= kn::SKV;
            erase_every(text, "!SKV");
        }
        take_plain(text, "!SK", kn::SK, m_flags);
    }

    take_plain(text, "!L2TS", kn::L2TS, m_flags);
    take_plain(text, "!DM", kn::DM, m_flags);
    take_plain(text, "!DA", kn::DA, m_flags);
    take_plain(text, "!DC", kn::DC, m_flags);
    take_plain(text, "!DB", kn::DB, m_flags);
    take_plain(text, "!DE", kn::DE, m_flags);

    // Table order, not text order, decides which number stays in m_arg: "A!TS15!BP17" reads 7 for
    // BP, then 5 for TS, and keeps 5. The "!SP" and "!CT" steps below can still replace it.
    static const struct {
        const char* marker;
        uint64_t flag;
    } numbered[] = {{"!BP", kn::BP},   {"!TS", kn::TS}, {"!TF", kn::TF},   {"!TAH", kn::TAH},
                    {"!TAA", kn::TAA}, {"!TC", kn::TC}, {"!TH", kn::TH},   {"!TU", kn::TU},
                    {"!TO", kn::TO},   {"!TG", kn::TG}, {"!TMG", kn::TMG}, {"!TMZ", kn::TMZ}};
    for (const auto& m : numbered) {
        // This marker takes no number, so m_arg keeps its value and a digit behind the marker
        // stays in the name.
        if (m.flag == kn::TAH) {
            std::string what = m.marker;
            if (erase_first(text, what, false)) m_flags |= kn::TAH;
            continue;
        }
        if (take_numbered(text, m.marker, m_arg) != npos) m_flags |= m.flag;
    }

    size_t sp = text.find("!SP");
    if (sp != npos) {
        uint32_t v = 0;
        size_t remove = 3;
        // One character follows directly, without a count: "A!SP3B" gives 3 and leaves "AB". At
        // the end of the text only the marker is cut and m_arg becomes 0.
        if (sp + 3 < text.size()) {
            parse_uint(text.substr(sp + 3, 1), v);
            remove = 4;
        }
        m_arg = v;
        text.erase(sp, remove);
        m_flags |= kn::SP;
    }

    std::string value;
    if (take_bracketed(text, "!SC(", value)) {
        m_sc_text = value;
        m_flags |= kn::SC;
    }
    // Every pass shortens the text, whether the bracket is closed or not, so the loop ends; texts
    // are kept in the order found.
    while (has(text, "!SR(")) {
        if (take_bracketed(text, "!SR(", value)) {
            m_sr_texts.push_back(value);
            m_flags |= kn::SR;
        }
    }
    if (take_bracketed(text, "!AFN(", value)) {
        m_field_name = value;
        m_flags |= kn::AFN;
    }
    if (take_bracketed(text, "!CFN(", value)) {
        m_field_name = value;
        m_flags |= kn::CFN;
    }

    // The marker and its number are already gone here, so ct points at what followed them.
    // "Col!CT(name:text)" leaves "name" in m_field_name and "text" in m_sc_text, replacing what
    // the earlier bracketed markers stored there.
    size_t ct = take_numbered(text, "!CT", m_arg);
    if (ct != npos) {
        bool open = ct < text.size() && text[ct] == '(';
        size_t colon = open ? text.find(':', ct + 1) : npos;
        size_t close = colon != npos ? text.find(')', colon + 1) : npos;
        if (close != npos) {
            m_field_name = text.substr(ct + 1, colon - ct - 1);
            m_sc_text = text.substr(colon + 1, close - colon - 1);
            text.erase(ct, close + 1 - ct);
            m_flags |= kn::CT;
        } else {
            // The search starts at ct itself, since the next marker may now stand right there. An
            // opened but unfinished bracket sets no flag.
            erase_to_next_bang(text, ct, ct);
            if (!open) m_flags |= kn::CT;
        }
    }

    for (size_t s = text.find("!S("); s != npos; s = text.find("!S(")) {
        size_t colon = text.find(':', s + 3);
        size_t close = colon != npos ? text.find(')', colon + 1) : npos;
        if (close == npos) {
            erase_to_next_bang(text, s, s + 1);
            continue;
        }
        // emplace keeps the first text when a key comes twice.
        m_pairs.emplace(text.substr(s + 3, colon - s - 3), text.substr(colon + 1, close - colon - 1));
        m_flags |= kn::S;
        text.erase(s, close + 1 - s);
    }
    return finish();
}
