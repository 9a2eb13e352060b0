#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace vok_test {

std::string fixture_path(const std::string& rel) {
    fs::path p = fs::path(fixtures_root()) / rel;
    std::error_code ec;
    if (!fs::exists(p, ec)) return std::string();
    return p.string();
}

std::string source_path(const std::string& rel) { return (fs::path(VOK_SOURCE_DIR) / rel).string(); }

temp_dir::temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "vok-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // A test may leave read-only folders behind; make them writable before removal.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
}

std::string temp_dir::write(const std::string& name, const std::string& bytes) const {
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::string temp_dir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    return write(name, std::string(bytes.begin(), bytes.end()));
}

std::string read_file(const std::string& path) {
    // Read into one buffer of the file's size: images are read whole before
    // and after runs, and a growing stream copied each several times over.
    std::string s;
    std::ifstream f(path, std::ios::binary);
    if (!f) return s;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec) s.reserve(size);
    std::vector<char> piece(1 << 16);
    while (f.read(piece.data(), std::streamsize(piece.size())) || f.gcount() > 0)
        s.append(piece.data(), size_t(f.gcount()));
    return s;
}

process_result run_process(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& stdin_text, const std::string& cwd,
                           const std::vector<std::string>& env) {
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
        std::erase_if(environment, [&](const std::string& have) {
            return have.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (e.find('=') != std::string::npos) environment.push_back(e);
    }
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
    posix_spawn_file_actions_adddup2(&actions, err_fd >= 0 ? err_fd : err[1], 2);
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
    close(in[0]); close(out[1]); close(err[1]);
    // A blocking write of more than the pipe holds would wait for a child
    // that waits in turn for its full output pipe to be read.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (stdin_text.empty()) { close(in[1]); in[1] = -1; }
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open || in[1] >= 0) {
        pollfd p[3];
        int n = 0;
        int io = -1, ie = -1, ii = -1;
        if (out_open) { p[n] = {out[0], POLLIN, 0}; io = n++; }
        if (err_open) { p[n] = {err[0], POLLIN, 0}; ie = n++; }
        if (in[1] >= 0) { p[n] = {in[1], POLLOUT, 0}; ii = n++; }
        if (poll(p, n, -1) < 0) { if (errno == EINTR) continue; break; }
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
            if (k <= 0 || written == stdin_text.size()) { close(in[1]); in[1] = -1; }
        }
    }
    close(out[0]); close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

}  // namespace vok_test

namespace vok_test {

bool copy_behind_lead(const std::string& source, const std::string& out, uint64_t lead, uint8_t fill,
                      std::string* why) {
    struct stat src {};
    if (::stat(source.c_str(), &src) != 0) {
        if (why) *why = "source absent: " + source;
        return false;
    }
    const int in = ::open(source.c_str(), O_RDONLY);
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && fd >= 0;
    std::vector<char> head(lead, char(fill));
    ok = ok && (lead == 0 || ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()));
    std::vector<char> chunk(1 << 16);
    for (uint64_t at = 0; ok && at < uint64_t(src.st_size); at += chunk.size()) {
        const ssize_t n = ::pread(in, chunk.data(), chunk.size(), off_t(at));
        if (n <= 0) {
            ok = false;
            break;
        }
        bool zero = true;
        for (ssize_t i = 0; i < n && zero; ++i) zero = chunk[size_t(i)] == 0;
        if (!zero) ok = ::pwrite(fd, chunk.data(), size_t(n), off_t(at + lead)) == n;
    }
    ok = ok && ::ftruncate(fd, off_t(uint64_t(src.st_size) + lead)) == 0;
    if (in >= 0) ::close(in);
    if (fd >= 0) ::close(fd);
    if (!ok) {
        ::unlink(out.c_str());
        if (why) *why = "could not copy " + source + " behind " + std::to_string(lead) + " bytes";
    }
    return ok;
}

