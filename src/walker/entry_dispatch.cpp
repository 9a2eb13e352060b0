/*
 * Turns an accepted entry into output rows in one of four forms, copying or hashing its streams
 * first where the options ask. The default and l2t forms run process_streams once over the whole
 * entry and then write it with a single call; the hash list hashes and writes attribute by
 * attribute, and the bodyfile form calls the writer per attribute without hashing here. The
 * entry's digest fields and the context's output fields are shared scratch space: each stream read
 * can overwrite them, and the row writers are called after they are set. That is why fields are
 * reset before each form starts, and digests are saved, restored or cleared around stream reads.
 */
#include "walker/entry_dispatch.h"

#include <algorithm>
#include <streambuf>
#include <string>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/records/file_names.h"
#include "util/text/case_trim.h"
#include "walker/entry_extraction.h"
#include "walker/entry_filters.h"
#include "walker/entry_stream.h"
#include "walker/report/bodyfile_rows.h"
#include "walker/report/entry_rows.h"
#include "walker/report/hash_list_rows.h"
#include "walker/report/l2t_rows.h"

namespace {

constexpr uint32_t k_type_data = 0x80;
// extracted_file_name compares labels with this same text to decide whether a type suffix is
// added, so the two spellings must stay equal.
constexpr const char* k_unnamed_data = "unnamed data";

// Takes every byte and keeps none: hashing needs the data only on its way.
class discard_buffer : public std::streambuf {
protected:
    // not_eof never yields the end-of-file value, which the stream would take as a failed write.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    // Claiming the full count keeps the stream good; a smaller one would make ostream::write set
    // badbit.
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Null when the entry has no standard information, which rules out both copying and hashing. The
// pointer leads into the entry's own map and holds only while that element stays there.
const _NTFS_STANDARD_INFO_EX* entry_standard_info(const MFT_metadata& entry)
{
    return entry.standard_info.empty() ? nullptr : &entry.standard_info.begin()->second;
}

bool wants_digest(const mft_entries_ctx& context)
{
    return context.want_md5 || context.want_sha1 || context.want_sha256;
}

// The name alone is not enough, since attributes of other types can be nameless too. The type code
// is not tested here, so callers that need $DATA check it as well.
bool is_unnamed_data(const NTFS_ATTRIBUTE_HEADER_EX& attribute)
{
    return attribute.name.empty() && attribute.label == k_unnamed_data;
}

// A named stream listed by the entry's record-number filter is extracted
// whatever the stream choice says.
bool stream_listed_by_filter(const MFT_metadata& entry, const mft_entries_ctx& context,
                             const NTFS_ATTRIBUTE_HEADER_EX& attribute)
{
    if (attribute.name.empty()) return false;
    const auto filter = context.inode_filters.find(entry.record_number);
    // The lookup uses the lowered name, so a filter name matches only if it is held in lower case.
    std::wstring lowered = attribute.name;
    return filter != context.inode_filters.end() && filter->second.named_streams &&
           filter->second.names.count(to_lower_wide(lowered));
}

bool to_extract(const MFT_metadata& entry, const mft_entries_ctx& context, const NTFS_ATTRIBUTE_HEADER_EX& attribute)
{
    if (stream_listed_by_filter(entry, context, attribute)) return true;
    // The named-stream choice looks at the name alone, so a named attribute of a type other than
    // $DATA is taken too.
    return context.copy_all_streams || (context.copy_named_streams && !attribute.name.empty()) ||
           (context.copy_unnamed_stream && is_unnamed_data(attribute));
}

// The digests of one stream, kept while other streams are copied.
struct stream_digests {
    bool set = false;
    uint8_t md5[16] = {};
    uint8_t sha1[20] = {};
    uint8_t sha256[32] = {};
    // Actual lengths, so that a digest that was not computed comes back empty: a vector of 0 bytes
    // is kept as size 0 and restored as 0 bytes, not as 20 zeros.
    size_t sha1_size = 0;
    size_t sha256_size = 0;

