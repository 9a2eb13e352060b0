/*
 * Turns a separated list into filter entries and tests files against those entries and the run's
 * time window. The builders lower-case the list, so the tests lower-case names and directories
 * before comparing. A test checks the window first, then lets an empty list or a single match-all
 * entry pass, and otherwise tries the entries in order until one matches. The narrow, name-only
 * and walk variants end in the wide-path test, while the variant with a separate directory runs
 * its own loop, the one that uses the directory text of an entry.
 */
#include "frame/options/file_filter.h"

#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"
#include "time/qe_time.h"
#include "util/text/case_trim.h"
#include "util/text/paths.h"
#include "util/text/replace_cut.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"

namespace {

bool starts_with(const std::wstring& text, const std::wstring& part) {
    return text.size() >= part.size() && text.compare(0, part.size(), part) == 0;
}

bool ends_with(const std::wstring& text, const std::wstring& part) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the part.
    return text.size() >= part.size() &&
           text.compare(text.size() - part.size(), part.size(), part) == 0;
}

// Removes every '*'; a leading one sets `start`, a trailing one `end`.
void remove_wildcards(std::wstring& text, uint8_t& start, uint8_t& end) {
    for (;;) {
        // Each search runs on the already shortened text. "*ab*" loses the star at 0 and sets
        // start; in "ab*" the next one is at 2, the last index, and sets end.
        const size_t p = text.find(L'*');
        if (p == std::wstring::npos) return;
        if (p == 0)
            start = 1;
        else if (p == text.size() - 1)
            end = 1;
        text.erase(p, 1);
    }
}

// A pattern part against a text by its wildcard flags. A leading wildcard
// tests the end of the text, so "*.txt" matches "a.txt.txt".
bool wild_match(const std::wstring& text, const std::wstring& part, bool start, bool end) {
    if (start && end) return text.find(part) != std::wstring::npos;
    if (start) return ends_with(text, part);
    if (end) return starts_with(text, part);
    // Without a wildcard an empty part matches nothing, whereas with either flag set it matches
    // every text.
    return !part.empty() && text == part;
}

// True when `dir` holds `part` as a run of whole leading components: an
// occurrence that ends the directory or is followed by '/'. Every occurrence
// counts, so "/a/b10/a/b" holds "/a/b".
bool dir_holds(const std::wstring& dir, const std::wstring& part) {
    if (part.empty()) return false;
    for (size_t p = dir.find(part); p != std::wstring::npos; p = dir.find(part, p + 1)) {
        // For "/a/b" in "/a/b10/a/b" the first hit is at 0 and is followed by '1' at 4, so it is
        // refused. The next hit at 6 ends at 10, the size of the directory, and counts.
        const size_t after = p + part.size();
        if (after == dir.size() || dir[after] == L'/' || dir[after] == L'\0') return true;
    }
    return false;
}

bool signature_matches(const std::wstring& path, const filename_filter& e, bool* unreadable) {
    uni::fileio f(path, false, false);
    if (!f.is_open()) {
        // Only a failed open raises the flag. A file that is too short or a failed read is an
        // ordinary mismatch.
        if (unreadable) *unreadable = true;
        return false;
    }
    const uint64_t len = e.signature.size();
    // Testing the length first keeps the unsigned subtraction from wrapping, and no sum of offset
    // and length can overflow. With cached 10 and a signature of 4 bytes, offset 6 still fits and
    // 7 does not.
    if (f.cached < len || f.cached - len < e.sig_offset) return false;
    std::vector<uint8_t> got;
    if (!f.read_at(got, static_cast<int64_t>(len), e.sig_offset)) return false;
    return got == e.signature;
}

// Time window: a file passes when at least one of its modify and birth times
// is not before the start and neither is after the stop.
bool passes_window(const cmd_params& o, const std::wstring& path, file_stats& st) {
    if (!o.start_set && !o.stop_set) return true;
    // A nonzero modify time is taken to mean that the facts already belong to this path. A caller
    // that reuses the record for another path must set it to 0 first.
    if (st.mtime == 0 && !st.load(path)) return false;
    if (st.mtime == 0) return false;
    // Only unix seconds and FILETIME have a bound in their own unit, so a record in any other unit
    // is refused.
    if (st.time_type != 8 && st.time_type != 1) return false;
    const bool unix_times = st.time_type == 8;
    if (o.start_set) {
        const uint64_t bound = unix_times ? o.start_unix : o.start_filetime;
        // With a start of 100, times of 150 and 50 pass here because one of them is late enough. A
        // stop of 120 would then refuse the file for the 150.
        if (st.mtime < bound && st.btime < bound) return false;
    }
    if (o.stop_set) {
        const uint64_t bound = unix_times ? o.stop_unix : o.stop_filetime;
        if (st.mtime > bound || st.btime > bound) return false;
    }
    return true;
}

