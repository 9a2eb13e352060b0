// Every in-use base record of a real and of a self-made volume, decoded
// through the reader context, against sleuthkit's istat (attributes with
// their types, ids, names, residence, sizes and clusters; $STANDARD_INFORMATION
// and $FILE_NAME times) and fls -p (the chosen name and its parent).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <sstream>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/records/file_names.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

// Turns a FILETIME, counted in 100 ns ticks since 1601, into the exact text istat prints, because
// the comparisons below work on strings. For example 116444736000000000 gives second 0 of the Unix
// epoch, "1970-01-01 00:00:00.000000000 (UTC)".
std::string istat_time(uint64_t ft)
{
    // istat renders a zero FILETIME through an unsigned wrap.
    if (ft == 0) return "2076-11-29 08:54:34.000000000 (UTC)";
    // 11644473600 is the number of seconds from 1601 to 1970. The conversion to a signed type lets
    // times before 1970 come out negative instead of wrapping.
    const int64_t unix_s = int64_t(ft / 10000000) - 11644473600LL;
    const time_t t = time_t(unix_s);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    // The remainder is at most 9999999 ticks; times 100 it becomes nanoseconds, 999999900 at most,
    // which fits the nine digits.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%09llu (UTC)", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (unsigned long long)(ft % 10000000) * 100);
    return buf;
}

// What istat says about one record.
struct istat_record {
    std::vector<std::vector<std::string>> si_times;   // per $STANDARD_INFORMATION block
    std::vector<std::pair<std::string, std::vector<std::string>>> fn;  // name, times
    std::vector<std::pair<std::string, std::string>> attributes;  // attribute line, clusters
};

// Strips blanks and tabs at both ends, and a carriage return at the tail only. Text made of blanks
// alone has no first character to keep and gives an empty string.
std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Reads istat's output line by line, with the current heading deciding how a line is understood.
// Time and name lines go to the newest block of their kind, while an attribute line is held back
// until its cluster lines have been gathered.
istat_record parse_istat(const std::string& text)
{
    istat_record r;
    std::istringstream in(text);
    std::string line;
    enum { none, si, fn, attrs } block = none;
    std::string pending;  // an attribute line waiting for its clusters
    std::string clusters;
    // Stores the held attribute together with its clusters and resets both. The emptiness test
    // matters for the first "Type:" line, when nothing is held yet.
    auto flush = [&] {
        if (!pending.empty()) r.attributes.emplace_back(pending, clusters);
        pending.clear();
        clusters.clear();
    };
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, so it serves as a prefix
        // test.
        if (line.rfind("$STANDARD_INFORMATION Attribute Values:", 0) == 0) {
            block = si;
            // A new element per heading keeps repeated blocks apart and makes the back() calls
            // below valid.
            r.si_times.emplace_back();
            continue;
        }
        if (line.rfind("$FILE_NAME Attribute Values:", 0) == 0) {
            block = fn;
            r.fn.emplace_back();
            continue;
        }
        if (line.rfind("Attributes:", 0) == 0) {
            block = attrs;
            continue;
        }
        if (block == si || block == fn) {
            // Times are appended in the order istat prints them, and the decoded side must list
            // its four times in this same order: created, modified, MFT changed, accessed.
            const char* keys[] = {"Created:", "File Modified:", "MFT Modified:", "Accessed:"};
            for (const char* k : keys)
                if (line.rfind(k, 0) == 0) (block == si ? r.si_times.back() : r.fn.back().second).push_back(trim(line.substr(strlen(k))));
            // The name is taken untrimmed after the six characters of "Name: ", since blanks can
            // be part of a file name.
            if (block == fn && line.rfind("Name: ", 0) == 0) r.fn.back().first = line.substr(6);
            // A blank line ends a time block, so later lines that happen to begin with one of the
            // keys are not added to it.
            if (line.empty()) block = none;
        } else if (block == attrs) {
            if (line.rfind("Type: ", 0) == 0) {
                flush();
                pending = trim(line);
            } else if (!trim(line).empty()) {
                // Cluster numbers spread over several lines are joined with blanks, which lets a
                // stream read them back one by one later.
                clusters += " " + trim(line);
            }
        }
    }
    // The last attribute has no following "Type:" line to push it out.
    flush();
    return r;
}