bool wait_for_mount(const std::string& dir, int timeout_ms) {
    const std::string parent = (fs::path(dir) / "..").string();
    for (int waited = 0;; waited += 20) {
        struct stat here {}, above {};
        if (::stat(dir.c_str(), &here) == 0 && ::stat(parent.c_str(), &above) == 0 && here.st_dev != above.st_dev)
            return true;
        if (waited >= timeout_ms) return false;
        ::usleep(20 * 1000);
    }
}

std::string without_unseen_loop_notes(const std::string& err) {
    static const std::string head = "note: the files behind loop devices ";
    static const std::string tail = " could not be read\n";
    std::string kept;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(at, end - at);
        const bool note = line.rfind(head, 0) == 0 && line.size() > head.size() + tail.size() &&
                          line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        if (!note) kept += line;
        at = end;
    }
    return kept;
}

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool comparison_tool(const std::string& name) {
    if (have_program(name)) return true;
    if (skip_fails(skip_cause::other))
        ADD_FAILURE() << refused_skip_heading() << "\n" << name << " absent: comparison not made";
    else
        std::cout << name << " absent: comparison passed over\n";
    return false;
}

std::string fixture_raw_image(const std::string& stem, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return std::string();
    };
    const std::string src = fixture_path("images/" + stem + ".qcow2");
    if (src.empty()) return fail("fixture folder absent: images/" + stem + ".qcow2");
    fs::path dir = fs::path(VOK_BINARY_DIR) / "fixture_raw";
    fs::path out = dir / (stem + ".raw");
    std::error_code ec;
    if (fs::exists(out, ec)) return out.string();
    if (!have_program("qemu-img")) return fail("qemu-img absent: cannot convert " + src);
    fs::create_directories(dir, ec);
    // Tests run in parallel: convert to a private name, then rename into place.
    fs::path tmp = dir / (stem + ".raw." + std::to_string(getpid()));
    process_result r = run_process("qemu-img", {"convert", "-O", "raw", src, tmp.string()});
    if (r.status != 0) {
        fs::remove(tmp, ec);
        return fail("qemu-img convert failed for " + src + ": " + r.err);
    }
    fs::rename(tmp, out, ec);
    if (ec && !fs::exists(out)) return fail("cannot place " + out.string());
    fs::remove(tmp, ec);
    return out.string();
}

std::string unpack_xz(const temp_dir& dir, const std::string& rel, std::string* why) {
    if (!have_program("xz")) {
        *why = "xz is not installed";
        return "";
    }
    const auto r = run_process("xz", {"-dc", source_path(rel)});
    if (r.status != 0 || r.out.empty()) {
        *why = "cannot unpack " + rel + ": " + r.err;
        return "";
    }
    return dir.write("volume.img", r.out);
}

process_result damaged_copies(const temp_dir& dir, const std::vector<std::string>& names) {
    std::vector<std::string> args = {source_path("scripts/damage_ntfs_image.py"), dir.path()};
    args.insert(args.end(), names.begin(), names.end());
    return run_process("python3", args);
}

process_result field_damaged_copy(const temp_dir& dir, const std::string& label, const std::string& name) {
    return run_process("python3", {source_path("scripts/ntfs_field_sweep.py"), "--copy", label, dir.file(name), "-", "-",
                                   source_path("tests/data/walker/acceptance.img.xz")});
}

std::string field_copy_name(size_t n) { return "copy_" + std::to_string(n) + ".img"; }

process_result field_damaged_copies(const temp_dir& dir, const std::vector<std::string>& labels) {
    // One run unpacks the volume and lists its fields once for every copy.
    std::vector<std::string> args = {source_path("scripts/ntfs_field_sweep.py")};
    for (size_t n = 0; n < labels.size(); ++n) {
        args.insert(args.end(), {"--copy", labels[n], dir.file(field_copy_name(n))});
    }
    args.insert(args.end(), {"-", "-", source_path("tests/data/walker/acceptance.img.xz")});
    return run_process("python3", args);
}

