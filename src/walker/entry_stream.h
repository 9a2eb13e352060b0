#pragma once
// The data of one attribute of an entry, delivered to a stream with its
// digests computed on the way: a resident value from the record, non-resident
// data run by run from the volume (decompressed, sparse runs optionally left
// out, index blocks fixed up).
#include <ostream>

class MFT_metadata;
class mft_entries_ctx;
struct NTFS_ATTRIBUTE_HEADER_EX;

// The wanted digests go into the entry (cleared on failure). True when the
// data was delivered completely; what was written before a failure stays.
// A large stream is written to out from a thread of its own while the next
// bytes are read; every such thread has ended when the call returns.
bool stream_inode_data(std::ostream& out, MFT_metadata& entry, mft_entries_ctx& context,
                       const NTFS_ATTRIBUTE_HEADER_EX* attribute);