    void take(const MFT_metadata& entry)
    {
        set = true;
        std::copy(entry.md5_digest, entry.md5_digest + sizeof md5, md5);
        sha1_size = std::min(entry.sha1_digest.size(), sizeof sha1);
        std::copy_n(entry.sha1_digest.begin(), sha1_size, sha1);
        sha256_size = std::min(entry.sha256_digest.size(), sizeof sha256);
        std::copy_n(entry.sha256_digest.begin(), sha256_size, sha256);
    }
    void give(MFT_metadata& entry) const
    {
        std::copy(md5, md5 + sizeof md5, entry.md5_digest);
        entry.sha1_digest.assign(sha1, sha1 + sha1_size);
        entry.sha256_digest.assign(sha256, sha256 + sha256_size);
    }
};

// Extracts or hashes the streams the options ask for, leaving the output
// fields as the last attribute visited set them. The entry's digests are
// those of its unnamed data stream, whatever else was copied after it: the
// row shows them in that stream's cell.
void process_streams(MFT_metadata& entry, mft_entries_ctx& context)
{
    const _NTFS_STANDARD_INFO_EX* standard_info = entry_standard_info(entry);
    const bool digest = wants_digest(context);
    // With entry-level output and nothing to copy or hash, the loop would have no effect worth its
    // cost. Otherwise it runs even without a digest or copy, because it sets the output fields.
    if (entry.attributes.empty() || (context.entry_level_output && !context.copy_files && !digest)) return;
    const std::wstring display = pick_file_name(entry.file_names, entry.record_number);
    const bool copying = context.copy_files && standard_info;
    stream_digests unnamed;
    const NTFS_ATTRIBUTE_HEADER_EX* unnamed_left = nullptr;  // not copied; hashed after the loop
    // The attribute map holds each key once, so no attribute is met twice.
    for (const auto& [key, attribute] : entry.attributes) {
        // Without this, the path of one attribute's copy would still stand when the next is
        // skipped.
        reset_output_fields(context);
        context.entry_unallocated = entry.in_use() ? 0 : 1;
        if (copying) {
            const bool data = is_unnamed_data(attribute) && attribute.type() == k_type_data;
            if (!to_extract(entry, context, attribute)) {
                if (data) unnamed_left = &attribute;
                continue;
            }
            // copied_path works both ways: it goes in as the display name from which
            // extracted_file_name builds the file name, and comes back as the full path once the
            // file is placed.
            context.copied_path = display;
            const bool copied = copy_entry_files(entry, context, standard_info, &attribute);
            // After a failure it would still hold the bare display name and read as if a file
            // existed.
            if (!copied) context.copied_path.clear();
            if (data) {
                unnamed_left = nullptr;
                // Saved at once, since copying a later stream overwrites the entry's digests.
                if (copied) unnamed.take(entry);
                else unnamed.set = false;
            }
        } else if (digest && standard_info && is_unnamed_data(attribute)) {
            context.copied_path = display;
            if (!hash_entry_data(entry, context, standard_info, &attribute)) context.copied_path.clear();
        }
    }
    // Without copying, only unnamed data was hashed, so the entry's digests need no restoring.
    if (!copying) return;
    if (unnamed.set) {
        unnamed.give(entry);
        return;
    }
    // Unnamed data not copied (or not readable): its digests as without
    // copying, never those of another stream.
    entry.clear_digests();
    // Hashing waits until the loop is over so that no later copy can overwrite the result. A
    // failed read may leave partial values, hence the second clearing.
    if (unnamed_left && digest && !hash_entry_data(entry, context, standard_info, unnamed_left)) entry.clear_digests();
}

}  // namespace

bool hash_entry_data(MFT_metadata& entry, mft_entries_ctx& context, const _NTFS_STANDARD_INFO_EX* standard_info,
                     const NTFS_ATTRIBUTE_HEADER_EX* attribute)
{
    // These tests come before the counters, so an empty stream is neither a try nor a failure. An
    // attribute of fewer than 24 raw bytes has stream size 0 and ends here too. The type test
    // matters to process_streams, whose hashing branch checks only name and label.
    if (!standard_info || !attribute || attribute->raw.empty() || attribute->type() != k_type_data ||
        attribute_stream_size(*attribute) == 0)
        return false;
    discard_buffer discard;
    std::ostream sink(&discard);
    ++context.digests_tried;
    const bool read = stream_inode_data(sink, entry, context, attribute);
    if (!read) ++context.digests_failed;
    return read;
}

bool copy_entry_files(MFT_metadata& entry, mft_entries_ctx& context, const _NTFS_STANDARD_INFO_EX* standard_info,
                      const NTFS_ATTRIBUTE_HEADER_EX* attribute)
{
    // Copies go through the same reader as hashing. Tries and failures are counted by
    // copy_entry_data in its own counters, not in the digest ones.
    return copy_entry_data(entry, context, standard_info, attribute, &stream_inode_data);
}

void output_entry_default(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context)
{
    reset_output_fields(context);
    // An entry without parents is neither copied nor hashed, yet still gets its row.
    if (!entry.parents.empty()) process_streams(entry, context);
    write_entry_row(entry, out, context, nullptr);
}

void output_entry_l2t(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context)
{
    reset_output_fields(context);
    if (!entry.parents.empty()) process_streams(entry, context);
    write_entry_l2t(entry, out, context);
}

void output_entry_bodyfile(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context)
{
    reset_output_fields(context);
    context.delimiter_w = L"|";
    // The fill character stays set on the stream after this call, so later padded output to it is
    // filled with zeros as well.
    out.fill('0');
    // Null stands for "no attribute" and gives the entry one row; otherwise an entry with three
    // attributes leads to three writer calls.
    if (entry.parents.empty() || entry.attributes.empty()) {
        write_entry_bodyfile(entry, out, context, nullptr);
        return;
    }
    for (const auto& [key, attribute] : entry.attributes) write_entry_bodyfile(entry, out, context, &attribute);
}

void output_entry_hashlist(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context)
{
    const _NTFS_STANDARD_INFO_EX* standard_info = entry_standard_info(entry);
    if (entry.attributes.empty() || entry.is_extension || !standard_info) return;
    reset_output_fields(context);
    // Tested before the digest options, so a parentless entry is written even when no digest is
    // wanted, while one with parents then yields nothing.
    if (entry.parents.empty()) {
        write_entry_hashlist(entry, out, context, nullptr);
        return;
    }
    if (!wants_digest(context)) return;
    for (const auto& [key, attribute] : entry.attributes) {
        reset_output_fields(context);
        context.entry_unallocated = entry.in_use() ? 0 : 1;
        if (attribute.raw.size() < 23 || attribute.type() != k_type_data || !is_unnamed_data(attribute)) continue;
        // The row is written even when hashing fails or the stream is empty; clearing keeps
        // digests left from an earlier read out of it.
        if (!hash_entry_data(entry, context, standard_info, &attribute)) entry.clear_digests();
        write_entry_hashlist(entry, out, context, &attribute);
    }
}