const char* type_name(uint32_t t)
{
    switch (t) {
    case 0x10: return "$STANDARD_INFORMATION";
    case 0x20: return "$ATTRIBUTE_LIST";
    case 0x30: return "$FILE_NAME";
    case 0x40: return "$OBJECT_ID";
    case 0x50: return "$SECURITY_DESCRIPTOR";
    case 0x60: return "$VOLUME_NAME";
    case 0x70: return "$VOLUME_INFORMATION";
    case 0x80: return "$DATA";
    case 0x90: return "$INDEX_ROOT";
    case 0xA0: return "$INDEX_ALLOCATION";
    case 0xB0: return "$BITMAP";
    case 0xC0: return "$REPARSE_POINT";
    case 0xD0: return "$EA_INFORMATION";
    case 0xE0: return "$EA";
    case 0x100: return "$LOGGED_UTILITY_STREAM";
    // A type outside the list still yields text, so the attribute takes part in the comparison.
    default: return "?";
    }
}

// One decoded attribute in istat's words (without its clusters).
std::string attribute_line(const NTFS_ATTRIBUTE_HEADER_EX& a)
{
    // The result is used as a lookup key against istat's own line, so spacing, decimal numbers and
    // order must agree exactly. A resident unnamed $DATA of two bytes with id 1 becomes "Type:
    // $DATA (128-1)   Name: N/A   Resident   size: 2".
    std::ostringstream o;
    o << "Type: " << type_name(a.type()) << " (" << a.type() << "-" << a.attribute_id() << ")   Name: "
      << (a.name.empty() ? std::string("N/A") : uni::to_utf8(a.name)) << "   ";
    if (!a.non_resident()) {
        uint32_t n = 0;
        // Called only for the length it writes to n; the returned value is not needed.
        a.value(n);
        o << "Resident   size: " << n;
        return o.str();
    }
    o << "Non-Resident";
    // The flag words are appended in a fixed order because a differently ordered line would count
    // as a mismatch.
    if (a.flags() & 0x8000) o << ", Sparse";
    if (a.flags() & 0x0001) o << ", Compressed";
    if (a.flags() & 0x4000) o << ", Encrypted";
    o << "   size: " << a.data_size() << "  init_size: " << a.valid_size();
    return o.str();
}

