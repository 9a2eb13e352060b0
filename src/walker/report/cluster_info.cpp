/*
 * Builds one line of bracketed items for an entry: one item per attribute that holds bytes and has
 * a nonzero size, then items taken from the record header and the first $STANDARD_INFORMATION.
 * Each item is written with the separator behind it, and the last separator is cut before the text
 * goes to the stream. entry_attribute_text is the outer call, which adds the owner-SID text.
 */
#include "walker/report/cluster_info.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "util/bytes/le_read.h"
#include "util/text/number_text.h"
#include "util/text/uni.h"
#include "walker/report/entry_text.h"

namespace {

bool all_zero(const uint8_t* bytes, size_t count)
{
    return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// Drops the two-character "0x" prefix of number_to_text, which the callers write themselves.
std::string hex_digits(uint64_t value, uint32_t width)
{
    std::string text = number_to_text(value, true, width);
    return text.substr(2);
}

}  // namespace

void format_cluster_info(const MFT_metadata& entry, std::ostream& out, const std::string& separator, bool skip_runs,
                         bool with_digests)
{
    // Built in a string: names from evidence may hold NUL characters, which
    // must not cut the text when its tail is dropped.
    std::string text;
    for (const auto& [key, a] : entry.attributes) {
        if (a.raw.empty()) continue;
        const uint64_t size = stream_data_size(a);
        if (size == 0) continue;
        text += '[';
        if (!a.name.empty()) text += uni::to_utf8(a.name) + " : ";
        if (!a.label.empty()) text += a.label + " : ";
        text += "sz: 0x" + hex_digits(size, 4) + " : ";
        if (!a.non_resident()) {
            if (!a.detail.empty()) text += a.detail + " : ";
        } else if (!skip_runs) {
            if (!a.runs.empty()) text += "start cluster/count: ";
            for (const auto& run : a.runs) {
                text += "0x" + hex_digits(run.lcn, 6) + '/' + std::to_string(run.count);
                if (run.sparse) text += " [sparse]";
                text += " : ";
            }
        }
        // The digests belong to the entry, not to an attribute, so they are tied to the item of
        // the unnamed data. An empty digest vector counts as all zero and is left out like one of
        // zeros.
        if (with_digests && a.label == "unnamed data") {
            if (!all_zero(entry.md5_digest, sizeof entry.md5_digest))
                text += "md5_hash: " +
                        hex_list_text(std::vector<uint8_t>(entry.md5_digest, entry.md5_digest + 16), "") + " : ";
            if (!all_zero(entry.sha1_digest.data(), entry.sha1_digest.size()))
                text += "sha1_hash " + hex_list_text(entry.sha1_digest, "") + " : ";
            if (!all_zero(entry.sha256_digest.data(), entry.sha256_digest.size()))
                text += "sha256_hash " + hex_list_text(entry.sha256_digest, "") + " : ";
        }
        // Each part ends in " : ", so the three characters cut here are the tail of the last part.
        // The size part is written for every item, so there is always such a tail.
        text.resize(text.size() - 3);
        text += ']' + separator;
    }
    const uint64_t lsn = le::u64(entry.header + 8);
    if (lsn) text += "[logfile_seqnum: " + number_to_text(lsn, true, 6) + ']' + separator;
    if (!entry.standard_info.empty()) {
        const _NTFS_STANDARD_INFO_EX& si = entry.standard_info.begin()->second;
        const uint64_t usn = le::u64(si.value + si_off::usn);
        if (usn) text += "[usnjrnl_indx: " + number_to_text(usn, true, 6) + ']' + separator;
        if (si.security_id()) text += "[security_id: " + number_to_text(si.security_id(), true, 4) + ']' + separator;
    }
    // With all attributes skipped and all numbers zero the text is empty; without the min the
    // subtraction would wrap around and ask for a huge size.
    text.resize(text.size() - std::min(text.size(), separator.size()));
    out << text;
}

std::string entry_attribute_text(const MFT_metadata& entry, mft_entries_ctx& ctx, bool with_digests)
{
    const std::string sid = owner_sid_text(entry, ctx);
    if (entry.attributes.empty()) return sid;
    std::ostringstream text;
    format_cluster_info(entry, text, "; ", !ctx.include_cluster_info, with_digests);
    if (!sid.empty()) text << "; " << sid;
    return text.str();
}