process_result made_once(const std::string& script, const std::string& out_dir, const std::vector<std::string>& args) {
    // Keyed by every byte of scripts/ (makers share helpers) and the arguments:
    // an edited maker never hands out what an older one made.
    uint64_t key = 14695981039346656037ull;
    auto mix = [&key](const std::string& text) {
        for (const unsigned char c : text) key = (key ^ c) * 1099511628211ull;
        key = (key ^ 0xff) * 1099511628211ull;
    };
    std::vector<fs::path> sources;
    for (const auto& e : fs::recursive_directory_iterator(source_path("scripts")))
        if (e.is_regular_file()) sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    for (const auto& p : sources) {
        mix(p.string());
        mix(read_file(p.string()));
    }
    mix(script);
    for (const auto& a : args) mix(a);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
    const fs::path root = fs::path(VOK_BINARY_DIR) / "made_images";
    const std::string stem = fs::path(script).stem().string();
    const fs::path shared = root / (stem + "-" + hex);
    std::error_code ec;
    fs::create_directories(root, ec);
    process_result r;
    // Tests run in parallel: the first makes, the others wait for it.
    const int lock = ::open((root / (stem + ".lock")).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        r.err = "cannot lock " + (root / (stem + ".lock")).string();
        return r;
    }
    const fs::path done = shared / ".made";
    if (fs::exists(done, ec)) {
        r.status = 0;
    } else {
        fs::remove_all(shared, ec);
        fs::create_directories(shared, ec);
        std::vector<std::string> argv = {source_path(script), shared.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        r = run_process("/bin/bash", argv);
        if (r.status == 0)
            std::ofstream(done.string()) << script << "\n";
        else
            fs::remove_all(shared, ec);
    }
    if (r.status == 0) {
        fs::create_directories(out_dir, ec);
        for (const auto& e : fs::directory_iterator(shared)) {
            if (e.path() == done) continue;
            fs::copy(e.path(), fs::path(out_dir) / e.path().filename(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            if (ec) {
                r.status = 1;
                r.err = "cannot copy " + e.path().string() + " into " + out_dir + ": " + ec.message();
                break;
            }
        }
    }
    flock(lock, LOCK_UN);
    ::close(lock);
    return r;
}

std::string reader_cache_dir() { return (fs::path(VOK_BINARY_DIR) / "reader_cache").string(); }

namespace {

// Name of a kept output: the reader and its arguments, the image as "@",
// bytes other than letters, digits, '-' and '.' as %XX (as reader_cache.py names it).
std::string reader_output_name(const std::string& reader, const std::vector<std::string>& args,
                               const std::string& image) {
    std::string name = reader;
    for (const auto& a : args) name += "_" + (a == image ? std::string("@") : a);
    std::string out;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '@') {
            out.push_back(char(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

namespace {

// Where the store keeps a reader's output for these arguments on the image;
// empty where it keeps none (a large or unreadable image, a reader not on PATH).
fs::path kept_reader_output(const std::string& reader, const std::vector<std::string>& args,
                            const std::string& image) {
    std::error_code ec;
    const auto size = fs::file_size(image, ec);
    if (ec || size > (256ull << 20)) return {};
    // One digest per image and process; the image is not changed while a test reads it.
    static std::map<std::string, std::string> digests;
    std::string& digest = digests[image];
    if (digest.empty()) {
        const auto md5 = run_process("md5sum", {image});
        if (md5.status != 0 || md5.out.size() < 32) return {};
        digest = md5.out.substr(0, 32);
    }
    // And by the reader's own file, so that an updated reader runs afresh.
    std::string identity;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        struct stat st {};
        for (std::string d; identity.empty() && std::getline(dirs, d, ':');)
            if (!d.empty() && ::stat((d + "/" + reader).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                identity = std::to_string(st.st_size) + "-" + std::to_string(st.st_mtime);
    }
    if (identity.empty()) return {};
    return fs::path(reader_cache_dir()) / digest / (reader + "-" + identity) / reader_output_name(reader, args, image);
}

void keep_reader_output(const fs::path& kept, const std::string& out) {
    std::error_code ec;
    fs::create_directories(kept.parent_path(), ec);
    // Tests run in parallel: written aside, then renamed into place.
    const fs::path aside = kept.string() + "." + std::to_string(::getpid());
    {
        std::ofstream o(aside, std::ios::binary);
        o << out;
        if (!o) {
            fs::remove(aside, ec);
            return;
        }
    }
    fs::rename(aside, kept, ec);
    if (ec) fs::remove(aside, ec);
}

std::string length_prefixed(const std::vector<std::string>& request) {
    std::string text = std::to_string(request.size()) + "\n";
    for (const auto& a : request) text += std::to_string(a.size()) + "\n" + a;
    return text;
}

}  // namespace

process_result run_reader_cached(const std::string& reader, const std::vector<std::string>& args,
                                 const std::string& image) {
    std::vector<std::string> request = {reader};
    request.insert(request.end(), args.begin(), args.end());
    return run_readers_cached({request}, image).front();
}

namespace {

// tsk_batch's answers to the requests, in their order: a status (0 for an
// answer as the reader's own with status 0) and the bytes; none where the
// batch could not be run or read.
std::optional<std::vector<std::pair<int, std::string>>> tsk_batch_answers(
    const std::vector<const std::vector<std::string>*>& requests) {
    std::string input;
    for (const auto* request : requests) input += length_prefixed(*request);
    const auto batch = run_process("tsk_batch", {}, input);
    if (batch.status != 0) return std::nullopt;
    std::vector<std::pair<int, std::string>> answers;
    size_t at = 0;
    while (at < batch.out.size() && answers.size() < requests.size()) {
        const size_t eol = batch.out.find('\n', at);
        if (eol == std::string::npos) return std::nullopt;
        int status = 0;
        unsigned long long length = 0;
        if (std::sscanf(batch.out.substr(at, eol - at).c_str(), "%d %llu", &status, &length) != 2) return std::nullopt;
        if (length > batch.out.size() - eol - 1) return std::nullopt;
        answers.emplace_back(status, batch.out.substr(eol + 1, size_t(length)));
        at = eol + 1 + size_t(length);
    }
    if (answers.size() != requests.size() || at != batch.out.size()) return std::nullopt;
    // The first answer from each reader is checked against the reader itself:
    // a batch that disagrees is not used.
    std::set<std::string> checked;
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& request = *requests[i];
        if (answers[i].first != 0 || !checked.insert(request[0]).second) continue;
        const auto r = run_process(request[0], {request.begin() + 1, request.end()});
        if (r.status != 0 || r.out != answers[i].second) {
            std::fprintf(stderr, "note: tsk_batch differs from %s here; each request runs the reader\n",
                         request[0].c_str());
            return std::nullopt;
        }
    }
    return answers;
}

}  // namespace

std::vector<process_result> run_readers_cached(const std::vector<std::vector<std::string>>& requests,
                                               const std::string& image) {
    std::vector<process_result> results(requests.size());
    std::vector<size_t> missing;
    std::vector<fs::path> kept(requests.size());
    std::error_code ec;
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        if (request.empty()) {
            results[i].status = 127;
            continue;
        }
        kept[i] = kept_reader_output(request[0], {request.begin() + 1, request.end()}, image);
        if (!kept[i].empty() && fs::exists(kept[i], ec)) {
            results[i].status = 0;
            results[i].out = read_file(kept[i].string());
        } else {
            missing.push_back(i);
        }
    }
    if (missing.empty()) return results;
    std::vector<const std::vector<std::string>*> asked;
    for (const size_t i : missing) asked.push_back(&requests[i]);
    const auto answers = missing.size() > 1 ? tsk_batch_answers(asked) : std::nullopt;
    for (size_t k = 0; k < missing.size(); ++k) {
        const size_t i = missing[k];
        process_result& r = results[i];
        if (answers && (*answers)[k].first == 0) {
            r.status = 0;
            r.out = (*answers)[k].second;
        } else {
            r = run_process(requests[i][0], {requests[i].begin() + 1, requests[i].end()});
        }
        if (r.status == 0 && !kept[i].empty()) keep_reader_output(kept[i], r.out);
    }
    return results;
}

}  // namespace vok_test
