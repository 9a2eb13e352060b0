#include "lister/lister_options.h"

#include "time/qe_time.h"

ostrel_opts::ostrel_opts() : cmd_params(qe::time::now().filetime, true) {
    reset();
}

ostrel_opts::~ostrel_opts() = default;
