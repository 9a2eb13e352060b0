#include "ntfs/records/damage_text.h"

std::string unread_list_text(uint64_t record)
{
    return "the attribute list of record " + std::to_string(record) +
           " could not be read: names held in extension records are missing";
}

std::string cut_records_text(uint64_t records)
{
    return std::to_string(records) + (records == 1 ? " record" : " records") +
           " could not be read whole: attributes with damaged headers, and any after them, are missing";
}

std::string unhashed_stream_text(const std::string& stream, uint64_t record)
{
    return "stream " + stream + " of record " + std::to_string(record) + ": data size past its clusters, not hashed";
}

std::string unmarked_folder_text(uint64_t record, bool indexed)
{
    return "record " + std::to_string(record) + " is not marked a folder, yet its folder's index entry names a folder: " +
           (indexed ? "its index is listed as a folder's" : "it holds no folder index to list");
}
