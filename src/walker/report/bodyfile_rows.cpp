/*
 * Turns an entry into body-file lines, going through its names in record order. A name in the base
 * record gives one line when its times equal those of $STANDARD_INFORMATION and two when they
 * differ; a name held by an extension record gives one line with its own times. One line context
 * serves them all: size and digest are set once, while inode, name and times change as the loop
 * goes on.
 */
#include "walker/report/bodyfile_rows.h"

#include <cstdio>
#include <string>

#include "frame/timeline/bodyfile.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/format/attribute_types.h"
#include "util/text/number_text.h"
#include "ntfs/records/file_names.h"
#include "util/text/uni.h"
#include "walker/entry_dispatch.h"
#include "walker/report/entry_text.h"

namespace {

// Replaces just the name and the times; the inode, size, digest and options are whatever the
// caller last put in the line.
void write_line(bodyfile_v3_context& line, mft_entries_ctx& o, std::ostream& out, const std::string& name,
                uint64_t m, uint64_t a, uint64_t c, uint64_t b)
{
    line.name = name;
    line.macb.set_times_as_unix(m, a, c, b, 1);
    write_bodyfile_row(o.header_pending, out, line);
}

// What a line for `stream` names after the file's name, in the form fls
// names streams ("name:stream"): nothing for the unnamed $DATA, nor for the
// $I30 index that is a folder's content (fls gives both the plain name, and
// a reader takes the size of a name's line as the file's); the name of a
// named stream or index; for any other attribute its name, when it has one,
// and its type ("$MFT:$BITMAP"), so that no attribute's size passes for the
// file's.
std::string attribute_suffix(const NTFS_ATTRIBUTE_HEADER_EX* stream)
{
    if (!stream) return std::string();
    const uint32_t type = stream->type();
    std::string suffix = uni::to_utf8(stream->name);
    // An index root without a name does not stop here; it goes on to receive its type name like
    // other attributes.
    if (type == ntfs_attr::data || (type == ntfs_attr::index_root && !suffix.empty()))
        return type == ntfs_attr::index_root && suffix == "$I30" ? std::string() : suffix;
    if (!suffix.empty()) suffix += ':';
    if (const char* type_name = ntfs_attr::type_name(type)) {
        suffix += type_name;
    } else {
        // A type without a known name is written in hex, so 0x1F0 would become "$0x1F0". Eight hex
        // digits, the prefix and the terminator need 12 bytes.
        char hex[16];
        std::snprintf(hex, sizeof hex, "$0x%X", static_cast<unsigned>(type));
        suffix += hex;
    }
    return suffix;
}

}  // namespace

void write_entry_bodyfile(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& o,
                          const NTFS_ATTRIBUTE_HEADER_EX* stream)
{
    // The standard information must not be empty, since its first element is used right below for
    // the times of every name.
    if (entry.is_extension || entry.standard_info.empty()) return;
    const _NTFS_STANDARD_INFO_EX& si = entry.standard_info.begin()->second;
    const bool stub = add_stub_entries(entry);

    bodyfile_v3_context line;
    line.options = &o;
    line.size = stream ? stream_data_size(*stream) : 0;
    const std::string stream_name = attribute_suffix(stream);
    // Hashing is done once, ahead of the loop, so all lines of the entry share the digest.
    // copied_path is set before the call and emptied again on failure, so that it does not keep
    // naming this file.
    if (stream && !stub && o.want_md5) {
        o.copied_path = pick_file_name(entry.file_names, entry.record_number);
        if (hash_entry_data(entry, o, &si, stream))
            bytes_to_hex(line.md5, entry.md5_digest, int32_t(sizeof entry.md5_digest), false);
        else
            o.copied_path.clear();
    }
    std::string sid;
    const bool with_sid = owner_sid(sid, entry, o);
    const std::string zone = zone_info_note(entry);

    std::string text;
    for (const _NTFS_FILE_NAME_EX* name : names_by_record(entry)) {
        holding_record holder;
        // A name whose holding record cannot be loaded is left out, and the other names are still
        // written.
        if (!load_holding_record(holder, entry, *name, o)) continue;
        text.clear();
        if (!stub) {
            // Without a known parent the line carries the bare name rather than being dropped.
            const auto parent = entry.parents.find(mft_inode_t(name->parent()));
            if (parent != entry.parents.end()) text += uni::to_utf8(parent->second.note);
            text += uni::to_utf8(name->name);
            if (!stream_name.empty()) {
                if (!name->name.empty()) text += ':';
                text += stream_name;
            }
        }
        // The bracket opened here is closed by the text passed to write_line, so each note in
        // between ends in "; ". A file in use with no further notes gives "a.txt (file; SI times)"
        // on its first line when the times differ.
        text += " (";
        if (!stub) {
            // Bit 0 of the header flags means in use and bit 1 directory. Flags of 0 give
            // "deleted" alone, with no claim about the kind.
            if (!(holder.header_flags & 1)) text += " deleted; ";
            if (holder.header_flags & 2) text += "dir; ";
            else if (holder.header_flags) text += "file; ";
        }
        for (const std::string& item : link_notes(entry, holder, *name)) text += item + "; ";
        if (holder.base_reference)
            text += "refinode [" + number_to_text(holder.base_reference & 0xFFFFFFFFu, o.hexadecimal, 0) + "]; ";
        if (with_sid) text += "owner_sid [ " + sid + "]; ";
        text += zone;

        // This is the record that holds the name, which for a name in an extension record is not
        // the entry's own number.
        line.inode = holder.number;
        if (holder.base_reference != 0) {
            write_line(line, o, out, text + "FN times)", name->modified(), name->accessed(), name->mft_changed(),
                       name->created());
        } else if (!stub && name->modified() == si.modified() && name->accessed() == si.accessed() &&
                   name->mft_changed() == si.mft_changed() && name->created() == si.created()) {
            write_line(line, o, out, text + "SI & FN times match)", si.modified(), si.accessed(), si.mft_changed(),
                       si.created());
        } else {
            // For a stub the fixed text replaces everything gathered in text, and no second line
            // follows.
            write_line(line, o, out, stub ? std::string(k_no_name_text) + " (SI times)" : text + "SI times)",
                       si.modified(), si.accessed(), si.mft_changed(), si.created());
            if (!stub)
                write_line(line, o, out, text + "FN times)", name->modified(), name->accessed(), name->mft_changed(),
                           name->created());
        }
    }
}
