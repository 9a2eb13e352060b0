/*
 * Puts damage found in file records into sentences and judges the sizes of streams. The text
 * functions build a sentence from record numbers and values and leave it to the caller to know
 * that the fault exists. record_faults gathers faults of many kinds, add merges two such
 * collections and lines words them through the text functions. headerless_slots and torn_records
 * keep a total beside a list that may be shorter, so their texts name the listed ones and count
 * the rest.
 */
#include "ntfs/records/damage_text.h"

#include <cstdio>
#include <cstring>

#include "disk/file_reference.h"
#include "ntfs/fixup/record_fixup.h"

std::string unread_list_text(uint64_t record)
{
    return "the attribute list of record " + std::to_string(record) +
           " could not be read: names held in extension records are missing";
}

// A count of 0 still gives a sentence, about "0 records", so the test for none belongs to the
// caller.
std::string cut_records_text(uint64_t records)
{
    return std::to_string(records) + (records == 1 ? " record" : " records") +
           " could not be read whole: attributes with damaged headers, and any after them, are missing";
}

std::string unhashed_stream_text(const std::string& stream, uint64_t record)
{
    return "stream " + stream + " of record " + std::to_string(record) + ": data size past its clusters, not hashed";
}

// indexed tells whether the record holds a folder index in spite of its flag: with one its entries
// are listed all the same, without one there is nothing to list.
std::string unmarked_folder_text(uint64_t record, bool indexed)
{
    return "record " + std::to_string(record) + " is not marked a folder, yet its folder's index entry names a folder: " +
           (indexed ? "its index is listed as a folder's" : "it holds no folder index to list");
}

// folder is printed as it stands, so it must be a bare record number: a full reference to record 5
// with sequence number 2 would come out as 562949953421317.
std::string short_name_apart_text(uint64_t record, uint64_t folder)
{
    return "record " + std::to_string(record) + " holds a short (8.3) name in folder " + std::to_string(folder) +
           ", where it holds no long name";
}

std::string rootless_folder_text(uint64_t folder)
{
    return "the index of folder " + std::to_string(folder) +
           " could not be read: it holds no $I30 root, so any entries the root held are missing";
}

// b.folder is a full reference: its record number is named in nearly all the wordings, its
// sequence number only where that is what disagrees. b.from is printed as it stands.
std::string chain_break_text(const chain_break& b)
{
    const std::string from = "record " + std::to_string(b.from);
    const uint64_t folder = reference_record(b.folder);
    const std::string names = from + " names record " + std::to_string(folder) + " as its folder";
    switch (b.why) {
    case chain_break::unreadable:
        return names + ", which cannot be read";
    case chain_break::not_folder:
        return names + ", which is not a folder";
    case chain_break::no_folder:
        return names + ", which names no folder of its own";
    // Shows the sequence number in the reference beside the one the folder's record holds. A
    // reference to record 40 with sequence 3, when record 40 now has 4, speaks of an earlier use
    // of that record.
    case chain_break::stale:
        return names + " with sequence number " + std::to_string(reference_sequence(b.folder)) + ", yet record " +
               std::to_string(folder) + " has sequence number " + std::to_string(b.held_sequence) +
               (b.folder_free ? " and is not in use" : "");
    case chain_break::loop:
        return names + ", whose own folders lead back to " + from;
    // A record that is its own folder is a loop of one step, worded apart because the common start
    // would name the same record twice.
    case chain_break::self:
        return from + " names itself as its folder";
    // No break gives an empty text. As the switch has no default label, a compiler can warn when a
    // new cause is left without a wording.
    case chain_break::none:
        break;
    }
    return std::string();
}

// The bitmap's answer is not passed but taken to be the opposite of marked_in_use, so this is to
// be called only when the two differ.
std::string in_use_disagreement_text(uint64_t record, bool marked_in_use)
{
    return "record " + std::to_string(record) +
           (marked_in_use ? " is marked in use, yet the $MFT's bitmap calls it free: its rows are of a file in use"
                          : " is not marked in use, yet the $MFT's bitmap calls it in use: its rows are of a deleted "
                            "file");
}

