#pragma once
// One drive and its partition list as rows of the run's table writer (padded
// text or delimited fields), numbers in the run's hexadecimal or decimal form.
#include <ostream>

class cmd_params;
struct drive_stats;

// sectors: the range columns hold sector numbers and counts instead of bytes.
// The drive is read only, except that a drive row stores 512 bytes per sector
// when it finds 0.
void build_drive_report(drive_stats& drive, std::ostream& os, cmd_params& options, bool sectors);
