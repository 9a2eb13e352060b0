// Streams of a volume written by ntfs-3g (resident, non-resident, fragmented,
// sparse, compressed, compressed-sparse, named) copied out and compared with
// the bytes that were written and with icat.
#include "ntfs/streams/stream_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ntfs/records/attribute_stats.h"
#include "ntfs/stream_images.h"
#include "ntfs/streams/stream_reader.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"

namespace {

using stream_images::md5_of;

// The $DATA attribute of a record with the given name ("" unnamed), read
// from the base record alone (the test volume has no attribute lists).
bool data_attribute(CNtfs& v, uint64_t record, const std::string& name, _test_attribute_stats& out) {
    // Walks the attributes in the order they are stored and stops at the first $DATA whose name
    // matches. The update sequence fixups must be applied before the bytes are parsed, because on
    // disk the last two bytes of each sector are replaced.
    std::vector<uint8_t> r;
    if (!read_record_fixed_up(&v, r, record)) return false;
    // Bytes 0x14 and 0x15 of the record header give the offset of the first attribute,
    // little-endian.
    uint32_t at = uint32_t(r[0x14] | (r[0x15] << 8));
    while (at + 16 <= r.size()) {
        const uint32_t type = uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
                              uint32_t(r[at + 3]) << 24;
        const uint32_t len = uint32_t(r[at + 4]) | uint32_t(r[at + 5]) << 8 | uint32_t(r[at + 6]) << 16;
        // 0xFFFFFFFF marks the end of the attributes. A length of 0 would keep the loop in place
        // for ever, and one past the record would hand the parser bytes outside the buffer.
        if (type == 0xFFFFFFFF || len == 0 || at + len > r.size()) break;
        // The attribute is parsed into out before its name can be compared, so after a false
        // return out may hold a different stream and must not be used.
        if (type == 0x80 && attribute_stats_from_header(out, record, record, r.data() + at, len) &&
            out.attribute_name == name)
            return true;
        at += len;
    }
    return false;
}

using stream_images::manifest;
using stream_images::manifest_row;

// Builds the address icat takes, record-type-id, where 128 is 0x80, the type of $DATA. The id
// tells a named stream from the unnamed one: record 70 with id 4 gives "70-128-4". When icat fails
// the result is empty, which equals no MD5, so the caller's comparison fails too.
std::string icat_md5(const std::string& image, uint64_t record, const _test_attribute_stats& a) {
    const std::string address = std::to_string(record) + "-128-" + std::to_string(a.head.key.id);
    const auto r = vok_test::run_reader_cached("icat", {image, address}, image);
    return r.status == 0 ? md5_of(r.out) : std::string();
}

// Opens the volume for the length of a scope. Construction does not report failure here, so each
// test asserts is_valid() before it reads.
struct volume_fixture {
    explicit volume_fixture(const std::string& path) : volume(path, false, false, ntfs_source_path) {}
    CNtfs volume;
};

}  // namespace

// The manifest is the reference: the bytes written out, the digest the copy reports and icat's
// output must each have the MD5 recorded there.
TEST(StreamCopy, EveryStreamMatchesWhatWasWrittenAndIcat) {
    VOK_NEED_STREAM_VOLUME(image);
    volume_fixture f(image);
    ASSERT_TRUE(f.volume.is_valid());
    // The icat comparison is an extra; without the tool the manifest still decides.
    const bool have_icat = vok_test::comparison_tool("icat");
    for (const auto& row : manifest()) {
        SCOPED_TRACE(row.path);
        _test_attribute_stats a;
        ASSERT_TRUE(data_attribute(f.volume, row.record, row.stream, a));
        std::ostringstream out, second;
        std::string digest;
        // The eighth argument asks for the digest of the copied bytes, the seventh for the slack
        // after them.
        ASSERT_TRUE(copy_attribute_data(&f.volume, a, out, second, false, false, false, true, digest, nullptr));
        EXPECT_EQ(md5_of(out.str()), row.md5);
        EXPECT_EQ(digest, row.md5);
        if (have_icat) {
            EXPECT_EQ(icat_md5(image, row.record, a), row.md5);
        }
    }
}

