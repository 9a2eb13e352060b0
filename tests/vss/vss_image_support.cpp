/*
 * Supplies the VSS tests with a shifted copy of the raw image, MD5 digests, output of outside
 * programs and a temporary vshadowmount mount. Failures come back as an empty string, false or a
 * reason text, so that a test can decide what to do. The mount object does its work in the
 * constructor, which has to be followed by a look at ok(), and undoes it in the destructor.
 */
#include "vss_image_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"

namespace vss_test {

std::string lead_image(const std::string& raw, std::string* why) {
    const std::string out = std::string(VOK_BINARY_DIR) + "/vsstest_lead1m.raw";
    struct stat st {};
    struct stat src {};
    if (::stat(raw.c_str(), &src) != 0) {
        if (why) *why = "raw image absent";
        return "";
    }
    // The size alone decides on reuse: an existing copy is taken when it has the raw size plus
    // 1048576 bytes.
    if (::stat(out.c_str(), &st) == 0 && uint64_t(st.st_size) == uint64_t(src.st_size) + kLead) return out;
    // Tests run in parallel: each writes a private name, then renames it into place.
    const std::string tmp = out + ".part." + std::to_string(::getpid());
    // rename runs only after a complete copy and replaces the target in one step within the same
    // folder, so another process never sees a half-written image under the final name.
    if (!vok_test::copy_behind_lead(raw, tmp, kLead, 0x5A, why) || ::rename(tmp.c_str(), out.c_str()) != 0) {
        ::unlink(tmp.c_str());
        if (why && why->empty()) *why = "could not make the image behind 1 MiB";
        return "";
    }
    return out;
}

std::string md5_hex(const std::string& bytes) {
    uint8_t d[16];
    authlib::MD5_CTX ctx;
    authlib::md5_init(&ctx);
    // Pieces of 1 MiB keep each length within the uint32_t that md5_update is given. Empty input
    // skips the loop and yields the digest of no bytes.
    for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
        const size_t n = std::min<size_t>(1 << 20, bytes.size() - at);
        authlib::md5_update(&ctx, reinterpret_cast<const uint8_t*>(bytes.data() + at), uint32_t(n));
    }
    authlib::md5_final(d, &ctx);
    std::string hex;
    return bytes_to_hex(hex, d, 16, false);
}

std::string md5_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    uint8_t d[16];
    authlib::MD5_CTX ctx;
    authlib::md5_init(&ctx);
    std::vector<char> chunk(1 << 20);
    // The last short read sets the fail state but gcount still holds its bytes, so they are hashed
    // before the loop tests the stream: 2.5 MiB goes in as 1, 1 and 0.5 MiB.
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        const std::streamsize n = in.gcount();
        if (n > 0) authlib::md5_update(&ctx, reinterpret_cast<const uint8_t*>(chunk.data()), uint32_t(n));
    }
    authlib::md5_final(d, &ctx);
    std::string hex;
    return bytes_to_hex(hex, d, 16, false);
}

std::string tool_output(const std::string& exe, const std::vector<std::string>& args) {
    if (!vok_test::have_program(exe)) return "";
    const auto r = vok_test::run_process(exe, args);
    return r.status == 0 ? r.out : "";
}

bool have_fuse_vshadowmount(std::string* why) {
    if (!vok_test::have_program("vshadowmount") || !vok_test::have_program("fusermount")) {
        if (why) *why = "vshadowmount or fusermount absent (libvshadow-utils, fuse3)";
        return false;
    }
    return true;
}

vshadow_mount::vshadow_mount(const std::string& image, uint64_t offset) {
    std::string templ = vok_test::scratch_template("vssmnt_");
    if (!::mkdtemp(templ.data())) {
        why_ = "no mount folder";
        return;
    }
    // Set only once mkdtemp has filled in the template, so an empty dir_ tells the destructor that
    // there is nothing to undo.
    dir_ = templ;
    std::vector<std::string> args;
    if (offset) args = {"-o", std::to_string(offset)};
    args.push_back(image);
    args.push_back(dir_);
    const auto r = vok_test::run_process("vshadowmount", args);
    if (r.status != 0) {
        why_ = "vshadowmount failed (status " + std::to_string(r.status) + "): " + r.err;
        return;
    }
    if (!vok_test::wait_for_mount(dir_)) {
        why_ = "vshadowmount returned, but nothing was mounted on " + dir_;
        return;
    }
    ok_ = ::access(store(1).c_str(), R_OK) == 0;
    if (!ok_) why_ = "no " + store(1) + " in the mount";
}

vshadow_mount::~vshadow_mount() {
    if (dir_.empty()) return;
    std::string left;
    // A destructor cannot return an error, so a failed unmount is recorded as a test failure. The
    // rmdir that follows removes an empty folder only.
    if (!vok_test::unmount(dir_, &left)) ADD_FAILURE() << left;
    ::rmdir(dir_.c_str());
}

std::string vshadow_mount::store(uint32_t n) const { return dir_ + "/vss" + std::to_string(n); }

}  // namespace vss_test
