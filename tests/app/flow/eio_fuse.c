// A FUSE file system of one read-only file, "vol.img", whose bytes are those
// of a backing file except that reads meeting the stretches given fail with
// EIO, as a disk with bad sectors answers. Spoken to /dev/fuse directly (no
// libfuse), as root. Reads reach it as asked (direct I/O), so the stretches
// are exact.
//   eio_fuse BACKING MOUNTPOINT START LENGTH [START LENGTH]...
// Returns once mounted (status 0) and serves from a child until unmounted.
// With EIO_FUSE_COUNT naming a file, the number of reads answered with EIO
// so far is kept in it (a decimal number and a line end, rewritten at each).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// These globals are all the state there is: main fills the descriptors, the size and the stretches
// before it forks, and the child inherits them. After that only failed_reads changes, and one loop
// serves every request in turn, so no locking is needed.
int fuse_fd = -1, backing = -1, count_fd = -1;
unsigned long long failed_reads = 0;
unsigned long long file_size = 0;
constexpr int most_stretches = 8;
unsigned long long bad_start[most_stretches], bad_length[most_stretches];
int stretches = 0;

// Both ranges are half-open, so touching is not meeting. With a stretch at 4096, a read of 96
// bytes at 4000 ends just before it and passes, while one of 97 bytes fails.
bool meets_bad(unsigned long long at, unsigned long long size) {
    for (int k = 0; k < stretches; ++k)
        if (at < bad_start[k] + bad_length[k] && bad_start[k] < at + size) return true;
    return false;
}
const char file_name[] = "vol.img";

// Header and payload go out in a single write, because /dev/fuse takes each write as one whole
// answer. error is a positive errno, negated here as the protocol wants. Payloads are limited to
// 4096 bytes; file data goes through serve_read's own buffer instead.
void reply(unsigned long long unique, int error, const void* data, size_t length) {
    char buffer[sizeof(fuse_out_header) + 4096];
    if (length > 4096) length = 0;
    fuse_out_header header = {};
    header.len = static_cast<uint32_t>(sizeof header + length);
    header.error = -error;
    header.unique = unique;
    memcpy(buffer, &header, sizeof header);
    if (length) memcpy(buffer + sizeof header, data, length);
    if (write(fuse_fd, buffer, header.len) < 0) {}
}

void fill_attr(fuse_attr& a, unsigned long long node) {
    memset(&a, 0, sizeof a);
    a.ino = node;
    a.nlink = node == 1 ? 2 : 1;
    a.mode = node == 1 ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    a.size = node == 1 ? 0 : file_size;
    // Counted in 512-byte units whatever blksize says, rounded up: 1000 bytes take 2 blocks.
    a.blocks = (a.size + 511) / 512;
    a.blksize = 4096;
}

void serve_read(const fuse_in_header& in, const fuse_read_in& r) {
    // Room for the header is kept in front, so pread puts the data right behind it and one write
    // sends both. The buffer is static for its size, over 1 MiB.
    static char out[sizeof(fuse_out_header) + (1 << 20)];
    unsigned long long at = r.offset, size = r.size;
    if (size > (1u << 20)) size = 1u << 20;
    // The end of file is tested first so that the subtraction below cannot wrap. In a file of
    // 10000 bytes, a read of 4096 at 8192 is cut to 1808.
    if (at >= file_size) size = 0;
    else if (size > file_size - at) size = file_size - at;
    // One bad byte fails the whole read. A read at or past the end has size 0 here and gets an
    // empty success, even if a stretch lies there.
    if (size && meets_bad(at, size)) {
        ++failed_reads;
        // The count is rewritten before the answer is sent, so a caller that has seen EIO finds
        // its own failure already counted. EIO from a failed pread below is not counted.
        if (count_fd != -1) {
            char text[32];
            const int n = snprintf(text, sizeof text, "%llu\n", failed_reads);
            if (ftruncate(count_fd, 0) != 0 || pwrite(count_fd, text, size_t(n), 0) != n) {}
        }
        reply(in.unique, EIO, nullptr, 0);
        return;
    }
    ssize_t got = size ? pread(backing, out + sizeof(fuse_out_header), size, static_cast<off_t>(at)) : 0;
    if (got < 0) {
        reply(in.unique, EIO, nullptr, 0);
        return;
    }
    fuse_out_header header = {};
    header.len = static_cast<uint32_t>(sizeof header + got);
    header.unique = in.unique;
    memcpy(out, &header, sizeof header);
    if (write(fuse_fd, out, header.len) < 0) {}
}

