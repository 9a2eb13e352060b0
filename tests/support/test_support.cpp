/*
 * Gives the tests their scratch folders, fixtures, mounts and made images, largely by running
 * outside programs through run_process. Helpers that take a `why` return false or an empty string
 * on failure and put the reason there. What a temp_dir holds goes with the object, while
 * fixture_raw_image and made_once keep their results in the build tree for later runs. Tests
 * running in parallel share those results, the first by renaming a finished file into place, the
 * second under a file lock. Unmounting goes by the mount table, not by the exit status of the tool
 * alone.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace vok_test {

std::string fixture_path(const std::string& rel) {
    fs::path p = fs::path(fixtures_root()) / rel;
    std::error_code ec;
    // The empty string is the sign of a missing fixture, and a failed lookup counts as missing
    // too.
    if (!fs::exists(p, ec)) return std::string();
    return p.string();
}

std::string source_path(const std::string& rel) { return (fs::path(VOK_SOURCE_DIR) / rel).string(); }

const char* run_tag() { return VOK_TEST_RUN_TAG; }

std::string scratch_template(const std::string& what) {
    // The six X must stay last: mkdtemp replaces them with a suffix that makes the name unique.
    return (fs::temp_directory_path() / ("vok-test-" + std::string(run_tag()) + "-" + what + "XXXXXX")).string();
}

temp_dir::temp_dir() {
    std::string tmpl = scratch_template();
    // mkdtemp writes the final name into its argument, so it gets a writable copy with its own
    // terminating zero.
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
        // The mode changes before the iterator steps on into the folder, so one without read
        // permission can still be walked. Links are left alone because chmod follows them and
        // would change a folder outside this one.
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
}

std::string temp_dir::write(const std::string& name, const std::string& bytes) const {
    fs::path p = fs::path(path_) / name;
    // The name may hold folders, as in `a/b.txt`; they are made first.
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
    // A file that cannot be opened reads as empty, so callers cannot tell the two apart.
    if (!f) return s;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size only reserves room and does not bound the reading: files under /proc report 0 and
    // are still read to their end, which mount_type_at needs.
    if (!ec) s.reserve(size);
    std::vector<char> piece(1 << 16);
    // The last piece falls short and fails the stream, yet gcount still tells its bytes. A file of
    // 100000 bytes comes as 65536 and 34464, then a read of 0 ends the loop.
    while (f.read(piece.data(), std::streamsize(piece.size())) || f.gcount() > 0)
        s.append(piece.data(), size_t(f.gcount()));
    return s;
}

}  // namespace vok_test

namespace vok_test {

bool copy_behind_lead(const std::string& source, const std::string& out, uint64_t lead, uint8_t fill,
                      std::string* why) {
    struct stat src {};
    // Checked before anything is opened, so an absent source leaves an existing `out` untouched.
    if (::stat(source.c_str(), &src) != 0) {
        if (why) *why = "source absent: " + source;
        return false;
    }
    const int in = ::open(source.c_str(), O_RDONLY);
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // From here `ok` carries the first failure past the remaining steps, so both descriptors are
    // closed on every path.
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
        // Chunks of zeros are not written: the file was truncated on opening, so the gap reads
        // back as zeros and takes no room.
        if (!zero) ok = ::pwrite(fd, chunk.data(), size_t(n), off_t(at + lead)) == n;
    }
    // Sets the full length, which a skipped last chunk would leave short. With a lead of 512 and a
    // source of 200000 bytes ending in a zero chunk, the writes reach at most 197120 and this
    // makes it 200512.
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
        // Once something is mounted, `dir` reports the device of the new file system while `..`
        // still leads to the folder outside it.
        if (::stat(dir.c_str(), &here) == 0 && ::stat(parent.c_str(), &above) == 0 && here.st_dev != above.st_dev)
            return true;
        // Tested after the look, so a timeout of 0 still looks once.
        if (waited >= timeout_ms) return false;
        ::usleep(20 * 1000);
    }
}

namespace {

// A word of the mount table with its \ooo escapes undone.
std::string unescaped_mount_word(const std::string& word) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte. A space is written `\040`,
        // which gives 0 * 64 + 4 * 8 + 0 = 32; a backslash that starts no such escape is kept.
        if (word[i] == '\\' && i + 3 < word.size() && word[i + 1] >= '0' && word[i + 1] <= '3' &&
            word[i + 2] >= '0' && word[i + 2] <= '7' && word[i + 3] >= '0' && word[i + 3] <= '7') {
            out += char((word[i + 1] - '0') * 64 + (word[i + 2] - '0') * 8 + (word[i + 3] - '0'));
            i += 3;
        } else {
            out += word[i];
        }
    }
    return out;
}

// The type of what is mounted at the real path `point` (the last mount
// there), empty when nothing is.
std::string mount_type_at(const std::string& point) {
    std::string type;
    std::istringstream lines(read_file("/proc/self/mountinfo"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // Optional words of varying number start at index 6 and end with a lone `-`, and the type
        // follows it. In `36 35 98:0 / /mnt/a rw shared:1 - ext4 /dev/sda rw` the point is word 4,
        // the dash word 7 and the type word 8.
        size_t dash = 6;
        while (dash < w.size() && w[dash] != "-") ++dash;
        if (w.size() < 5 || dash + 1 >= w.size() || unescaped_mount_word(w[4]) != point) continue;
        type = w[dash + 1];
    }
    return type;
}

std::string real_or_given(const std::string& path) {
    char buffer[PATH_MAX];
    // The mount table lists resolved paths, so a point given through a symbolic link would not
    // match. A path that cannot be resolved is looked up as given.
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

}  // namespace

bool mounted_here(const std::string& point) { return !mount_type_at(real_or_given(point)).empty(); }

bool unmount(const std::string& point, std::string* why, int busy_ms) {
    const std::string real = real_or_given(point);
    std::string said;
    // The table is read anew each round, since another mount may lie under the one just removed.
    // With a busy_ms of 250 the tries come after 0, 100, 200 and 300 ms of sleep.
    for (int waited = 0;; waited += 100) {
        const std::string type = mount_type_at(real);
        if (type.empty()) return true;
        // FUSE mounts go through fusermount, which lets ordinary users unmount their own.
        const bool fuse = type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0;
        const process_result r =
            fuse ? run_process("fusermount", {"-u", real}) : run_process("umount", {real});
        // Status 0 is not enough: of several mounts stacked at the point, one call removes only
        // the top one.
        if (r.status == 0 && mount_type_at(real).empty()) return true;
        said = r.err;
        if (waited >= busy_ms) break;
        ::usleep(100 * 1000);
    }
    // Still busy: gone from the tree now, let go by the system once its
    // last user closes it.
    const bool fuse = mount_type_at(real).rfind("fuse", 0) == 0;
    const process_result lazy = fuse ? run_process("fusermount", {"-u", "-z", real}) : run_process("umount", {"-l", real});
    if (mount_type_at(real).empty()) return true;
    if (why) *why = "still mounted at " + real + ": " + said + lazy.err;
    return false;
}

bool detach_loop(const std::string& device, std::string* why, int busy_ms) {
    // No device means there is nothing to detach, so cleanup code may call this unconditionally.
    if (device.empty()) return true;
    std::string said;
    for (int waited = 0;; waited += 100) {
        const process_result r = run_process("losetup", {"-d", device});
        if (r.status == 0) return true;
        said = r.err;
        // Already let go (autoclear after its last user) counts as done.
        if (said.find("No such device") != std::string::npos) return true;
        if (waited >= busy_ms) break;
        ::usleep(100 * 1000);
    }
    if (why) *why = "loop device " + device + " not detached: " + said;
    return false;
}

std::string without_unseen_loop_notes(const std::string& err) {
    static const std::string head = "note: the files behind loop devices ";
    static const std::string tail = " could not be read\n";
    std::string kept;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        // `end` lies past the newline, so kept lines stay byte for byte as they were, including a
        // last line without one.
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(at, end - at);
        // The length test asks for some text between head and tail, and keeps the subtraction
        // below from wrapping on a short line.
        const bool note = line.rfind(head, 0) == 0 && line.size() > head.size() + tail.size() &&
                          line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        if (!note) kept += line;
        at = end;
    }
    return kept;
}

bool comparison_tool(const std::string& name) {
    if (have_program(name)) return true;
    // The failure is recorded without ending the test, so the caller gets false in both cases and
    // can go on with its other checks.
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
    // An image already there is taken as it is; only finished conversions get this name.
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
    // Within one folder a rename replaces its target in one step, so readers see a whole image
    // even when two tests convert at once.
    fs::rename(tmp, out, ec);
    // A failed rename does no harm if another test has placed the image meanwhile.
    if (ec && !fs::exists(out)) return fail("cannot place " + out.string());
    fs::remove(tmp, ec);
    return out.string();
}

std::string unpack_xz(const temp_dir& dir, const std::string& rel, std::string* why) {
    // `why` is written without a null test here, so callers must pass a string.
    if (!have_program("xz")) {
        *why = "xz is not installed";
        return "";
    }
    const auto r = run_process("xz", {"-dc", source_path(rel)});
    if (r.status != 0 || r.out.empty()) {
        *why = "cannot unpack " + rel + ": " + r.err;
        return "";
    }
    // The name is fixed, so a second unpacking into the same folder replaces the first.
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

// Ties a label's place in the list to its file: the copy for labels[2] is `copy_2.img`.
std::string field_copy_name(size_t n) { return "copy_" + std::to_string(n) + ".img"; }

process_result field_damaged_copies(const temp_dir& dir, const std::vector<std::string>& labels,
                                    const std::string& image) {
    // One run unpacks the volume and lists its fields once for every copy.
    std::vector<std::string> args = {source_path("scripts/ntfs_field_sweep.py")};
    for (size_t n = 0; n < labels.size(); ++n) {
        args.insert(args.end(), {"--copy", labels[n], dir.file(field_copy_name(n))});
    }
    // An empty `image` selects the acceptance volume.
    args.insert(args.end(),
                {"-", "-", image.empty() ? source_path("tests/data/walker/acceptance.img.xz") : image});
    return run_process("python3", args);
}

process_result made_once(const std::string& script, const std::string& out_dir, const std::vector<std::string>& args) {
    // Keyed by every byte of scripts/ (makers share helpers) and the arguments:
    // an edited maker never hands out what an older one made.
    uint64_t key = 14695981039346656037ull;
    auto mix = [&key](const std::string& text) {
        for (const unsigned char c : text) key = (key ^ c) * 1099511628211ull;
        // Closes each text with a byte that UTF-8 never uses, so that the arguments `ab`, `c` and
        // `a`, `bc` give different keys.
        key = (key ^ 0xff) * 1099511628211ull;
    };
    std::vector<fs::path> sources;
    for (const auto& e : fs::recursive_directory_iterator(source_path("scripts")))
        if (e.is_regular_file()) sources.push_back(e.path());
    // Folders are listed in no fixed order, and the key depends on the order of mixing.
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
    // The lock belongs to the script's name, not the key, so runs of one script with other
    // arguments wait as well. The system drops it if its holder dies.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        r.err = "cannot lock " + (root / (stem + ".lock")).string();
        return r;
    }
    // The marker is written only after the maker succeeds, so a folder left by an interrupted run
    // lacks it and is cleared and made again.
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
        // Each caller gets its own copy and may change it. The lock is still held, so no other run
        // can clear the folder during the copying.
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

}  // namespace vok_test
