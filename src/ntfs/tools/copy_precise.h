#pragma once
// Inspect and extract commands: copy one stream of one file out of an NTFS
// volume read through this library, to standard output, the caller's stream
// or a data file, optionally after an inspect report (the file's path, a
// "Misc stats:" block placing its MFT record, and the dump of every
// attribute). Trace lines go to the options' debug log.
//
// Every failure gives false: a volume or path that does not open or resolve,
// a record not read, attributes not collected, no stream that matches, and
// (for the command on a held volume) a record without a modification time.
#include "ntfs/tools/copy_params.h"

class CNtfs;
class cmd_params;

// *volume may hold an open, validated volume; when it is null one is opened
// and stored there. The volume stays the caller's either way.
bool ntfs_copy_precise_with_volume(CNtfs** volume, ntfs_copy_precise_params* params, cmd_params* options);
// Opens its own volume for the call; a record number of all ones resolves
// inner_path while opening.
bool ntfs_copy_precise(ntfs_copy_precise_params* params, cmd_params* options);
// ntfs_copy_precise without its trace lines, always resolving inner_path.
bool ntfs_copy_precise_by_path(ntfs_copy_precise_params* params, cmd_params* options);
