/* Swaps pairs of names again and again while the programs run, as a second
 * process renaming in an output's folder would: each pair is exchanged in
 * one step (renameat2 with RENAME_EXCHANGE), so that at every moment each
 * name holds one of its two files. Stops after the given number of
 * seconds, or earlier when killed.
 *
 *   output_racer SECONDS NAME_A NAME_B [NAME_C NAME_D ...]
 *
 * Prints the number of exchanges made on standard output; status 2 when an
 * exchange fails for another reason than a name missing for a moment. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 2) % 2 != 0) {
        fputs("usage: output_racer SECONDS NAME_A NAME_B [NAME_C NAME_D ...]\n", stderr);
        return 2;
    }
    const double end = now() + atof(argv[1]);
    unsigned long long swaps = 0;
    while (now() < end) {
        for (int i = 2; i + 1 < argc; i += 2) {
            if (syscall(SYS_renameat2, AT_FDCWD, argv[i], AT_FDCWD, argv[i + 1], RENAME_EXCHANGE) == 0) {
                ++swaps;
            } else if (errno != ENOENT) {
                perror(argv[i]);
                return 2;
            }
        }
    }
    printf("%llu\n", swaps);
    return 0;
}
