#pragma once
// The bracketed attribute text of an entry: per attribute its name, kind,
// size, resident text or cluster runs and the digests of the unnamed data,
// then the record's $LogFile sequence number and its $STANDARD_INFORMATION
// update sequence number and security id.
#include <ostream>
#include <string>

#include "ntfs/context/mft_metadata.h"

// Appends the text to out, items joined by separator.
void format_cluster_info(const MFT_metadata& entry, std::ostream& out, const std::string& separator, bool skip_runs,
                         bool with_digests);

// "; "-joined cluster text with runs only under "-action_include_clusterinfo",
// followed by "; " and the owner-SID text when there is one; the owner-SID
// text alone for an entry without attributes.
class mft_entries_ctx;
std::string entry_attribute_text(const MFT_metadata& entry, mft_entries_ctx& ctx, bool with_digests);