void serve() {
    static char buffer[(1 << 20) + 65536];
    for (;;) {
        const ssize_t n = read(fuse_fd, buffer, sizeof buffer);
        // These errors leave the connection usable; ENOENT means the request was withdrawn before
        // it could be taken. Others, such as ENODEV after an unmount, end the loop at the next
        // test.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
        if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // unmounted
        fuse_in_header in;
        memcpy(&in, buffer, sizeof in);
        const char* arg = buffer + sizeof in;
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init;
            // The INIT body may be shorter than this struct, which grew with the protocol, so no
            // more is copied than was received.
            memcpy(&init, arg, sizeof init < size_t(n) - sizeof in ? sizeof init : size_t(n) - sizeof in);
            fuse_init_out out = {};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = init.max_readahead;
            out.max_write = 65536;
            out.max_background = 16;
            out.congestion_threshold = 12;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_LOOKUP: {
            if (in.nodeid != 1 || strcmp(arg, file_name) != 0) {
                reply(in.unique, ENOENT, nullptr, 0);
                break;
            }
            fuse_entry_out out = {};
            // Node numbers are fixed, 1 for the root and 2 for the file, here and in fill_attr and
            // READDIR. Nothing is allocated per lookup, so FORGET has nothing to release.
            out.nodeid = 2;
            out.generation = 1;
            out.entry_valid = 1;
            out.attr_valid = 1;
            fill_attr(out.attr, 2);
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out = {};
            out.attr_valid = 1;
            fill_attr(out.attr, in.nodeid == 1 ? 1 : 2);
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out out = {};
            // Without direct I/O the page cache would widen reads to whole pages and answer
            // repeats itself, and neither the stretches nor the count would be exact.
            if (in.opcode == FUSE_OPEN) out.open_flags = FOPEN_DIRECT_IO;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_READ: {
            fuse_read_in r;
            memcpy(&r, arg, sizeof r);
            serve_read(in, r);
            break;
        }
        case FUSE_READDIR: {
            fuse_read_in r;
            memcpy(&r, arg, sizeof r);
            char out[512];
            size_t used = 0;
            const char* names[] = {".", "..", file_name};
            const unsigned long long nodes[] = {1, 1, 2};
            // The offset is the index of the next entry, as d.off hands out k + 1. A listing cut
            // short by r.size resumes there, and offset 3 gives the empty answer that ends it.
            for (unsigned k = static_cast<unsigned>(r.offset); k < 3; ++k) {
                const size_t length = strlen(names[k]);
                // Records are padded to 8 bytes: the 24-byte head and the 7 letters of "vol.img"
                // make 31, padded to 32.
                const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + length);
                if (used + size > r.size || used + size > sizeof out) break;
                fuse_dirent d = {};
                d.ino = nodes[k];
                d.off = k + 1;
                d.namelen = static_cast<uint32_t>(length);
                d.type = k < 2 ? DT_DIR : DT_REG;
                memset(out + used, 0, size);
                memcpy(out + used, &d, FUSE_NAME_OFFSET);
                memcpy(out + used + FUSE_NAME_OFFSET, names[k], length);
                used += size;
            }
            reply(in.unique, 0, out, used);
            break;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out = {};
            out.st.bsize = 4096;
            out.st.frsize = 4096;
            out.st.namelen = 255;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_ACCESS:
            reply(in.unique, 0, nullptr, 0);
            break;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            break;  // no answer
        case FUSE_DESTROY:
            reply(in.unique, 0, nullptr, 0);
            return;
        default:
            // The kernel takes ENOSYS as an operation not supported, and the mount stays usable.
            reply(in.unique, ENOSYS, nullptr, 0);
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Program, two paths and whole pairs make argc odd. The upper limit, 19, keeps the loop below
    // inside the arrays.
    if (argc < 5 || argc % 2 == 0 || argc > 3 + 2 * most_stretches) {
        fprintf(stderr, "usage: eio_fuse BACKING MOUNTPOINT START LENGTH [START LENGTH]...\n");
        return 2;
    }
    backing = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (backing == -1 || fstat(backing, &st) != 0) {
        perror(argv[1]);
        return 1;
    }
    file_size = static_cast<unsigned long long>(st.st_size);
    for (int k = 3; k + 1 < argc; k += 2, ++stretches) {
        // Base 0 accepts decimal, hexadecimal and octal: 4096, 0x1000 and 010000 are the same.
        bad_start[stretches] = strtoull(argv[k], nullptr, 0);
        bad_length[stretches] = strtoull(argv[k + 1], nullptr, 0);
    }
    if (const char* count = getenv("EIO_FUSE_COUNT"); count && *count) {
        count_fd = open(count, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (count_fd == -1) {
            perror(count);
            return 1;
        }
    }
    // Opened before the mount, whose options must carry this descriptor's number.
    fuse_fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse_fd == -1) {
        perror("/dev/fuse");
        return 1;
    }
    char options[128];
    snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0,allow_other", fuse_fd);
    if (mount("eio_fuse", argv[2], "fuse.eio_fuse", MS_NOSUID | MS_NODEV | MS_RDONLY, options) != 0) {
        perror("mount");
        return 1;
    }
    // The mount comes before the fork so that its failure reaches the caller's status. The kernel
    // queues INIT until the child reads it, so the parent may return at once.
    const pid_t child = fork();
    if (child == -1) {
        perror("fork");
        // With no child to serve it, the mount would leave its users waiting.
        umount2(argv[2], MNT_DETACH);
        return 1;
    }
    if (child == 0) {
        setsid();
        // Leaving the caller's directory keeps the server from holding that file system busy.
        if (chdir("/") != 0) {}
        // The standard streams of the caller are let go: a test that reads
        // them to their end does not wait for the server.
        const int null = open("/dev/null", O_RDWR);
        if (null != -1) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        serve();
        // _exit skips the exit handlers and stdio buffers copied from the parent by fork.
        _exit(0);
    }
    return 0;
}