TEST(StreamCopy, CompressedStreamsThroughTheReaderSinks) {
    VOK_NEED_STREAM_VOLUME(image);
    volume_fixture f(image);
    ASSERT_TRUE(f.volume.is_valid());
    for (const auto& row : manifest()) {
        // Named streams are left out because the lookup below asks for the unnamed one.
        if (row.path.rfind("packed/", 0) != 0 || !row.stream.empty()) continue;
        SCOPED_TRACE(row.path);
        _test_attribute_stats a;
        ASSERT_TRUE(data_attribute(f.volume, row.record, "", a));
        // Bit 0 of the flags marks compression. Without this check the test could pass on plain
        // data and never decompress anything.
        ASSERT_TRUE(a.head.key.flags & 1) << "written compressed";
        const uint64_t size = a.head.nr.data_size;
        // Vector sink with MD5 and SHA-1, the whole stream.
        std::vector<uint8_t> bytes;
        authlib::MD5_CTX md5;
        authlib::SHA1_CTX sha1;
        authlib::md5_init(&md5);
        authlib::sha1_init(&sha1);
        // The caller owns the digest contexts: it initialises them first, the reader feeds them,
        // and the caller finalises. The last argument selects the sink and the digests.
        ASSERT_TRUE(read_nonresident_stream(&f.volume, &bytes, nullptr, &md5, &sha1, a.runs, 0, size,
                                            a.head.nr.allocated,
                                            stream_sink_vector | stream_digest_md5 | stream_digest_sha1));
        ASSERT_EQ(bytes.size(), size);
        const std::string all(bytes.begin(), bytes.end());
        EXPECT_EQ(md5_of(all), row.md5);
        uint8_t d[16];
        authlib::md5_final(d, &md5);
        std::string hex;
        bytes_to_hex(hex, d, 16, false);
        EXPECT_EQ(hex, row.md5);
        // Digests alone: nothing is written to the sink given.
        std::vector<uint8_t> untouched;
        // md5_final has used up the context, so it must be started again before another read.
        authlib::md5_init(&md5);
        ASSERT_TRUE(read_nonresident_stream(&f.volume, &untouched, nullptr, &md5, nullptr, a.runs, 0, size,
                                            a.head.nr.allocated, stream_digest_md5));
        EXPECT_TRUE(untouched.empty());
        // A window that starts inside a unit.
        const uint64_t from = size / 3 + 17, length = size / 3;
        // Compression units are 65536 bytes. With a size of 300000 the window is 100017 to 200016:
        // it starts 34481 bytes into the second unit and ends in the fourth, so the reader must
        // drop the front of one decoded unit and the rear of another.
        std::ostringstream window;
        ASSERT_TRUE(read_nonresident_stream(&f.volume, &window, nullptr, nullptr, nullptr, a.runs, from, length,
                                            a.head.nr.allocated, stream_sink_ostream));
        EXPECT_EQ(window.str(), all.substr(from, length));
        // A null sink is refused even with digest bits alone.
        EXPECT_FALSE(read_nonresident_stream(&f.volume, nullptr, nullptr, &md5, nullptr, a.runs, 0, size,
                                             a.head.nr.allocated, stream_digest_md5));
    }
}