// Collects the two reference views first, the paths from fls and the records from istat, then
// decodes each base record and compares it with both. A failing ASSERT leaves this function and so
// ends the run over the volume, while EXPECT lets the remaining records be checked.
void compare_volume(const std::string& image)
{
    CNtfs volume(image, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    mft_entries_ctx ctx(&volume, false);
    ASSERT_EQ(ctx.attached, 1);
    const uint32_t cluster = uint32_t(volume.m_cluster_size);

    // fls -r -p: record -> the paths it is listed under.
    const auto fls = vok_test::run_process("fls", {"-r", "-p", image});
    ASSERT_EQ(fls.status, 0) << fls.err;
    // One record can be listed under several paths when it has hard links, hence the set. The
    // second map goes the other way and finds the record of a parent directory from its path.
    std::map<uint64_t, std::set<std::string>> paths;
    std::map<std::string, uint64_t> path_record;
    std::istringstream lines(fls.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        // fls marks deleted entries with an asterisk; their names may no longer fit the record, so
        // only live entries are collected.
        if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;
        std::string head = line.substr(0, tab), path = line.substr(tab + 1);
        if (path.find(':') != std::string::npos) continue;  // streams
        const size_t sp = head.rfind(' ');
        // The address is the last word before the tab. For "r/r 35-128-1:" stoull stops at the
        // first dash and returns 35.
        const uint64_t rec = std::stoull(head.substr(sp + 1));
        paths[rec].insert(path);
        path_record[path] = rec;
    }

    // istat's view of every record, read at once.
    std::vector<std::vector<std::string>> requests;
    // Requests are made in record order, so the index into the results is the record number.
    for (uint64_t n = 0; n < ctx.record_count; ++n) requests.push_back({"istat", image, std::to_string(n)});
    const auto views = vok_test::run_readers_cached(requests, image);
    // An extension record numbered beyond the batch is read by a separate istat run instead of
    // indexing past the end.
    const auto view = [&](uint64_t n) {
        return n < views.size() ? views[n] : vok_test::run_process("istat", {image, std::to_string(n)});
    };

    uint64_t compared = 0;
    for (uint64_t n = 0; n < ctx.record_count; ++n) {
        MFT_metadata m;
        // Extension records are skipped here because their attributes are checked through the base
        // record that merged them.
        if (!read_mft_entry(m, ctx, n, 0) || !m.in_use() || m.is_extension) continue;
        SCOPED_TRACE("record " + std::to_string(n));
        const auto& ist = views[n];
        ASSERT_EQ(ist.status, 0) << ist.err;
        const istat_record want = parse_istat(ist.out);

        // $STANDARD_INFORMATION times.
        ASSERT_EQ(m.standard_info.size(), want.si_times.size());
        // Equal sizes were asserted just before, so a block on istat's side guarantees that
        // begin() is valid. Only the first block's times are compared.
        if (!want.si_times.empty()) {
            const auto& si = m.standard_info.begin()->second;
            const std::vector<std::string> got = {istat_time(si.created()), istat_time(si.modified()),
                                                  istat_time(si.mft_changed()), istat_time(si.accessed())};
            EXPECT_EQ(got, want.si_times[0]);
        }
        // $FILE_NAME names and times, as a set.
        std::multiset<std::string> got_fn, want_fn;
        // Hard links in different directories can share name and times; a multiset still counts
        // each of them, where a set would fold them into one.
        for (const auto& [k, fn] : m.file_names)
            got_fn.insert(uni::to_utf8(fn.name) + " " + istat_time(fn.created()) + " " + istat_time(fn.modified()) +
                          " " + istat_time(fn.mft_changed()) + " " + istat_time(fn.accessed()));
        for (const auto& [name, t] : want.fn) {
            std::string s = name;
            for (const auto& x : t) s += " " + x;
            want_fn.insert(s);
        }
        EXPECT_EQ(got_fn, want_fn);

        // Attributes other than the standard information, the file names and
        // the attribute list, which the decoded record keeps apart. istat
        // gives the attributes of extension records new ids in its listing of
        // the base record (and loses some when many share one id), so those
        // are compared with istat's listing of the extension record itself.
        std::map<uint64_t, std::multimap<std::string, std::string>> want_by_record;
        // Parses the listing of a record once and keeps it. The returned reference stays good
        // while other records are added, because std::map does not move its nodes.
        auto listing = [&](uint64_t rec) -> const std::multimap<std::string, std::string>& {
            auto it = want_by_record.find(rec);
            if (it != want_by_record.end()) return it->second;
            const istat_record w = rec == n ? want : parse_istat(view(rec).out);
            // The entry is created even if no attribute passes the filter below, so an empty
            // listing is remembered too.
            auto& lines = want_by_record[rec];
            for (const auto& [line_text, clusters] : w.attributes)
                if (line_text.find("$STANDARD_INFORMATION") == std::string::npos &&
                    line_text.find("$FILE_NAME") == std::string::npos &&
                    line_text.find("$ATTRIBUTE_LIST") == std::string::npos)
                    lines.emplace(line_text, clusters);
            return lines;
        };
        std::map<uint64_t, std::multimap<std::string, const NTFS_ATTRIBUTE_HEADER_EX*>> got_by_record;
        // Grouped by the record each attribute came from, since ids are only comparable within one
        // record. The pointers refer into m.attributes, which is not changed while they are used.
        for (const auto& [k, a] : m.attributes) got_by_record[a.source_record].emplace(attribute_line(a), &a);
        // Without this empty group, a record from which nothing was decoded would skip the loop
        // and hide the attributes that istat sees.
        if (!m.has_attribute_list) got_by_record.emplace(n, std::multimap<std::string, const NTFS_ATTRIBUTE_HEADER_EX*>());
        // Indexing alone creates the group, for the same reason, for extensions that contributed
        // no attribute here.
        for (uint64_t ext : m.merged_records) got_by_record[ext];
        for (const auto& [rec, got_attr] : got_by_record) {
            SCOPED_TRACE("attributes of record " + std::to_string(rec));
            const auto& want_attr = listing(rec);
            std::vector<std::string> missing, extra;
            for (const auto& [text, a] : got_attr)
                if (!want_attr.count(text)) extra.push_back(text);
            // The base listing of a record with a list also holds the
            // renumbered attributes of its extensions.
            if (rec != n || !m.has_attribute_list)
                for (const auto& [text, c] : want_attr)
                    if (!got_attr.count(text)) missing.push_back(text);
            // Both directions are reported together, which shows a differing line next to its
            // counterpart.
            EXPECT_TRUE(missing.empty() && extra.empty()) << "istat only: " << ::testing::PrintToString(missing)
                                                          << "\ndecoded only: " << ::testing::PrintToString(extra);
            // Clusters: istat lists the run clusters one by one (0 for a
            // sparse one, and 0 past the initialized size), or none at all
            // when that size is 0.
            for (const auto& [text, a] : got_attr) {
                auto w = want_attr.find(text);
                // A line unknown to istat has been reported above already, and a resident
                // attribute has no clusters to compare.
                if (w == want_attr.end() || !a->non_resident()) continue;
                std::istringstream in(w->second);
                std::vector<uint64_t> listed;
                for (uint64_t c; in >> c;) listed.push_back(c);
                std::vector<uint64_t> mine;
                // Expands the runs to one number per cluster: a run of 3 at cluster 32 gives 32,
                // 33, 34, and a sparse run of 3 gives three zeros.
                for (const auto& r : a->runs)
                    for (uint32_t i = 0; i < r.count; ++i) mine.push_back(r.sparse ? 0 : r.lcn + i);
                // istat may list fewer clusters than the runs cover, but not more; this also keeps
                // mine[i] within bounds below.
                ASSERT_LE(listed.size(), mine.size()) << text;
                if (a->valid_size() > 0) {
                    EXPECT_FALSE(listed.empty()) << text;
                }
                for (size_t i = 0; i < listed.size(); ++i) {
                    // With 4096-byte clusters and 5000 initialized bytes, clusters 0 and 1 begin
                    // inside the initialized part and cluster 2, at 8192, lies past it. Only there
                    // is a listed 0 accepted in place of the real number.
                    const bool past_init = uint64_t(i) * cluster >= a->valid_size();
                    if (mine[i] != listed[i] && !(past_init && listed[i] == 0)) {
                        ADD_FAILURE() << text << " cluster " << i << ": " << mine[i] << " != " << listed[i];
                        // One mismatch usually shifts all that follow, so the first is enough.
                        break;
                    }
                }
            }
        }

        // The chosen name and its parent as fls lists them.
        std::string chosen;
        std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
        const uint8_t* attr = nullptr;
        // Limited to records without an attribute list, because only the bytes of the base record
        // are handed over and a name could sit in an extension. The lookup in paths drops records
        // that fls does not list.
        if (!m.has_attribute_list && choose_record_file_name(m.record.data(), uint32_t(m.record.size()), chosen,
                                                             parents, &attr, 1024) &&
            paths.count(n)) {
            uint64_t parent = 0;
            // Bytes 0x14 and 0x15 of a resident attribute give the offset of its value, low byte
            // first, and a $FILE_NAME value begins with the eight-byte parent reference.
            std::memcpy(&parent, attr + uint16_t(attr[0x14] | (attr[0x15] << 8)), 8);
            bool found = false;
            // Any one of the listed paths may match, since the chosen name is just one of the
            // record's links.
            for (const auto& p : paths[n]) {
                const size_t slash = p.rfind('/');
                const std::string dir = slash == std::string::npos ? "" : p.substr(0, slash);
                const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
                // A path without a slash lies in the root, which is record 5 on NTFS. A directory
                // that fls did not list gives 0 here, the record of $MFT, which is no directory.
                const uint64_t dir_rec = dir.empty() ? 5 : path_record[dir];
                // The reference also carries a sequence number in its upper 16 bits, so only its
                // record part is compared with fls.
                if (base == chosen && dir_rec == reference_record(parent)) found = true;
            }
            EXPECT_TRUE(found) << chosen;
        }
        ++compared;
    }
    // Guards against passing with nothing compared, for instance if each read failed and was
    // skipped.
    EXPECT_GT(compared, 20u);
}

}  // namespace

TEST(RecordsAgainstIstat, WindowsVolume)
{
    if (!vok_test::have_program("istat") || !vok_test::have_program("fls")) VOK_SKIP() << "sleuthkit absent";
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    compare_volume(image);
}

TEST(RecordsAgainstIstat, SelfMadeVolume)
{
    if (!vok_test::have_program("istat") || !vok_test::have_program("fls")) VOK_SKIP() << "sleuthkit absent";
    // Declared before the image so that the directory outlives its use by the comparison.
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "records_volume", 0);
    compare_volume(image);
}