// With split_colon, moves the text after the name's first ':' into colon;
// true when there was one.
bool split_colon_part(std::wstring& name, std::wstring& colon, bool split_colon) {
    if (!split_colon) return false;
    const size_t c = name.find(L':');
    if (c == std::wstring::npos) return false;
    // The tail is copied before the name is cut: "a.txt:zone" leaves "a.txt" in name and "zone" in
    // colon.
    colon = name.substr(c + 1);
    name.erase(c);
    return true;
}

// Colon-part steps of one entry; false skips the entry.
bool colon_step(const filename_filter& e, bool split_colon, bool file_has_colon,
                const std::wstring& file_colon) {
    if (!split_colon) return true;
    // A file without a colon part fails only an entry that asks for a particular one; "a.txt:*"
    // accepts it. A file with a colon part needs an entry that has one too.
    if (!file_has_colon) return !(e.has_colon && !e.any_colon);
    if (!e.has_colon) return false;
    if (e.any_colon) return true;
    return wild_match(file_colon, e.colon, e.colon_wild_start, e.colon_wild_end);
}

}  // namespace

bool build_filename_filters(std::vector<filename_filter>& out, std::string& list) {
    out.clear();
    to_lower(list);
    const std::wstring text = uni::to_wide(list);
    std::vector<std::wstring> items;
    // A comma takes precedence over a bar, so in "a|b,c" the bar stays inside the item "a|b".
    if (text.find(L',') != std::wstring::npos)
        split_wstring(text, L',', items, true, false);
    else if (text.find(L'|') != std::wstring::npos)
        split_wstring(text, L'|', items, true, false);
    // A text without a separator is itself the single item, so an empty list gives one entry with
    // an empty name.
    if (items.empty()) items.push_back(text);

    for (const auto& item : items) {
        if (item == L"*") {
            // A lone "*" makes the other items pointless. It drops the entries gathered so far and
            // stops, leaving the single any_name entry that the tests answer early.
            out.resize(1);
            out[0] = filename_filter();
            out[0].any_name = 1;
            out[0].item = L"*";
            out[0].name = L"*";
            break;
        }
        filename_filter e;
        e.item = item;
        e.name = item;
        const size_t colon = item.find(L':');
        if (colon != std::wstring::npos) {
            e.has_colon = 1;
            e.colon = item.substr(colon + 1);
            e.name = item.substr(0, colon);
            if (e.colon == L"*")
                e.any_colon = 1;
            else
                remove_wildcards(e.colon, e.colon_wild_start, e.colon_wild_end);
        }
        // A name of "*" keeps its star instead of being reduced to an empty text;
        // build_filename_filters_with_path recognises the entry by it.
        if (e.name == L"*")
            e.any_name = 1;
        else
            remove_wildcards(e.name, e.name_wild_start, e.name_wild_end);
        if (!e.name.empty() && e.name[0] == L'/') e.is_path = 1;
        out.push_back(std::move(e));
    }
    return !out.empty();
}

bool build_filename_filters_with_path(std::vector<filename_filter>& out, std::string& list,
                                      std::string path) {
    build_filename_filters(out, list);
    if (!path.empty()) {
        to_lower(path);
        const std::wstring wpath = uni::to_wide(path);
        for (auto& e : out) {
            if (e.name == L"*") continue;
            e.path = wpath;
            // The length counts the bytes of the narrow text, not wide characters. The directory
            // test below uses it only as a sign that a path is set.
            e.path_len = static_cast<uint32_t>(path.size());
        }
    }
    return !out.empty();
}