std::string unindexed_in_use_text(uint64_t record, uint64_t folder)
{
    return "record " + std::to_string(record) + " is in use, yet the index of its folder, record " +
           std::to_string(folder) + ", does not name it: its rows are of a file in use";
}

// records is the number of records, so the last one is records - 1, and records must be at least 1
// or the subtraction wraps. With past 1 and records 256 the text speaks of 1 record past its last
// record, 255.
std::string records_past_mft_text(uint64_t past, uint64_t records)
{
    return "its bitmap calls " + std::to_string(past) + (past == 1 ? " record" : " records") +
           " past its last record, " + std::to_string(records - 1) + ", in use: " + (past == 1 ? "it is" : "they are") +
           " not read";
}

// The slot's position decides the number its rows carry; the number the record gives for itself is
// only reported.
std::string misnumbered_record_text(uint64_t slot, uint64_t named)
{
    return "record " + std::to_string(slot) + " gives its own record number as " + std::to_string(named) +
           ": its rows are shown as record " + std::to_string(slot) + "'s";
}

std::string unknown_type_text(uint64_t record, uint32_t type)
{
    // "0x", at most eight digits and the closing NUL take 11 bytes, so the text is not cut.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(type));
    return "record " + std::to_string(record) + " holds an attribute of type " + hex +
           ", which is no NTFS attribute type: what it holds is read as no attribute";
}

std::string volume_type_elsewhere_text(uint64_t record, uint32_t type)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(type));
    return "record " + std::to_string(record) + " holds an attribute of type " + hex +
           ", which only the $Volume file, record 3, holds: its type code is damaged, and what it held is missing";
}

// Meant for types 0xA0 and 0xB0 alone, since whatever is not 0xA0 is worded as a $BITMAP.
std::string index_without_root_text(uint64_t record, uint32_t type, const std::string& name)
{
    return "record " + std::to_string(record) + " holds " + (type == 0xA0 ? "an $INDEX_ALLOCATION" : "a $BITMAP") +
           " named " + name + " but no $INDEX_ROOT of that name: its name or type code is damaged, and the rows " +
           "show it as stored";
}

std::string without_file_name_text(uint64_t record)
{
    return "record " + std::to_string(record) + " is in use, yet holds no $FILE_NAME: its name and path are missing";
}

std::string root_not_folder_text(uint64_t record)
{
    return "record " + std::to_string(record) + ", the root folder's, is not marked a folder";
}

std::string list_entries_not_held_text(uint64_t record, uint64_t named, uint64_t entries)
{
    const bool one = entries == 1;
    return "the attribute list of record " + std::to_string(record) + " names " + std::to_string(entries) +
           (one ? " attribute" : " attributes") + " in record " + std::to_string(named) + ", which does not hold " +
           (one ? "it" : "them") + ": the rows show what the records the list leads to hold";
}

// What size and held mean depends on kind. For the plain kinds held is the bytes of the stream's
// clusters; for below_data and valid_past_data it is the data size; for part_cluster it is the
// size of one cluster.
std::string stream_size_fault_text(const stream_size_fault& fault)
{
    // The order must be that of the sizes array in judge_stream_sizes, because kind indexes both.
    static const char* const kinds[] = {"allocated", "data", "valid-data"};
    const std::string head = "stream " + fault.stream + " of record " + std::to_string(fault.record) + ": its ";
    const std::string tail = ": the rows show it as stored";
    if (fault.kind == stream_size_fault::below_data)
        return head + "allocated size, " + std::to_string(fault.size) + ", is less than its data size, " +
               std::to_string(fault.held) + tail;
    if (fault.kind == stream_size_fault::valid_past_data)
        return head + "valid-data size, " + std::to_string(fault.size) + ", is past its data size, " +
               std::to_string(fault.held) + tail;
    if (fault.kind == stream_size_fault::part_cluster)
        return head + "allocated size, " + std::to_string(fault.size) + ", is no whole number of its " +
               std::to_string(fault.held) + "-byte clusters" + tail;
    // A kind outside the table is worded as the allocated size rather than read past the table's
    // end.
    return head + kinds[fault.kind < 3 ? fault.kind : 0] + " size, " + std::to_string(fault.size) + ", runs past the " +
           std::to_string(fault.held) + " bytes of its clusters" + tail;
}

