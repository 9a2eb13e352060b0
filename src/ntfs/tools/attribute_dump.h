#pragma once
// The full text description of one collected attribute item: the record
// entry ("File Record:"), standard information, file names, object id,
// security descriptor, volume name and version, reparse point, and every
// stream attribute with its sizes, cluster runs or resident bytes.
#include <ostream>

#include "ntfs/records/attribute_stats.h"

class CNtfs;

// Sets right alignment and '0' fill on the caller's stream and leaves them.
// With a volume the $FILE_NAME block also names the parent's full paths.
void dump_attribute_stats(const _test_attribute_stats& attribute, std::ostream& out, CNtfs* volume);
void dump_attribute_stats(const _test_attribute_stats& attribute, std::wostream& out, CNtfs* volume);