bool file_passes_filters(const cmd_params* options, bool* unreadable, const std::wstring& path,
                         const std::vector<filename_filter>& filters, file_stats* stats,
                         bool split_colon) {
    if (path.empty()) return false;
    if (unreadable) *unreadable = false;
    // The window comes before the shortcuts below, otherwise an empty list would let files outside
    // it pass.
    if (stats && options && !passes_window(*options, path, *stats)) return false;
    if (filters.empty()) return true;
    if (filters.size() == 1 && filters[0].any_name) return true;

    std::wstring dir, name;
    if (!split_path_wide(path, dir, name)) return false;
    to_lower_wide(name);
    std::wstring file_colon;
    const bool file_has_colon = split_colon_part(name, file_colon, split_colon);
    bool dir_lowered = false;
    for (const auto& e : filters) {
        if (e.is_path) {
            // The directory is lowered once, at the first path entry, and lists without such
            // entries skip the work.
            if (!dir_lowered) {
                to_lower_wide(dir);
                dir_lowered = true;
            }
            if (dir_holds(dir, e.name)) return true;
            // A directory written with backslashes gets a second try on a converted copy, because
            // path entries begin with '/'. A path entry that fails both tries still goes through
            // the name tests below.
            if (dir.find(L'\\') != std::wstring::npos) {
                std::wstring slashed = dir;
                replace_chars_wide(slashed, L'\\', L'/', false);
                if (dir_holds(slashed, e.name)) return true;
            }
        }
        if (!colon_step(e, split_colon, file_has_colon, file_colon)) continue;
        if (e.any_name) return true;
        if (e.name_wild_start || e.name_wild_end) {
            if (wild_match(name, e.name, e.name_wild_start, e.name_wild_end)) return true;
            // A wildcard entry is decided by its name alone; the signature is reached only by
            // entries without name wildcards.
            continue;
        }
        if (!e.name.empty() && e.name == name) return true;
        // This comes last because it opens the file. It gets the path as passed in, since the
        // lower-cased form may not exist on a case-sensitive file system.
        if (!e.signature.empty() && signature_matches(path, e, unreadable)) return true;
    }
    return false;
}

bool file_passes_filters(const cmd_params* options, bool* unreadable, const std::string& path,
                         const std::vector<filename_filter>& filters, file_stats* stats,
                         bool split_colon) {
    if (path.empty()) return false;
    // Without a time window and without a narrowing filter every path passes:
    // answered without the wide copy of the path.
    const bool no_window = !stats || !options || (!options->start_set && !options->stop_set);
    if (no_window && (filters.empty() || (filters.size() == 1 && filters[0].any_name))) {
        if (unreadable) *unreadable = false;
        return true;
    }
    // The time window applies with or without a filter list.
    return file_passes_filters(options, unreadable, uni::to_wide(path), filters, stats, split_colon);
}

bool file_passes_filters_in_dir(const cmd_params* options, bool* unreadable,
                                const std::wstring& dir, const std::wstring& name,
                                const std::vector<filename_filter>& filters, file_stats* stats,
                                bool split_colon) {
    // Without a directory the name is taken as the whole path.
    if (dir.empty()) return file_passes_filters(options, unreadable, name, filters, stats, split_colon);
    if (name.empty()) return false;
    if (unreadable) *unreadable = false;
    if (stats && options && !passes_window(*options, dir + L"/" + name, *stats)) return false;
    if (filters.empty()) return true;
    if (filters.size() == 1 && filters[0].any_name) return true;

    std::wstring ldir = dir, lname = name;
    to_lower_wide(ldir);
    to_lower_wide(lname);
    std::wstring file_colon;
    const bool file_has_colon = split_colon_part(lname, file_colon, split_colon);
    for (const auto& e : filters) {
        // The required directory text may occur anywhere in the lowered directory, not just at its
        // start.
        if (e.path_len != 0 && ldir.find(e.path) == std::wstring::npos) continue;
        if (!colon_step(e, split_colon, file_has_colon, file_colon)) continue;
        if (e.any_name) return true;
        if (wild_match(lname, e.name, e.name_wild_start, e.name_wild_end)) return true;
    }
    return false;
}

bool file_passes_name_filters(bool* unreadable, const std::wstring& path,
                              const std::vector<filename_filter>& filters, bool split_colon) {
    // Built once, at the first call, and shared by all later ones. The null stats pointer passed
    // below keeps the time window out of the test.
    static const cmd_params own(qe::time::now().filetime, true);
    return file_passes_filters(&own, unreadable, path, filters, nullptr, split_colon);
}

bool file_kept_by_filters(const cmd_params* options, const std::wstring& path,
                          const std::vector<filename_filter>& filters, file_stats& scratch) {
    if (path.empty()) return false;
    bool unreadable = false;
    bool ok;
    if (options) {
        // The record still holds the previous file's facts, and a modify time of 0 forces a fresh
        // load.
        scratch.mtime = 0;  // loads the facts of this path
        ok = file_passes_filters(options, &unreadable, path, filters, &scratch, false);
    } else {
        ok = file_passes_name_filters(&unreadable, path, filters, false);
    }
    // The test clears unreadable before it checks the window, so a file refused by the window is
    // dropped, while one whose signature could not be read is kept.
    return ok || unreadable;
}