TEST(StreamCopy, CallbackPiecesAndChunksFollowOneAnother) {
    VOK_NEED_STREAM_VOLUME(image);
    volume_fixture f(image);
    ASSERT_TRUE(f.volume.is_valid());
    struct collected {
        std::string bytes;
        uint64_t next = 0;
        bool in_order = true;
    };
    // Checks that the pieces join without gap or overlap: each must start where the one before it
    // ended, as kept in next. The lambda captures nothing, so that it can convert to a plain
    // callback; its state travels through the user pointer.
    stream_callback cb = [](CNtfs*, void* user, const uint8_t* data, uint32_t n, uint32_t zero, uint64_t offset) {
        auto* c = static_cast<collected*>(user);
        if (offset != c->next || zero != 0) c->in_order = false;
        c->bytes.append(reinterpret_cast<const char*>(data), n);
        c->next = offset + n;
        return int32_t(0);
    };
    for (const auto& row : manifest()) {
        if (!row.stream.empty()) continue;
        SCOPED_TRACE(row.path);
        _test_attribute_stats a;
        ASSERT_TRUE(data_attribute(f.volume, row.record, "", a));
        collected c;
        ASSERT_TRUE(stream_attribute_to_callback(&f.volume, a, cb, &c, false));
        EXPECT_TRUE(c.in_order);
        EXPECT_EQ(md5_of(c.bytes), row.md5);
        if (a.head.key.non_resident) {
            collected tail;
            // Offsets handed to the callback count from the start of the stream, not from the
            // start asked for, so the first one expected is 1000.
            tail.next = 1000;
            ASSERT_TRUE(read_attribute_chunks(cb, &tail, &f.volume, a, 3000, 1000));
            EXPECT_TRUE(tail.in_order);
            EXPECT_EQ(tail.bytes, c.bytes.substr(1000));
            // A start exactly at the end of a stream that has data is refused rather than answered
            // with an empty read.
            EXPECT_FALSE(read_attribute_chunks(cb, &tail, &f.volume, a, 3000, c.bytes.size()));
        }
    }
}

TEST(StreamCopy, SparseSkippedAndSlackFollowed) {
    VOK_NEED_STREAM_VOLUME(image);
    volume_fixture f(image);
    ASSERT_TRUE(f.volume.is_valid());
    const auto rows = manifest();
    // Paths must be spelled as in manifest.txt: an unknown one gives a row with record 0, which on
    // NTFS is the $MFT itself.
    auto row_of = [&](const std::string& path) {
        for (const auto& r : rows)
            if (r.path == path) return r;
        return manifest_row{};
    };
    // Skip sparse: the holes are left out and the attribute keeps the closed-up runs.
    _test_attribute_stats sparse;
    ASSERT_TRUE(data_attribute(f.volume, row_of("plain/sparse.bin").record, "", sparse));
    std::ostringstream whole, closed, second;
    // The full copy has to come first, since the skipping copy below removes the sparse runs from
    // the attribute it is given.
    ASSERT_TRUE(copy_attribute_to_stream(&f.volume, sparse, whole, second, false, false, nullptr));
    ASSERT_TRUE(copy_attribute_to_stream(&f.volume, sparse, closed, second, false, true, nullptr));
    // The file has data in its first 4 clusters and in 3 more from 1 MiB on, so the closed-up copy
    // is 16384 + 12288 = 28672 bytes long.
    EXPECT_EQ(closed.str(), whole.str().substr(0, 4 * 4096) + whole.str().substr(1 << 20, 3 * 4096));
    for (const auto& run : sparse.runs) EXPECT_FALSE(run.sparse);
    // Follow slack: the allocation's rest comes after the data, as stored.
    _test_attribute_stats plain;
    ASSERT_TRUE(data_attribute(f.volume, row_of("plain/nonresident.bin").record, "", plain));
    const uint64_t size = plain.head.nr.data_size, allocated = plain.head.nr.allocated;
    ASSERT_GT(allocated, size);
    std::ostringstream with_slack;
    std::string digest;
    ASSERT_TRUE(copy_attribute_data(&f.volume, plain, with_slack, second, false, false, true, false, digest, nullptr));
    ASSERT_EQ(with_slack.str().size(), allocated);
    std::ifstream img(image, std::ios::binary);
    const auto& last = plain.runs.back();
    std::string stored(allocated - size, '\0');
    // Slack ends where the last run ends. For a size of 10000 in one run of 3 clusters at LCN 100,
    // the run ends at 103 * 4096 = 421888 and the slack is 2288 bytes, so reading starts at
    // 419600, which is also 100 * 4096 + 10000.
    img.seekg(std::streamoff((last.lcn + last.count) * 4096 - (allocated - size)));
    img.read(stored.data(), std::streamsize(stored.size()));
    EXPECT_EQ(with_slack.str().substr(size), stored);
    // The allocated size asked for: the clusters as stored.
    std::ostringstream allocated_copy;
    // The fifth argument asks for the allocated size. For this uncompressed stream that gives the
    // same bytes as data followed by slack.
    ASSERT_TRUE(copy_attribute_to_stream(&f.volume, plain, allocated_copy, second, true, false, nullptr));
    EXPECT_EQ(allocated_copy.str(), with_slack.str());
}

