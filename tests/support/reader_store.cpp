/*
 * Answers batches of external program runs on an image from files kept on disk, from one bulk run
 * of a batch program, or by running the reader itself, in that order of preference. The work goes
 * through reader_store::runs: it derives a path for each request from the image's digest and the
 * program's identity, collects the requests with no kept file, checks a sample of the batch's
 * answers against real runs, and writes back what succeeded. The framing functions at the end turn
 * requests and answers into length-prefixed text and parse them strictly, so that malformed text
 * yields no value instead of a partial one.
 */
#include "reader_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

namespace vok_test {

namespace fs = std::filesystem;

namespace {

// A program file's identity: its size and time to the nanosecond; "" when
// it is not found.
std::string identity_of(const std::string& program) {
    const std::string path = program_path(program);
    struct stat st {};
    // An empty identity makes runs() leave the paths unset, so nothing is looked up or kept for
    // that program.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    char text[64];
    // A file of 1200 bytes changed at 5 s and 7 ns gives "1200-5.000000007"; the nanoseconds are
    // padded to nine digits.
    std::snprintf(text, sizeof text, "%lld-%lld.%09ld", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return text;
}

// The image's MD5, once per process for one state of the file (a test may
// change an image between its readers' runs); "" for an image not kept.
std::string digest_of(const std::string& image) {
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (256ll << 20)) return {};
    using state = std::tuple<std::string, dev_t, ino_t, off_t, time_t, long>;
    // Shared by every call in the process with no lock, so calls must not overlap between threads.
    static std::map<state, std::string> digests;
    std::string& digest =
        digests[state(image, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec)];
    // An empty entry is a new state of the file or an earlier md5sum that failed; the failure is
    // not remembered and the next call tries again.
    if (digest.empty()) {
        const auto md5 = run_process("md5sum", {image});
        if (md5.status == 0 && md5.out.size() >= 32) digest = md5.out.substr(0, 32);
    }
    return digest;
}

// Name of a kept output: the reader and its arguments, the image as "@",
// bytes other than letters, digits, '-', '.', '_' and '@' as %XX.
std::string request_name(const reader_request& request, const std::string& image) {
    std::string name;
    // {"istat", "-z", "UTC", image, "5"} becomes "istat_-z_UTC_@_5". With the image's path
    // replaced by "@", the same image at another path finds the same file.
    for (const auto& a : request) name += (name.empty() ? "" : "_") + (a == image ? std::string("@") : a);
    std::string out;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '@') {
            out.push_back(char(c));
        } else {
            // Room for '%', two digits and the terminating null. A '/' comes out as %2F, which
            // keeps the name a single path component.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Keeping is best effort: a failure is not reported, and the caller still has the output in hand.
void keep(const fs::path& kept, const std::string& out) {
    std::error_code ec;
    fs::create_directories(kept.parent_path(), ec);
    // Tests run in parallel: written aside, then renamed into place.
    const fs::path aside = kept.string() + "." + std::to_string(::getpid());
    {
        // The inner block closes the stream, and so flushes its buffer, before the rename below
        // makes the file visible.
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

// An existing empty file is an answer with empty output, distinct from nullopt, which means
// nothing could be opened.
std::optional<std::string> kept_output(const fs::path& kept) {
    std::ifstream in(kept, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The requests the batch answers by one road: the reader and its arguments
// less the record asked about (the last argument of istat and icat, the
// path after -n of ifind).
std::string road_of(const reader_request& request) {
    // Runs of istat with the same options and image on records 5 and 9 share a road. The null
    // after each word keeps {"ab", "c"} and {"a", "bc"} apart. The request must not be empty, as
    // request[0] is read at once.
    std::string road;
    const bool by_path = request[0] == "ifind";
    for (size_t i = 0; i < request.size(); ++i) {
        const bool record = by_path ? i > 0 && request[i - 1] == "-n" : i > 0 && i + 1 == request.size();
        if (record) continue;
        road += request[i];
        road.push_back('\0');
    }
    return road;
}

// k is the position within a road of n answers. For n = 40 the sample is 0, 1, 32 and 39; a road
// of up to three answers is sampled whole.
bool sampled(size_t k, size_t n) { return k < 2 || k + 1 == n || k % 32 == 0; }

// The batch's answers to the requests; none, with a note, where it failed
// or did not answer each request once.
std::optional<std::vector<batch_answer>> batch_answers(const std::string& program,
                                                       const std::vector<reader_request>& requests) {
    const auto batch = run_process(program, {}, length_prefixed(requests));
    if (batch.status != 0) {
        std::fprintf(stderr, "note: %s failed (status %d); each request runs the reader\n", program.c_str(),
                     batch.status);
        return std::nullopt;
    }
    auto answers = batch_answers_of(batch.out, requests.size());
    if (!answers)
        std::fprintf(stderr, "note: %s did not answer each request once; each request runs the reader\n",
                     program.c_str());
    return answers;
}

process_result run_reader(const reader_request& request) {
    return run_process(request[0], {request.begin() + 1, request.end()});
}

}  // namespace

reader_store::reader_store(std::string root, std::string batch) : root_(std::move(root)), batch_(std::move(batch)) {}

std::vector<process_result> reader_store::runs(const std::vector<reader_request>& requests,
                                               const std::string& image) const {
    std::vector<process_result> results(requests.size());
    // done[i] means results[i] is final, whether it came from a kept file, a sample run or the
    // batch.
    std::vector<bool> done(requests.size());
    // Where each request's output is kept: the reader's own, and the batch's.
    std::vector<fs::path> own(requests.size()), batched(requests.size());
    // Without a root the image is not hashed at all. An empty digest leaves own and batched empty
    // for each request, which turns off both lookup and keeping while the runs go on as usual.
    const std::string digest = root_.empty() ? std::string() : digest_of(image);
    const std::string batch_identity = batch_.empty() ? std::string() : identity_of(batch_);
    std::map<std::string, std::string> reader_identities;
    std::vector<size_t> missing;
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        // An empty request has no program to run and gets 127, the shell's status for a command
        // not found. Settling it here also protects the later uses of request[0].
        if (request.empty()) {
            results[i].status = 127;
            done[i] = true;
            continue;
        }
        // Each distinct reader is looked up and its file examined once per call, however many
        // requests name it.
        auto [at, fresh] = reader_identities.try_emplace(request[0]);
        if (fresh) at->second = identity_of(request[0]);
        if (!digest.empty() && !at->second.empty()) {
            const fs::path image_folder = fs::path(root_) / digest;
            const std::string reader_folder = request[0] + "-" + at->second;
            const std::string name = request_name(request, image);
            own[i] = image_folder / reader_folder / name;
            if (!batch_identity.empty())
                batched[i] = image_folder / (fs::path(batch_).filename().string() + "-" + batch_identity) /
                             reader_folder / name;
        }
        // The reader's own output is preferred to the batch's. Status 0 can be assumed for either,
        // because keep() is reached only for runs and answers with that status.
        std::optional<std::string> kept = own[i].empty() ? std::nullopt : kept_output(own[i]);
        if (!kept && !batched[i].empty()) kept = kept_output(batched[i]);
        if (kept) {
            results[i].status = 0;
            results[i].out = std::move(*kept);
            done[i] = true;
        } else {
            missing.push_back(i);
        }
    }
    std::optional<std::vector<batch_answer>> answers;
    // A lone request would be the first of its road and so run by the reader anyway; the batch
    // could save nothing.
    if (missing.size() > 1 && !batch_identity.empty()) {
        std::vector<reader_request> asked;
        for (const size_t i : missing) asked.push_back(requests[i]);
        answers = batch_answers(batch_, asked);
    }
    std::vector<bool> from_batch(requests.size());
    if (answers) {
        // The sample of each road, run by the reader itself.
        std::map<std::string, std::vector<size_t>> roads;
        // The roads hold k, a position in missing and in the answers alike, not an index into
        // requests; missing[k] converts it. Answers with a nonzero status join no road and fall
        // through to the reader.
        for (size_t k = 0; k < missing.size(); ++k)
            if ((*answers)[k].status == 0) roads[road_of(requests[missing[k]])].push_back(k);
        bool agreed = true;
        for (auto road = roads.begin(); agreed && road != roads.end(); ++road) {
            const auto& ks = road->second;
            for (size_t n = 0; agreed && n < ks.size(); ++n) {
                if (!sampled(n, ks.size())) continue;
                const size_t i = missing[ks[n]];
                // The sample's run goes straight into results, so it serves as the final answer
                // and is not repeated below, even when the batch turns out to disagree.
                results[i] = run_reader(requests[i]);
                done[i] = true;
                if (results[i].status != 0 || results[i].out != (*answers)[ks[n]].bytes) {
                    agreed = false;
                    std::fprintf(stderr, "note: %s differs from %s here; each request runs the reader\n",
                                 batch_.c_str(), requests[i][0].c_str());
                }
            }
        }
        // Starts after every road has been checked, so a difference found in the last road still
        // stops answers of the earlier ones from being used or kept.
        for (size_t k = 0; agreed && k < missing.size(); ++k) {
            const size_t i = missing[k];
            if (done[i] || (*answers)[k].status != 0) continue;
            results[i].status = 0;
            results[i].out = std::move((*answers)[k].bytes);
            done[i] = true;
            from_batch[i] = true;
            if (!batched[i].empty()) keep(batched[i], results[i].out);
        }
    }
    // The rest are the readers' own runs: the sample's, or one now.
    for (const size_t i : missing) {
        // Batch answers were kept under the batch's own folder above; storing them here too would
        // pass them off as the reader's output.
        if (from_batch[i]) continue;
        if (!done[i]) results[i] = run_reader(requests[i]);
        // Failed runs are returned but not kept, so the next call runs them again.
        if (results[i].status == 0 && !own[i].empty()) keep(own[i], results[i].out);
    }
    return results;
}

std::string reader_cache_dir() { return (fs::path(VOK_BINARY_DIR) / "reader_cache").string(); }

const reader_store& build_reader_store() {
    // Built on first use and alive until the process exits, so the returned reference stays valid
    // for callers.
    static const reader_store store(reader_cache_dir(), "tsk_batch");
    return store;
}

process_result run_reader_cached(const std::string& reader, const std::vector<std::string>& args,
                                 const std::string& image) {
    reader_request request = {reader};
    request.insert(request.end(), args.begin(), args.end());
    // runs() returns one result per request, so front() exists.
    return build_reader_store().runs({request}, image).front();
}

std::vector<process_result> run_readers_cached(const std::vector<reader_request>& requests, const std::string& image) {
    return build_reader_store().runs(requests, image);
}

std::string length_prefixed(const std::vector<reader_request>& requests) {
    std::string text;
    for (const auto& request : requests) {
        // {"icat", "img", "5"} becomes "3\n4\nicat3\nimg1\n5". Words are found by length, so they
        // may hold newlines or any other byte.
        text += std::to_string(request.size()) + "\n";
        for (const auto& a : request) text += std::to_string(a.size()) + "\n" + a;
    }
    return text;
}

namespace {

// A decimal count and its newline at `at`, moved past; false where there is
// none or it is beyond `most`.
bool count_at(const std::string& text, size_t& at, size_t most, size_t& n) {
    const size_t eol = text.find('\n', at);
    // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so the sum below cannot
    // overflow.
    if (eol == std::string::npos || eol == at || eol - at > 19) return false;
    unsigned long long v = 0;
    for (size_t k = at; k < eol; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
        v = v * 10 + unsigned(text[k] - '0');
    }
    if (v > most) return false;
    n = size_t(v);
    at = eol + 1;
    return true;
}

}  // namespace

std::optional<std::vector<reader_request>> requests_of(const std::string& text) {
    std::vector<reader_request> requests;
    size_t at = 0;
    while (at < text.size()) {
        size_t words = 0;
        if (!count_at(text, at, 64, words)) return std::nullopt;
        reader_request request(words);
        for (auto& word : request) {
            size_t length = 0;
            // The limit passed in is taken before `at` moves past the digits, so the length is
            // compared again with what is left. In "3\nab" 3 passes the first limit of 4 but
            // exceeds the 2 bytes remaining.
            if (!count_at(text, at, text.size() - at, length) || length > text.size() - at) return std::nullopt;
            word = text.substr(at, length);
            at += length;
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

std::optional<std::vector<batch_answer>> batch_answers_of(const std::string& output, size_t count) {
    std::vector<batch_answer> answers;
    size_t at = 0;
    while (at < output.size() && answers.size() < count) {
        const size_t space = output.find(' ', at);
        // A status has one to three digits before its space.
        if (space == std::string::npos || space == at || space - at > 3) return std::nullopt;
        int status = 0;
        for (size_t k = at; k < space; ++k) {
            if (!std::isdigit(static_cast<unsigned char>(output[k]))) return std::nullopt;
            status = status * 10 + (output[k] - '0');
        }
        at = space + 1;
        size_t length = 0;
        if (!count_at(output, at, output.size() - at, length) || length > output.size() - at) return std::nullopt;
        answers.push_back({status, output.substr(at, length)});
        at += length;
    }
    // Too few answers and bytes left over after the last are both refused. With count 2, "0
    // 3\nabc1 0\n" gives status 0 with "abc" and status 1 with no bytes.
    if (answers.size() != count || at != output.size()) return std::nullopt;
    return answers;
}

}  // namespace vok_test
