#pragma once
// The Recycle-Bin report: eleven columns as a padded table or CSV, or
// log2timeline CSV lines, one result after another in result-key order.
#include <ostream>
#include <string>

#include "app/records/trash_entry.h"

class cmd_params;

void write_trash_rows(std::ostream& out, trash_results& results, cmd_params& opts);
void write_trash_l2t(std::ostream& out, trash_results& results, cmd_params& opts);

// The provenance text ("source_of_data") and the extra text ("extra_info",
// empty when the record has neither zone data nor other info).
std::string trash_source_text(const trash_entry& entry, bool hex);
std::string trash_extra_text(const trash_entry& entry);

// The columns go back to unregistered (a process writes one report; tests
// write several).
void reset_trash_columns();