TEST(StreamCopy, RunsEndingEarlyAndUnreadableClusters) {
    VOK_NEED_STREAM_VOLUME(image);
    const auto rows = manifest();
    uint64_t frag = 0, packed = 0;
    for (const auto& r : rows) {
        if (r.path == "plain/fragmented.bin") frag = r.record;
        if (r.path == "packed/text.txt" && r.stream.empty()) packed = r.record;
    }
    {
        volume_fixture f(image);
        ASSERT_TRUE(f.volume.is_valid());
        // A size beyond the runs: the copy ends with the runs, as a normal end.
        _test_attribute_stats a;
        ASSERT_TRUE(data_attribute(f.volume, frag, "", a));
        // The three sizes are raised together to 16 MiB, so that none of them ends the copy before
        // the runs do.
        a.head.nr.data_size = a.head.nr.valid_size = a.head.nr.allocated = 1 << 24;
        std::ostringstream out, second;
        EXPECT_TRUE(copy_attribute_to_stream(&f.volume, a, out, second, false, false, nullptr));
        EXPECT_EQ(out.str().size(), lcn_runs_total_bytes(a.runs, 4096, false));
    }
    // The image cut inside the streams' clusters: the copies say they failed.
    vok_test::temp_dir dir;
    const std::string cut = dir.file("cut.img");
    std::filesystem::copy_file(image, cut);
    volume_fixture whole(image);
    ASSERT_TRUE(whole.volume.is_valid());
    for (uint64_t record : {frag, packed}) {
        SCOPED_TRACE(record);
        _test_attribute_stats a;
        // The attribute is taken from the intact volume, so its runs still name the clusters that
        // the cut takes away.
        ASSERT_TRUE(data_attribute(whole.volume, record, "", a));
        uint64_t lowest = ~0ull;
        for (const auto& r : a.runs)
            if (!r.sparse && r.lcn < lowest) lowest = r.lcn;
        // Keeps the stream's lowest cluster and drops what lies above it: with lowest at 50 the
        // file becomes 51 * 4096 = 208896 bytes, holding clusters 0 to 50. The copy therefore
        // fails on missing clusters, not on a missing volume.
        std::filesystem::resize_file(cut, (lowest + 1) * 4096);
        volume_fixture f(cut);
        ASSERT_TRUE(f.volume.is_valid());
        std::ostringstream out, second;
        std::string digest;
        EXPECT_FALSE(copy_attribute_data(&f.volume, a, out, second, false, false, false, true, digest, nullptr));
        // A failed copy reports 32 zeros, not the digest of the part it managed to read.
        EXPECT_EQ(digest, std::string(32, '0'));
        // copy_file without an overwrite option fails when its target exists, so the cut file goes
        // first. The next record then starts from a full image again.
        std::filesystem::remove(cut);
        std::filesystem::copy_file(image, cut);
    }
}