std::string without_standard_info_text(uint64_t record)
{
    return "record " + std::to_string(record) +
           " holds names but no $STANDARD_INFORMATION: its rows, which take their times from it, are missing";
}

// Here size is the stream's data size and held the bytes it ought to have. Record 0 is the $MFT,
// measured by its records in use; a fault of another record is worded as a need of the volume's
// clusters, so only a stream measured that way belongs here.
std::string fixed_size_short_text(const stream_size_fault& fault)
{
    return "stream " + fault.stream + " of record " + std::to_string(fault.record) + ": its data size, " +
           std::to_string(fault.size) + ", is short of the " + std::to_string(fault.held) + " bytes " +
           (fault.record == 0 ? "of the records its bitmap calls in use" : "the volume's clusters need") +
           ": the rows show it as stored";
}

// Compares the three sizes with held, the bytes of the stream's clusters, then with one another.
// With held 8192, allocated 8192 and data and valid both 9000, two faults are added, for data and
// for valid, and the later tests are skipped.
void judge_stream_sizes(const std::string& stream, uint64_t record, uint64_t allocated, uint64_t data, uint64_t valid,
                        uint64_t held, uint32_t cluster, std::set<stream_size_fault>& faults)
{
    const uint64_t sizes[3] = {allocated, data, valid};
    for (uint8_t kind = 0; kind < 3; ++kind)
        if (sizes[kind] > held) faults.insert({stream, record, kind, sizes[kind], held});
    // Inside the clusters, the allocated size is still whole clusters and
    // holds the data (compressed and sparse streams' too); a data size past
    // them is the one said.
    if (allocated > held || data > held) return;
    // A valid size can reach this line while past the clusters: valid 9000, data 5000 and held
    // 8192 add both the fault against the clusters and this one.
    if (valid > data) faults.insert({stream, record, stream_size_fault::valid_past_data, valid, data});
    // One fault at most comes from this pair. With 4096-byte clusters, allocated 4096 and data
    // 5000 are below_data, while allocated 6000 and data 5000 are part_cluster. A cluster size of
    // 0 skips the remainder, which would divide by zero.
    if (allocated < data) faults.insert({stream, record, stream_size_fault::below_data, allocated, data});
    else if (cluster != 0 && allocated % cluster != 0)
        faults.insert({stream, record, stream_size_fault::part_cluster, allocated, cluster});
}

// The parent is kept as a full reference, so it is cut to its record number for the text; first
// and second are printed as they stand.
std::string duplicate_name_text(const duplicate_name& d)
{
    return "records " + std::to_string(d.first) + " and " + std::to_string(d.second) + ", both in use, hold the name " +
           d.name + " in folder " + std::to_string(reference_record(d.parent)) +
           ": one is a copy of the other; the rows show both";
}

std::string lookup_faults_text(const std::set<uint64_t>& folders)
{
    // No folders give an empty text. Otherwise the set yields them in ascending order, so 40 and 5
    // read "folders 5, 40".
    if (folders.empty()) return std::string();
    std::string list;
    for (const uint64_t folder : folders) list += (list.empty() ? "" : ", ") + std::to_string(folder);
    return (folders.size() == 1 ? "the index of folder " + list + " could not be read whole"
                                : "the indexes of folders " + list + " could not be read whole") +
           ": the path may lie in what was lost";
}

