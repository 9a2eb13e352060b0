#pragma once
// The independent readers' answers on an image, kept in a store in the build
// tree, and sleuthkit's istat, icat and ifind answered many at once by
// tsk_batch (tests/support/readers). This is the one client of the batch:
// the scripts reach it through the reader_store program (reader_cache.py).
//
// Only a reader's own run (status 0) or a batch answer the reader itself
// vouched for is kept. The store's folder holds, per image (by its MD5):
//   <reader>-<identity>/<request>                      the reader's own output
//   <batch>-<identity>/<reader>-<identity>/<request>   the batch's answers
// where an identity is the program file's size and time, so that an updated
// reader or a rebuilt batch answers afresh. Images over 256 MiB are not kept.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace vok_test {

// One reader run: the reader, then its arguments.
using reader_request = std::vector<std::string>;

class reader_store {
public:
    // `root`: the store's folder ("" keeps nothing); `batch`: the batch
    // program, a path or a name looked up on PATH ("" or absent: none).
    reader_store(std::string root, std::string batch);

    // Each request's run on the image, in order: the store's answer, else
    // the batch's where it answers and the readers agree with it, else the
    // reader's own run (a failure keeps its status and words).
    //
    // The batch is trusted one call at a time. Its answers are grouped by
    // road (the reader and its arguments less the record asked about: one
    // file system, one code path of the batch), and a sample of each road is
    // run by the reader itself: the first answer (the file system just
    // opened), the second (the first on one already open), the last, and
    // every thirty-second between. One difference and no answer of that batch
    // is used or kept; every request runs its reader.
    std::vector<process_result> runs(const std::vector<reader_request>& requests, const std::string& image) const;

private:
    std::string root_;
    std::string batch_;
};

// The store of this build tree with tsk_batch on PATH.
const reader_store& build_reader_store();

// The build tree's store folder (VOK_READER_CACHE for the scripts).
std::string reader_cache_dir();

// A comparison reader's run on an image (named among args), through the
// build tree's store: tests that read one volume with the same reader and
// arguments run it once between them.
process_result run_reader_cached(const std::string& reader, const std::vector<std::string>& args,
                                 const std::string& image);

// Many reader runs on one image (each request the reader, then its
// arguments, the image among them), read at once through the build tree's
// store (reader_store::runs), in the requests' order.
std::vector<process_result> run_readers_cached(const std::vector<reader_request>& requests, const std::string& image);

// The framing of the batch's standard input (and the reader_store program's):
// per request "<n>\n", then its n words, each "<length>\n" and its bytes.
std::string length_prefixed(const std::vector<reader_request>& requests);
// The requests of such a text; none where it is cut short or malformed.
std::optional<std::vector<reader_request>> requests_of(const std::string& text);

// One answer of the batch: status 0 for the bytes the reader would print
// with status 0; anything else leaves the request to the reader.
struct batch_answer {
    int status = 1;
    std::string bytes;
};
// The batch's standard output ("<status> <length>\n" and the bytes, per
// request) as exactly `count` answers; none where it is not that.
std::optional<std::vector<batch_answer>> batch_answers_of(const std::string& output, size_t count);

}  // namespace vok_test
