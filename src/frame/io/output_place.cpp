#include "frame/io/output_place.h"

#include <fcntl.h>

#include <cerrno>

#include "frame/dir/confined_folder.h"
#include "frame/io/fileio.h"
#include "platform/platform.h"

int open_place_folder(const output_place& place, size_t depth, bool make) {
    if (place.empty() || depth > place.names.size()) {
        errno = ENOENT;
        return -1;
    }
    int folder = confined::open_folder_path(place.folder, false);
    platform::file_facts held;
    if (folder != -1 && (!platform::stat_fd(folder, held) || held.dev != place.dev || held.ino != place.ino)) {
        confined::close_quietly(folder);
        errno = ESTALE;
        return -1;
    }
    for (size_t i = 0; folder != -1 && i < depth; ++i) {
        const int next = confined::open_child_folder(folder, place.names[i], make);
        confined::close_quietly(folder);
        folder = next;
    }
    return folder;
}

int open_place_file(const output_place& place, int flags, int mode) {
    const int folder = open_place_folder(place, place.names.size() - (place.empty() ? 0 : 1), false);
    if (folder == -1) return -1;
    errno = 0;
    const int fd = uni::open_file_at(folder, place.names.back().c_str(), flags | O_NOFOLLOW | O_NOCTTY, mode, nullptr);
    if (fd == -1 && errno == 0) errno = EINVAL;  // a FIFO or a socket
    confined::close_quietly(folder);
    return fd;
}

std::ofstream* stream_on_descriptor(int fd, const std::string& path) {
    platform::file_facts opened;
    if (fd == -1 || !platform::stat_fd(fd, opened)) return nullptr;
    // Truncation, when wanted, was the descriptor's: the stream only adds.
    const std::ios::openmode mode = std::ios::out | std::ios::app;
    auto* stream = new std::ofstream("/proc/self/fd/" + std::to_string(fd), mode);
    if (stream->is_open()) return stream;
    delete stream;
    platform::file_facts named;
    if (!platform::stat_path(path, named) || named.dev != opened.dev || named.ino != opened.ino) return nullptr;
    stream = new std::ofstream(path, mode);
    if (!stream->is_open() || !platform::stat_path(path, named) || named.dev != opened.dev ||
        named.ino != opened.ino) {
        delete stream;
        return nullptr;
    }
    return stream;
}