std::string live_in_freed_folder_text(uint64_t record, uint64_t folder)
{
    return "record " + std::to_string(record) + " is in use, yet its folder, record " + std::to_string(folder) +
           ", is not: the rows show each as its flag says";
}

// A name wins over the type, so a named $DATA stream goes by its name alone. Types without a word
// here become "of type 0x40" and the like, which still reads well after the word "stream" in the
// sentences above.
std::string stream_label(uint32_t type, const std::string& name)
{
    if (!name.empty()) return name;
    switch (type) {
    case 0x20: return "$ATTRIBUTE_LIST";
    case 0x50: return "$SECURITY_DESCRIPTOR";
    case 0x80: return "$DATA";
    case 0xA0: return "$INDEX_ALLOCATION";
    case 0xB0: return "$BITMAP";
    case 0x100: return "$LOGGED_UTILITY_STREAM";
    default: break;
    }
    char hex[24];
    std::snprintf(hex, sizeof hex, "of type 0x%x", static_cast<unsigned>(type));
    return hex;
}

// insert leaves entries already held as they are, so merging the same faults again changes
// nothing. A new kind of fault must be added here and in empty() and lines() alike, or it is lost
// in a merge, taken for no fault, or never worded.
void record_faults::add(const record_faults& other)
{
    live_in_freed_folders.insert(other.live_in_freed_folders.begin(), other.live_in_freed_folders.end());
    misnumbered.insert(other.misnumbered.begin(), other.misnumbered.end());
    in_use_disagreements.insert(other.in_use_disagreements.begin(), other.in_use_disagreements.end());
    unknown_types.insert(other.unknown_types.begin(), other.unknown_types.end());
    list_entries_not_held.insert(other.list_entries_not_held.begin(), other.list_entries_not_held.end());
    stream_sizes.insert(other.stream_sizes.begin(), other.stream_sizes.end());
    fixed_sizes_short.insert(other.fixed_sizes_short.begin(), other.fixed_sizes_short.end());
    short_names_apart.insert(other.short_names_apart.begin(), other.short_names_apart.end());
    without_standard_info.insert(other.without_standard_info.begin(), other.without_standard_info.end());
    volume_types_elsewhere.insert(other.volume_types_elsewhere.begin(), other.volume_types_elsewhere.end());
    indexes_without_root.insert(other.indexes_without_root.begin(), other.indexes_without_root.end());
    without_file_name.insert(other.without_file_name.begin(), other.without_file_name.end());
    root_not_folder = root_not_folder || other.root_not_folder;
}

bool record_faults::empty() const
{
    return live_in_freed_folders.empty() && misnumbered.empty() && in_use_disagreements.empty() &&
           unknown_types.empty() && list_entries_not_held.empty() && stream_sizes.empty() &&
           fixed_sizes_short.empty() && short_names_apart.empty() && without_standard_info.empty() &&
           volume_types_elsewhere.empty() && indexes_without_root.empty() && without_file_name.empty() &&
           !root_not_folder;
}

