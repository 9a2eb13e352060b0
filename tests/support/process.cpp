/*
 * Runs a child program with its three standard streams on pipes, feeds it text and gathers what it
 * prints, and finds programs on PATH. One poll loop serves the pipes together, so neither side can
 * block the other, and the child is waited for once its output has ended and its input is closed.
 * Running a program sets SIGPIPE to ignored in the calling process, and it stays so afterwards.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vok_test {

process_result run_process(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& stdin_text, const std::string& cwd,
                           const std::vector<std::string>& env) {
    // With -1 the child's stderr goes to a pipe of its own and comes back in the result.
    return run_process_err_to(-1, exe, args, stdin_text, cwd, env);
}

process_result run_process_err_to(int err_fd, const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& stdin_text, const std::string& cwd,
                                  const std::vector<std::string>& env) {
    process_result r;
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return r;
    // posix_spawn, not fork: a sanitizer build's fork copies the page tables
    // of its large mappings, which made tests that run a reader once per
    // record several times slower.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const auto& e : env) {
        // As putenv: NAME=value replaces NAME, a bare NAME removes it.
        const std::string name = e.substr(0, e.find('='));
        // The "=" is part of the comparison, so setting PATH leaves a variable such as PATHEXT
        // alone.
        std::erase_if(environment, [&](const std::string& have) {
            return have.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (e.find('=') != std::string::npos) environment.push_back(e);
    }
    // These arrays hold pointers into the strings, so they are filled after the last change to
    // environment; a later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> envp, argv;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // When the caller gives a descriptor, nothing writes to the err pipe, so it reads as ended at
    // once and the result's err stays empty.
    posix_spawn_file_actions_adddup2(&actions, err_fd >= 0 ? err_fd : err[1], 2);
    // The child must not keep in[1]: holding the write end of its own stdin, it would never see
    // the end of its input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The child writes to its pipes with the default SIGPIPE, whatever this
    // process ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // A bare program name ("fls", "qemu-img") is looked up on PATH.
    const int spawned = exe.find('/') == std::string::npos
                            ? posix_spawnp(&pid, exe.c_str(), &actions, &attributes, argv.data(), envp.data())
                            : posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // As a shell says of a program it could not start.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        r.status = 127;
        return r;
    }
    // Were the parent to keep out[1] or err[1], its reads would never reach the end of the output,
    // and the loop below would not finish.
    close(in[0]); close(out[1]); close(err[1]);
    // A blocking write of more than the pipe holds would wait for a child
    // that waits in turn for its full output pipe to be read.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    // A child may exit without reading all its input. The write then fails with EPIPE, which
    // closes in[1] below, where the default action would end this process.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (stdin_text.empty()) { close(in[1]); in[1] = -1; }
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open || in[1] >= 0) {
        pollfd p[3];
        int n = 0;
        // The open pipes are packed from the front of p, and these hold their places; -1 marks one
        // not polled this round. With stdout already ended, stderr takes place 0 and stdin place
        // 1.
        int io = -1, ie = -1, ii = -1;
        if (out_open) { p[n] = {out[0], POLLIN, 0}; io = n++; }
        if (err_open) { p[n] = {err[0], POLLIN, 0}; ie = n++; }
        if (in[1] >= 0) { p[n] = {in[1], POLLOUT, 0}; ii = n++; }
        if (poll(p, n, -1) < 0) { if (errno == EINTR) continue; break; }
        // Any event counts, not just POLLIN: a hang-up may come with data still in the pipe, so it
        // is read until read returns 0.
        if (io >= 0 && p[io].revents) {
            ssize_t k = read(out[0], buf, sizeof buf);
            if (k <= 0) out_open = false; else r.out.append(buf, static_cast<size_t>(k));
        }
        if (ie >= 0 && p[ie].revents) {
            ssize_t k = read(err[0], buf, sizeof buf);
            if (k <= 0) err_open = false; else r.err.append(buf, static_cast<size_t>(k));
        }
        if (ii >= 0 && p[ii].revents) {
            ssize_t k = write(in[1], stdin_text.data() + written, stdin_text.size() - written);
            if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (k > 0) written += static_cast<size_t>(k);
            // Closing after the last byte gives the child its end of input; a program that reads
            // to the end would otherwise wait for more.
            if (k <= 0 || written == stdin_text.size()) { close(in[1]); in[1] = -1; }
        }
    }
    close(out[0]); close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal has no exit status, so r.status keeps the value it started with.
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

std::string program_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string all(path);
    size_t start = 0;
    // With "/bin:/usr/bin", 13 characters long, start goes 0, 5, 14, and 14 ends the loop. Empty
    // entries are passed over, not taken as the current folder.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
        start = end + 1;
    }
    return {};
}

bool have_program(const std::string& name) { return !program_path(name).empty(); }

}  // namespace vok_test
