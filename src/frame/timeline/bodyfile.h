#pragma once
// Body files (version 3, the form mactime reads) and the MACB flag context
// of one timestamp of an NTFS entry: which of its $STANDARD_INFORMATION (si),
// $FILE_NAME (fn) and short-name (fn 8.3) times fall on it, and the names.
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "time/macb/macb.h"

class cmd_params;

// One body-file item.
class bodyfile_v3_context {
public:
    bodyfile_v3_context();
    bodyfile_v3_context(const bodyfile_v3_context&) = default;
    bodyfile_v3_context& operator=(const bodyfile_v3_context&) = default;
    void clear();

    std::string md5;  // "0" is written when empty
    std::string name;
    uint64_t inode = 0;
    std::string mode;
    uint64_t owner = 0;
    uint64_t group = 0;
    uint64_t size = 0;
    macb_input macb;  // unix seconds (type 8) after clear
    std::string timezone = "UTC";
    uint64_t spare = 0;                // carried and copied, not read
    cmd_params* options = nullptr;     // borrowed, may be null
};

// "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time", no line end.
void write_bodyfile_header(std::ostream& out);
// Writes the header when pending (and clears both flags), then one line:
// md5|name|inode|mode|uid|gid|size|atime|mtime|ctime|crtime. A '|' in the
// name becomes ';' (in ctx as well); CR and LF in the name are written
// visibly ("[CRLF]", "[LF]", ...) so that one item stays one line. The line
// ends unless the option object's row-end flag is clear. Stamps are signed
// unix seconds (before 1970 negative). Returns 1.
int write_bodyfile_row(bool& header_pending, std::ostream& out, bodyfile_v3_context& ctx);
int write_bodyfile_row(uint8_t& header_pending, std::ostream& out, bodyfile_v3_context& ctx);

// Kinds of time of an NTFS entry.
namespace macb_kind {
inline constexpr int si = 1;
inline constexpr int fn = 2;
inline constexpr int fn83 = 3;
}  // namespace macb_kind

class macb_context {
public:
    macb_context() = default;
    macb_context(const macb_context&) = default;
    macb_context& operator=(const macb_context&) = default;

    void clear();
    void reset_flags();

    // kind 1 si, 2 fn, 3 fn 8.3; other kinds do nothing.
    void set_m(int kind) { set_letter(kind, 0); }
    void set_a(int kind) { set_letter(kind, 1); }
    void set_c(int kind) { set_letter(kind, 2); }
    void set_b(int kind) { set_letter(kind, 3); }
    void set_si_m() { set_m(macb_kind::si); }
    void set_si_a() { set_a(macb_kind::si); }
    void set_si_c() { set_c(macb_kind::si); }
    void set_si_b() { set_b(macb_kind::si); }
    void set_fn_m() { set_m(macb_kind::fn); }
    void set_fn_a() { set_a(macb_kind::fn); }
    void set_fn_c() { set_c(macb_kind::fn); }
    void set_fn_b() { set_b(macb_kind::fn); }
    void set_fn83_m() { set_m(macb_kind::fn83); }
    void set_fn83_a() { set_a(macb_kind::fn83); }
    void set_fn83_c() { set_c(macb_kind::fn83); }
    void set_fn83_b() { set_b(macb_kind::fn83); }

    // "si:[m.c.]; fn:[....]; fn8.3[....]": each present kind (fn and fn 8.3
    // only when asked for), then a line end when asked and anything was written.
    void print(std::ostream& out, bool line_end, bool show_fn83, bool show_fn) const;

    std::string si_text = "....";
    std::string fn_text = "....";
    std::string fn83_text = "....";
    uint8_t si_present = 0;
    uint8_t fn_present = 0;
    uint8_t fn83_present = 0;
    std::set<std::string> long_names;
    std::set<std::string> short_names;
    std::string path;         // written as the path of every row
    std::string name_suffix;  // appended after ':' to each long name

private:
    void set_letter(int kind, int position);
};

using macb_context_map = std::map<uint64_t, macb_context>;

// Merges the non-zero stamps of one kind into the map, one entry per
// distinct stamp; the name (null for none) goes to the short-name set when
// short_name is set, else to the long-name set.
void add_macb_times(macb_context_map& map, int kind, uint64_t m, uint64_t a, uint64_t c, uint64_t b,
                    const wchar_t* name, bool short_name);

// Four stamps, a fifth number and two texts.
struct macb_value_record {
    uint64_t m = 0, a = 0, c = 0, b = 0;
    uint64_t value = 0;
    std::string text1, text2;
};
// By the code's low byte: 1 m, 2 a, 4 c, 8 b, 16 value, 32 text1, 64 text2.
void set_macb_value(macb_value_record& record, uint32_t code, uint64_t value, const std::string& text);