// The sentences come grouped by kind of fault in the order of these loops, and not by record, so
// one record can turn up in several places.
std::vector<std::string> record_faults::lines() const
{
    std::vector<std::string> out;
    for (const auto& [record, folder] : live_in_freed_folders) out.push_back(live_in_freed_folder_text(record, folder));
    for (const auto& [record, named] : misnumbered) out.push_back(misnumbered_record_text(record, named));
    for (const auto& [record, flagged] : in_use_disagreements) out.push_back(in_use_disagreement_text(record, flagged));
    for (const auto& [record, type] : unknown_types) out.push_back(unknown_type_text(record, type));
    // The key pairs the record whose list was read with the record the list names; the value is
    // the number of entries not found there.
    for (const auto& [records, entries] : list_entries_not_held)
        out.push_back(list_entries_not_held_text(records.first, records.second, entries));
    for (const stream_size_fault& fault : stream_sizes) out.push_back(stream_size_fault_text(fault));
    for (const stream_size_fault& fault : fixed_sizes_short) out.push_back(fixed_size_short_text(fault));
    for (const auto& [record, folder] : short_names_apart) out.push_back(short_name_apart_text(record, folder));
    for (const uint64_t record : without_standard_info) out.push_back(without_standard_info_text(record));
    for (const auto& [record, type] : volume_types_elsewhere) out.push_back(volume_type_elsewhere_text(record, type));
    // The value pairs the attribute's type with its name, in the order index_without_root_text
    // takes them.
    for (const auto& [record, part] : indexes_without_root)
        out.push_back(index_without_root_text(record, part.first, part.second));
    for (const uint64_t record : without_file_name) out.push_back(without_file_name_text(record));
    if (root_not_folder) out.push_back(root_not_folder_text(5));  // the root folder's record on every volume
    return out;
}

std::string headerless_slots::text() const
{
    if (count_ == 0) return std::string();
    // Relies on the first slot being listed whenever count_ is 1, as front() needs an element.
    if (count_ == 1)
        return "slot " + std::to_string(listed_.front()) +
               " of the $MFT's data holds no record header: what it held is missing";
    std::string numbers;
    for (size_t i = 0; i < listed_.size(); ++i) {
        // "and" goes before the last number only when the list is complete. Three slots, all
        // listed, read "7, 8 and 9"; five slots with three listed read "7, 8, 9 and 2 more".
        const bool last = i + 1 == listed_.size() && count_ == listed_.size();
        numbers += (i == 0 ? "" : last ? " and " : ", ") + std::to_string(listed_[i]);
    }
    if (count_ > listed_.size()) numbers += " and " + std::to_string(count_ - listed_.size()) + " more";
    return std::to_string(count_) + " slots of the $MFT's data hold no record header: " + numbers +
           ": what they held is missing";
}

// "BAAD" counts as well as "FILE": NTFS puts it on a record found damaged, so such a slot still
// holds a record header. The length is tested before the four bytes are compared.
bool holds_record_signature(const uint8_t* slot, size_t length)
{
    return slot && length >= 4 && (std::memcmp(slot, "FILE", 4) == 0 || std::memcmp(slot, "BAAD", 4) == 0);
}

// A negative result means there is no torn sector to note. One sector is kept for the record, the
// one torn_sector returns.
void torn_records::note(uint64_t record, const uint8_t* bytes, uint32_t length)
{
    const int32_t sector = torn_sector(bytes, length, fixup_stride);
    if (sector >= 0) add(record, uint32_t(sector));
}

std::string torn_records::text() const
{
    constexpr char why[] = " (lost, or written apart from the rest)";
    if (count_ == 0) return std::string();
    // As with the slots, a count of 1 needs its record in the list. The list holds pairs, the
    // record first and its sector second.
    if (count_ == 1)
        return "record " + std::to_string(listed_.front().first) + " does not end its sector " +
               std::to_string(listed_.front().second) +
               " with its update sequence number: that sector is not as the record was written" + why;
    std::string numbers;
    for (size_t i = 0; i < listed_.size(); ++i) {
        // The same joining rule as for the slots, with the sector after each record: "12 (sector
        // 1) and 30 (sector 0)" when both are listed.
        const bool last = i + 1 == listed_.size() && count_ == listed_.size();
        numbers += (i == 0 ? "" : last ? " and " : ", ") + std::to_string(listed_[i].first) + " (sector " +
                   std::to_string(listed_[i].second) + ")";
    }
    if (count_ > listed_.size()) numbers += " and " + std::to_string(count_ - listed_.size()) + " more";
    return std::to_string(count_) + " records do not end every sector with their update sequence number: " + numbers +
           ": those sectors are not as the records were written" + why;
}
