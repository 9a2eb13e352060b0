// The reader store of the tests (tests/support/reader_store.h) for the
// scripts: tests/support/reader_cache.py runs it once per set of requests on
// an image, so that the store, the batch's client and the readers' check
// are written once.
//
//   reader_store IMAGE < requests
//
// Standard input: the requests as tsk_batch takes them (reader_store.h,
// length_prefixed). Standard output, per request in order: "<status>
// <out length> <err length>\n", then the reader's standard output and its
// standard error. The store is VOK_READER_CACHE where it is set, else the
// build tree's. Status 2 for malformed input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "support/reader_store.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: reader_store IMAGE < requests\n");
        return 2;
    }
    std::ios::sync_with_stdio(false);
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const auto requests = vok_test::requests_of(input);
    if (!requests) {
        std::fprintf(stderr, "reader_store: malformed requests\n");
        return 2;
    }
    const char* root = std::getenv("VOK_READER_CACHE");
    const vok_test::reader_store store(root && *root ? root : vok_test::reader_cache_dir(), "tsk_batch");
    for (const auto& r : store.runs(*requests, argv[1])) {
        std::cout << r.status << ' ' << r.out.size() << ' ' << r.err.size() << '\n' << r.out << r.err;
    }
    std::cout.flush();
    return std::cout ? 0 : 2;
}