TEST(StreamCopy, RefusalsAndEmptyData) {
    VOK_NEED_STREAM_VOLUME(image);
    volume_fixture f(image);
    ASSERT_TRUE(f.volume.is_valid());
    std::ostringstream out, second;
    std::string digest = "x";
    _test_attribute_stats a;
    ASSERT_TRUE(data_attribute(f.volume, 67, "", a));
    EXPECT_FALSE(copy_attribute_data(nullptr, a, out, second, false, false, false, false, digest, nullptr));
    // An ostream without a buffer has badbit set, and clear() sets it again.
    std::ostream bad(nullptr);  // stays bad after its state is cleared
    EXPECT_FALSE(copy_attribute_data(&f.volume, a, out, bad, false, false, false, false, digest, nullptr));
    // The user pointer is valid here, so the refusal comes from the null callback.
    EXPECT_FALSE(read_attribute_chunks(nullptr, &a, &f.volume, a, 100, 0));
}

// An empty stream is copied as empty and answers true, so that a caller tells
// "empty" from "failed"; a stream whose bytes are missing still fails.
TEST(StreamCopy, EmptyStreamsCopyAsEmpty) {
    VOK_NEED_STREAM_VOLUME(image);
    volume_fixture f(image);
    ASSERT_TRUE(f.volume.is_valid());
    // These attributes are made by hand rather than read from the volume, so that the size they
    // state can disagree with the runs or value they hold.
    _test_attribute_stats resident;
    resident.head.key.type = 0x80;
    _test_attribute_stats nonresident = resident;
    nonresident.head.key.non_resident = 1;
    _test_attribute_stats lost = nonresident;  // 8 KiB said, no runs
    lost.head.nr.data_size = lost.head.nr.valid_size = lost.head.nr.allocated = 8192;
    _test_attribute_stats lost_value = resident;  // 10 bytes said, none held
    lost_value.head.res.v.value_length = 10;
    const struct {
        const char* what;
        _test_attribute_stats* a;
        bool ok;
    } cases[] = {
        {"resident, 0 bytes", &resident, true},
        {"non-resident, 0 bytes", &nonresident, true},
        {"non-resident, runs lost", &lost, false},
        {"resident, value lost", &lost_value, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out, second;
        std::string digest;
        // Whether the copy succeeds or fails, nothing may reach the output stream.
        EXPECT_EQ(copy_attribute_data(&f.volume, *c.a, out, second, false, false, false, true, digest, nullptr), c.ok);
        EXPECT_EQ(out.str(), "");
        if (c.ok) {
            // This is the MD5 of empty input, so an empty stream gets a real digest, unlike the
            // zeros of a failed copy.
            EXPECT_EQ(digest, "d41d8cd98f00b204e9800998ecf8427e");
        }
        std::ostringstream out2, second2;
        // The other entry points must give the same answer as the copy above, or a caller's view
        // of "empty" would depend on which one it used.
        EXPECT_EQ(copy_attribute_to_stream(&f.volume, *c.a, out2, second2, false, false, nullptr), c.ok);
        EXPECT_EQ(copy_attribute_with_progress(out2, &f.volume, *c.a, false, false, false, nullptr), c.ok);
        EXPECT_EQ(stream_attribute_to_callback(&f.volume, *c.a, [](CNtfs*, void*, const uint8_t*, uint32_t, uint32_t,
                                                                   uint64_t) -> int32_t { return 0; }, nullptr, false),
                  c.ok);
        int calls = 0;
        const stream_callback count = [](CNtfs*, void* user, const uint8_t*, uint32_t, uint32_t, uint64_t) {
            ++*static_cast<int*>(user);
            return int32_t(0);
        };
        // Start 0 is also the end of an empty stream, yet it is accepted here. The callback must
        // not run at all, not even with a piece of zero bytes.
        EXPECT_EQ(read_attribute_chunks(count, &calls, &f.volume, *c.a, 4096, 0), c.ok);
        EXPECT_EQ(calls, 0);
    }
    // $Volume's unnamed $DATA is empty on every volume.
    std::ostringstream out;
    EXPECT_TRUE(extract_inode_data(&f.volume, 3, out, false, false, nullptr));
    EXPECT_EQ(out.str(), "");
}
