#include "frame/console/closed_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <new>

#include "frame/console/status_line.h"
#include "platform/process_ends.h"

namespace {

bool g_unheard = false;

}  // namespace

void hold_closed_standard_streams() {
    const unsigned closed = platform::hold_closed_standard_descriptors();
    if (!(closed & 4u)) return;
    if (!(closed & 2u)) {
        ::dup2(1, 2);
        return;
    }
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty == -1) {
        g_unheard = true;
        return;
    }
    ::dup2(tty, 2);
    ::close(tty);
}

int status_heard(int status, int unheard_status) { return status == 1 && g_unheard ? unheard_status : status; }

int run_program(int (*run)(int, char**), int argc, char** argv, int unheard_status) {
    // Before anything is opened: a closed standard descriptor is taken by
    // no file of the run.
    hold_closed_standard_streams();
    try {
        return status_heard(run(argc, argv), unheard_status);
    } catch (const std::bad_alloc&) {
        // The readers bound what evidence can ask for; memory that still
        // runs out ends the run said, never as a crash or a whole report.
        std::cout.flush();
        print_error("prob: out of memory: the run ends here and its report is incomplete\n");
        return status_heard(1, unheard_status);
    }
}
