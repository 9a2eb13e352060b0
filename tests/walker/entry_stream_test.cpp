// The data streamer and the hashing of data streams, against sleuthkit's
// icat and the digest tools on the same volumes: resident, fragmented,
// sparse and compressed files, named streams, index blocks.
#include "walker/entry_stream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <streambuf>

#include "frame/console/std_capture.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/text/uni.h"
#include "walker/entry_dispatch.h"
#include "walker/mft_builder.h"
#include "walker/walker_volumes.h"

using walker_test::record_builder;
using walker_test::ref;

namespace {

std::string tool_digest(const std::string& tool, const std::string& bytes)
{
    const auto r = vok_test::run_process(tool, {}, bytes);
    return r.out.substr(0, r.out.find(' '));
}

// One attribute of a file as fls names it ("70-128-4").
struct listed_stream {
    uint64_t record = 0;
    uint32_t type = 0;
    uint16_t id = 0;
    std::string address, name;  // icat's "record-type-id"
};

// The allocated data streams of the volume, system files aside.
std::vector<listed_stream> data_streams(const std::string& image)
{
    std::vector<listed_stream> out;
    const auto r = vok_test::run_process("fls", {"-r", "-p", image});
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("r/r ", 0) != 0) continue;
        const auto tab = line.find(":\t");
        listed_stream s;
        s.address = line.substr(4, tab - 4);
        s.name = line.substr(tab + 2);
        if (s.name.empty() || s.name[0] == '$' || s.address.find('*') != std::string::npos) continue;
        if (std::sscanf(s.address.c_str(), "%llu-%u-%hu", reinterpret_cast<unsigned long long*>(&s.record), &s.type,
                        &s.id) != 3 || s.type != 0x80)
            continue;
        out.push_back(s);
    }
    return out;
}

const NTFS_ATTRIBUTE_HEADER_EX* find_attribute(const MFT_metadata& entry, uint32_t type, uint16_t id)
{
    for (const auto& [key, attribute] : entry.attributes)
        if (attribute.type() == type && attribute.attribute_id() == id) return &attribute;
    return nullptr;
}

bool need_tools()
{
    return vok_test::have_program("fls") && vok_test::have_program("icat") && vok_test::have_program("md5sum") &&
           vok_test::have_program("sha1sum") && vok_test::have_program("sha256sum");
}

// What icat delivers for each stream (read at once) and what md5sum, sha1sum
// and sha256sum say of it, from one shell run (a process per stream costs
// seconds here).
struct icat_outputs {
    std::map<std::string, std::string> bytes;
    std::map<std::string, std::map<std::string, std::string>> digests;  // tool -> address -> digest

    void load(const vok_test::temp_dir& dir, const std::string& image, const std::vector<listed_stream>& streams)
    {
        std::vector<std::vector<std::string>> reads;
        for (const auto& s : streams) reads.push_back({"icat", image, s.address});
        const auto read = vok_test::run_readers_cached(reads, image);
        for (size_t i = 0; i < streams.size(); ++i) {
            ASSERT_EQ(read[i].status, 0) << streams[i].address << read[i].err;
            bytes[streams[i].address] = read[i].out;
            std::ofstream(dir.file(streams[i].address + ".bin"), std::ios::binary) << read[i].out;
        }
        std::string script = "cd '" + dir.path() + "'";
        for (const char* tool : {"md5sum", "sha1sum", "sha256sum"})
            script += std::string(" && ") + tool + " *.bin > " + tool + ".txt";
        const auto r = vok_test::run_process("sh", {"-c", script});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* tool : {"md5sum", "sha1sum", "sha256sum"}) {
            std::istringstream in(vok_test::read_file(dir.path() + "/" + tool + ".txt"));
            std::string digest, file;
            while (in >> digest >> file) digests[tool][file.substr(0, file.size() - 4)] = digest;
        }
    }
};

// Every data stream of the volume streamed and hashed as icat delivers it;
// the unnamed ones also hashed alone. names: only these, when not empty;
// stride: every stride-th stream (icat takes tens of milliseconds a file).
void expect_streams_as_icat(const std::string& image, const std::set<std::string>& names = {}, size_t stride = 1)
{
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    mft_entries_ctx& context = *v.ctx;
    context.progress = 0;
    context.want_md5 = context.want_sha1 = context.want_sha256 = 1;
    std::vector<listed_stream> streams;
    size_t index = 0;
    for (const auto& s : data_streams(image))
        if ((names.empty() || names.count(s.name)) && index++ % stride == 0) streams.push_back(s);
    ASSERT_FALSE(streams.empty());
    if (!names.empty()) {
        ASSERT_EQ(streams.size(), names.size());
    }
    vok_test::temp_dir dir;
    icat_outputs icat;
    ASSERT_NO_FATAL_FAILURE(icat.load(dir, image, streams));
    for (const auto& s : streams) {
        SCOPED_TRACE(s.address + " " + s.name);
        MFT_metadata entry;
        ASSERT_TRUE(read_mft_entry(entry, context, s.record, 0));
        const NTFS_ATTRIBUTE_HEADER_EX* attribute = find_attribute(entry, s.type, s.id);
        ASSERT_NE(attribute, nullptr);
        const std::string& expected = icat.bytes[s.address];
        std::ostringstream out;
        ASSERT_TRUE(stream_inode_data(out, entry, context, attribute));
        EXPECT_EQ(out.str().size(), expected.size());
        EXPECT_TRUE(out.str() == expected);
        const std::string md5 = icat.digests["md5sum"][s.address];
        EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), md5);
        EXPECT_EQ(walker_test::hex_text(entry.sha1_digest.data(), entry.sha1_digest.size()), icat.digests["sha1sum"][s.address]);
        EXPECT_EQ(walker_test::hex_text(entry.sha256_digest.data(), entry.sha256_digest.size()), icat.digests["sha256sum"][s.address]);
        if (attribute->name.empty() && !expected.empty()) {
            std::memset(entry.md5_digest, 0, 16);
            ASSERT_TRUE(hash_entry_data(entry, context, &entry.standard_info.begin()->second, attribute));
            EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), md5);
        }
    }
}

}  // namespace

TEST(EntryStream, FragmentedFilesAsIcatDeliversThem)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit or the digest tools are not installed";
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs/frag.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    expect_streams_as_icat(image, {}, 4);
}

TEST(EntryStream, CompressedSparseAndNamedStreamsAsIcatDeliversThem)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit or the digest tools are not installed";
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_streams/streams.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    expect_streams_as_icat(image);
}

TEST(EntryStream, FilesOfWindowsVolumesAsIcatDeliversThem)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit or the digest tools are not installed";
    VOK_NEED_RAW_IMAGE(windows, "windows_volume");
    expect_streams_as_icat(windows, {"Windows/System32/config/syslog"});
    VOK_NEED_RAW_IMAGE(vss, "vsstest");
    expect_streams_as_icat(vss, {"password.txt", "syslog.gz", "another_file"});
}

// Without its sparse runs a file is the bytes of its allocated clusters, in
// order; with them the holes are zeros (as icat gives them, above).
TEST(EntryStream, SparseRunsLeftOut)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit or the digest tools are not installed";
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_streams/streams.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    v.ctx->progress = 0;
    v.ctx->skip_sparse = 1;
    v.ctx->want_md5 = 1;
    const std::string whole = vok_test::run_process("icat", {image, "68-128-2"}).out;  // plain/sparse.bin
    MFT_metadata entry;
    ASSERT_TRUE(read_mft_entry(entry, *v.ctx, 68, 0));
    const NTFS_ATTRIBUTE_HEADER_EX* attribute = find_attribute(entry, 0x80, 2);
    ASSERT_NE(attribute, nullptr);
    const uint64_t cluster = uint64_t(v.volume->m_cluster_size);
    std::string expected;
    bool holes = false;
    for (const auto& run : attribute->runs) {
        holes |= run.sparse != 0;
        if (run.sparse || run.vcn * cluster >= whole.size()) continue;
        expected += whole.substr(run.vcn * cluster, run.count * cluster);
    }
    ASSERT_TRUE(holes);
    std::ostringstream out;
    ASSERT_TRUE(stream_inode_data(out, entry, *v.ctx, attribute));
    EXPECT_LT(out.str().size(), whole.size());
    EXPECT_TRUE(out.str() == expected) << out.str().size() << " " << expected.size();
    EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), tool_digest("md5sum", expected));
}

// Index blocks: fixed up at 512-byte strides (also on 4096-byte sectors),
// or as stored with "-raw".
TEST(EntryStream, IndexBlocksFixedUp)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit is not installed";
    for (const char* rel : {"tests/data/ntfs/frag.img.xz", "tests/data/ntfs/s4096.img.xz"}) {
        SCOPED_TRACE(rel);
        vok_test::temp_dir dir;
        std::string why;
        const std::string image = walker_test::unpack_xz(dir, rel, &why);
        if (image.empty()) VOK_SKIP() << why;
        walker_test::opened_volume v;
        ASSERT_TRUE(v.open(image));
        v.ctx->progress = 0;
        MFT_metadata entry;
        ASSERT_TRUE(read_mft_entry(entry, *v.ctx, 5, 0));
        const NTFS_ATTRIBUTE_HEADER_EX* index = nullptr;
        for (const auto& [key, attribute] : entry.attributes)
            if (attribute.type() == 0xA0) index = &attribute;
        ASSERT_NE(index, nullptr);
        const std::string stored =
            vok_test::run_process("icat", {image, "5-160-" + std::to_string(index->attribute_id())}).out;
        ASSERT_GE(stored.size(), 4096u);
        ASSERT_EQ(stored.compare(0, 4, "INDX"), 0);

        // Each sector end of each block takes its entry of the update-sequence array.
        std::string fixed = stored;
        for (size_t block = 0; block + 4096 <= fixed.size(); block += 4096) {
            auto u16 = [&](size_t at) { return uint16_t(uint8_t(fixed[at]) | (uint8_t(fixed[at + 1]) << 8)); };
            const size_t array = block + u16(block + 4);
            const unsigned count = u16(block + 6);
            ASSERT_EQ(count, 9u);
            for (unsigned k = 1; k < count; ++k) {
                EXPECT_EQ(u16(block + k * 512 - 2), u16(array)) << "sector end holds the sequence number";
                fixed[block + k * 512 - 2] = fixed[array + 2 * k];
                fixed[block + k * 512 - 1] = fixed[array + 2 * k + 1];
            }
        }
        std::ostringstream out;
        ASSERT_TRUE(stream_inode_data(out, entry, *v.ctx, index));
        EXPECT_TRUE(out.str() == fixed);
        EXPECT_FALSE(out.str() == stored);

        v.ctx->raw_data = 1;
        std::ostringstream raw;
        ASSERT_TRUE(stream_inode_data(raw, entry, *v.ctx, index));
        EXPECT_TRUE(raw.str() == stored);
    }
}

// An extracted $MFT holds no clusters: resident values stream, non-resident
// data does not; an empty value still has its digests.
TEST(EntryStream, ExtractedMftSource)
{
    std::map<uint32_t, std::vector<uint8_t>> records;
    records[0] = record_builder(0, 1, 1).standard_info(1).file_name(ref(5, 5), u"$MFT", 1).nonresident_data(
        8192).done();
    records[5] = record_builder(5, 5, 3).standard_info(1).file_name(ref(5, 5), u".", 1).done();
    records[40] = record_builder(40, 1, 1)
                      .standard_info(1)
                      .file_name(ref(5, 5), u"x.txt", 1)
                      .data("hello")
                      .data("", u"empty")
                      .done();
    vok_test::temp_dir dir;
    mft_entries_ctx context;
    context.mft_file_path = uni::to_wide(dir.write("MFT", walker_test::mft_image(records)));
    ASSERT_TRUE(context.open_source());
    context.want_md5 = context.want_sha1 = context.want_sha256 = 1;

    MFT_metadata entry;
    ASSERT_TRUE(read_mft_entry(entry, context, 40, 0));
    const NTFS_ATTRIBUTE_HEADER_EX* hello = nullptr;
    const NTFS_ATTRIBUTE_HEADER_EX* empty = nullptr;
    for (const auto& [key, attribute] : entry.attributes)
        if (attribute.type() == 0x80) (attribute.name.empty() ? hello : empty) = &attribute;
    ASSERT_TRUE(hello && empty);

    std::ostringstream out;
    ASSERT_TRUE(stream_inode_data(out, entry, context, hello));
    EXPECT_EQ(out.str(), "hello");
    EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(walker_test::hex_text(entry.sha1_digest.data(), 20), "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
    EXPECT_EQ(entry.digests_set, 1);

    entry.digests_set = 0;
    std::ostringstream none;
    ASSERT_TRUE(stream_inode_data(none, entry, context, empty));
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(walker_test::hex_text(entry.sha256_digest.data(), 32),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(entry.digests_set, 1);
    // Nothing to hash in an empty stream.
    EXPECT_FALSE(hash_entry_data(entry, context, &entry.standard_info.begin()->second, empty));

    MFT_metadata mft;
    ASSERT_TRUE(read_mft_entry(mft, context, 0, 0));
    const NTFS_ATTRIBUTE_HEADER_EX* data = nullptr;
    for (const auto& [key, attribute] : mft.attributes)
        if (attribute.type() == 0x80) data = &attribute;
    ASSERT_NE(data, nullptr);
    std::ostringstream nothing;
    EXPECT_FALSE(stream_inode_data(nothing, mft, context, data));
    EXPECT_EQ(walker_test::hex_text(mft.md5_digest, 16), std::string(32, '0'));
    EXPECT_FALSE(stream_inode_data(nothing, mft, context, nullptr));
}

// 102,404 bytes in chunks of 16 clusters of 4096 bytes: 65,536 bytes, then
// 36,868, with one progress line between them, wiped at the end.
TEST(EntryStream, ProgressLineBetweenChunks)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_streams/streams.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    ASSERT_EQ(v.volume->m_cluster_size, 4096);
    v.ctx->progress = 1;
    MFT_metadata entry;
    ASSERT_TRUE(read_mft_entry(entry, *v.ctx, 67, 0));  // plain/nonresident.bin
    const NTFS_ATTRIBUTE_HEADER_EX* data = find_attribute(entry, 0x80, 2);
    ASSERT_NE(data, nullptr);

    // The progress line is drawn for a terminal only.
    vok_test::fd_capture cap(stderr, vok_test::onto_terminal);
    if (!cap.ok()) VOK_SKIP() << cap.why();
    std::ostringstream out;
    const bool streamed = stream_inode_data(out, entry, *v.ctx, data);
    const std::string shown = cap.text();
    ASSERT_TRUE(streamed);
    EXPECT_EQ(out.str().size(), 102404u);
    EXPECT_NE(shown.find("inode: 67, chunk: 1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("chunk: 2"), std::string::npos) << shown;
}

namespace {

// Keeps the first `limit` bytes written to it and refuses the rest, as a
// full disk does.
class limited_buffer : public std::streambuf {
public:
    explicit limited_buffer(size_t limit) : m_limit(limit) {}
    const std::string& kept() const { return m_kept; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        const size_t take = std::min(size_t(count), m_limit - m_kept.size());
        m_kept.append(data, take);
        return std::streamsize(take);
    }

private:
    size_t m_limit;
    std::string m_kept;
};

}  // namespace

// An output that stops taking bytes fails the stream with cleared digests;
// what it took is the stream's start. Small streams and large ones (read
// ahead while the output writes) alike.
TEST(EntryStream, OutputThatFailsFailsTheStream)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit is not installed";
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_streams/streams.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    v.ctx->progress = 0;
    v.ctx->want_md5 = v.ctx->want_sha1 = v.ctx->want_sha256 = 1;
    struct failing_case {
        uint64_t record;  // its unnamed $DATA: id 2
        size_t limit;
    };
    const failing_case cases[] = {
        {67, 70000},    // plain/nonresident.bin, 102,404 bytes
        {68, 1572864},  // plain/sparse.bin, 3 MiB: in the second batch
        {68, 0},        // nothing taken at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.record) + " " + std::to_string(c.limit));
        const std::string whole = vok_test::run_process("icat", {image, std::to_string(c.record) + "-128-2"}).out;
        ASSERT_GT(whole.size(), c.limit);
        MFT_metadata entry;
        ASSERT_TRUE(read_mft_entry(entry, *v.ctx, c.record, 0));
        const NTFS_ATTRIBUTE_HEADER_EX* data = find_attribute(entry, 0x80, 2);
        ASSERT_NE(data, nullptr);
        limited_buffer buffer(c.limit);
        std::ostream out(&buffer);
        EXPECT_FALSE(stream_inode_data(out, entry, *v.ctx, data));
        EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), std::string(32, '0'));
        EXPECT_EQ(entry.sha1_digest, std::vector<uint8_t>(20, 0));
        EXPECT_EQ(entry.sha256_digest, std::vector<uint8_t>(32, 0));
        EXPECT_EQ(buffer.kept().size(), c.limit);
        EXPECT_TRUE(whole.compare(0, c.limit, buffer.kept()) == 0);
    }
}

// A cut image: the clusters of the stream's second run lie past its end. The
// call fails with cleared digests; the chunks read before stay written.
TEST(EntryStream, UnreadableClustersFailTheStream)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit is not installed";
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_streams/streams.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string whole = vok_test::run_process("icat", {image, "68-128-2"}).out;  // plain/sparse.bin
    ASSERT_EQ(whole.size(), 3145728u);
    std::filesystem::resize_file(image, 2304 * 4096);  // its second run starts at cluster 2304

    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    v.ctx->progress = 0;
    v.ctx->want_md5 = v.ctx->want_sha256 = 1;
    MFT_metadata entry;
    ASSERT_TRUE(read_mft_entry(entry, *v.ctx, 68, 0));
    const NTFS_ATTRIBUTE_HEADER_EX* data = find_attribute(entry, 0x80, 2);
    ASSERT_NE(data, nullptr);
    std::ostringstream out;
    EXPECT_FALSE(stream_inode_data(out, entry, *v.ctx, data));
    EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), std::string(32, '0'));
    EXPECT_EQ(entry.sha256_digest, std::vector<uint8_t>(32, 0));
    const std::string& written = out.str();
    EXPECT_GE(written.size(), 65536u);
    EXPECT_LT(written.size(), whole.size());
    EXPECT_EQ(written.size() % 65536, 0u);
    EXPECT_TRUE(whole.compare(0, written.size(), written) == 0);
}

namespace {

uint64_t get_le(const std::string& bytes, size_t at, int width)
{
    uint64_t value = 0;
    for (int k = width - 1; k >= 0; --k) value = value << 8 | uint8_t(bytes[at + k]);
    return value;
}

void put_le(std::string& bytes, size_t at, uint64_t value, int width)
{
    for (int k = 0; k < width; ++k) bytes[at + k] = char(uint8_t(value >> (8 * k)));
}

// Edits the unnamed non-resident $DATA of a record of the image in place:
// the record is found by its bytes as icat gives them from $MFT. edit gets
// the record's bytes and the attribute's offset in them; it may change any
// byte but the sector ends, which the fixup restores.
template <class Edit>
bool edit_data_attribute(const std::string& image, uint64_t record, Edit edit)
{
    const std::string mft = vok_test::run_process("icat", {image, "0"}).out;
    if (mft.size() < (record + 1) * 1024) return false;
    const std::string stored = mft.substr(record * 1024, 1024);
    const std::string bytes = vok_test::read_file(image);
    const size_t at = bytes.find(stored);
    if (at == std::string::npos || bytes.find(stored, at + 1) != std::string::npos) return false;
    for (size_t a = get_le(stored, 0x14, 2); a + 0x40 <= 1024 && get_le(stored, a, 4) != 0xFFFFFFFF;) {
        const uint64_t length = get_le(stored, a + 4, 4);
        if (length < 0x18 || a + length > 1024) return false;
        if (get_le(stored, a, 4) == 0x80 && stored[a + 8] == 1 && stored[a + 9] == 0) {
            std::string changed = stored;
            if (!edit(changed, a)) return false;
            for (size_t end = 510; end < 1024; end += 512)
                if (changed.compare(end, 2, stored, end, 2) != 0) return false;
            std::FILE* f = std::fopen(image.c_str(), "r+b");
            if (!f) return false;
            const bool written =
                std::fseek(f, long(at), SEEK_SET) == 0 && std::fwrite(changed.data(), 1, 1024, f) == 1024;
            return std::fclose(f) == 0 && written;
        }
        a += length;
    }
    return false;
}

bool set_valid_size(const std::string& image, uint64_t record, uint64_t valid)
{
    return edit_data_attribute(image, record, [&](std::string& bytes, size_t a) {
        put_le(bytes, a + 0x38, valid, 8);
        return true;
    });
}

// Appends a sparse run of `clusters` 4096-byte clusters to the stream's runs
// (in the padding after their end mark) and sets its data and valid sizes.
bool append_sparse_run(const std::string& image, uint64_t record, uint16_t clusters, uint64_t size, uint64_t valid)
{
    return edit_data_attribute(image, record, [&](std::string& bytes, size_t a) {
        const size_t end = a + get_le(bytes, a + 4, 4);
        size_t p = a + get_le(bytes, a + 0x20, 2);
        while (p < end && bytes[p] != 0) p += 1 + (uint8_t(bytes[p]) & 15) + (uint8_t(bytes[p]) >> 4);
        if (p + 4 > end) return false;
        put_le(bytes, p, 0x02, 1);  // a 2-byte length, no offset: sparse
        put_le(bytes, p + 1, clusters, 2);
        put_le(bytes, p + 3, 0, 1);
        put_le(bytes, a + 0x28, get_le(bytes, a + 0x28, 8) + uint64_t(clusters) * 4096, 8);
        put_le(bytes, a + 0x30, size, 8);
        put_le(bytes, a + 0x38, valid, 8);
        return true;
    });
}

}  // namespace

// Past the valid-data size NTFS reads zeros whatever the clusters hold, plain
// or compressed; "-raw" still gives the allocated bytes as stored.
TEST(EntryStream, ZerosPastTheValidDataSize)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit is not installed";
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_streams/streams.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    struct valid_case {
        uint64_t record;  // its unnamed $DATA: id 2
        uint64_t valid;
        uint64_t size;
    };
    const valid_case cases[] = {
        {67, 5000, 102404},    // plain/nonresident.bin: within the first chunk
        {74, 0, 147466},       // plain/fragmented.bin: nothing valid
        {70, 70000, 197842},   // packed/text.txt: compressed, within a unit
        {72, 131072, 226608},  // packed/mixed.bin: compressed, at a unit's end
        {68, 1500000, 3145728},  // plain/sparse.bin: large enough to be read ahead in batches
    };
    std::map<uint64_t, std::string> before;
    for (const auto& c : cases) {
        before[c.record] = vok_test::run_process("icat", {image, std::to_string(c.record) + "-128-2"}).out;
        ASSERT_EQ(before[c.record].size(), c.size);
        ASSERT_TRUE(set_valid_size(image, c.record, c.valid)) << c.record;
    }
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    v.ctx->progress = 0;
    v.ctx->want_md5 = v.ctx->want_sha1 = v.ctx->want_sha256 = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const std::string address = std::to_string(c.record) + "-128-2";
        const std::string icat = vok_test::run_process("icat", {image, address}).out;
        std::string expected = before[c.record].substr(0, c.valid) + std::string(c.size - c.valid, '\0');
        ASSERT_TRUE(icat == expected) << "icat";
        MFT_metadata entry;
        ASSERT_TRUE(read_mft_entry(entry, *v.ctx, c.record, 0));
        const NTFS_ATTRIBUTE_HEADER_EX* data = find_attribute(entry, 0x80, 2);
        ASSERT_NE(data, nullptr);
        std::ostringstream out;
        v.ctx->raw_data = 0;
        ASSERT_TRUE(stream_inode_data(out, entry, *v.ctx, data));
        EXPECT_EQ(out.str().size(), c.size);
        EXPECT_TRUE(out.str() == expected);
        EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), tool_digest("md5sum", icat));
        EXPECT_EQ(walker_test::hex_text(entry.sha1_digest.data(), 20), tool_digest("sha1sum", icat));
        EXPECT_EQ(walker_test::hex_text(entry.sha256_digest.data(), 32), tool_digest("sha256sum", icat));

        if (c.record == 67 || c.record == 74) {
            v.ctx->raw_data = 1;
            std::ostringstream raw;
            ASSERT_TRUE(stream_inode_data(raw, entry, *v.ctx, data));
            EXPECT_GT(raw.str().size(), c.size);
            EXPECT_TRUE(raw.str().compare(0, c.size, before[c.record]) == 0);
        }
    }
}

// A compressed stream large enough to be decompressed ahead of its digests
// and its output: packed/sparse_text.bin given 40 more units, all sparse,
// and sizes to match (zeros past its valid-data size too, in the second).
TEST(EntryStream, LargeCompressedStreams)
{
    if (!need_tools()) VOK_SKIP() << "sleuthkit or the digest tools are not installed";
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_streams/streams.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string before = vok_test::run_process("icat", {image, "73-128-2"}).out;
    ASSERT_EQ(before.size(), 655460u);
    const uint64_t size = 50 * 65536 + 100;
    for (const uint64_t valid : {size, uint64_t(400000)}) {
        SCOPED_TRACE(valid);
        const std::string copy = dir.path() + "/large" + std::to_string(valid) + ".img";
        std::filesystem::copy_file(image, copy);
        ASSERT_TRUE(append_sparse_run(copy, 73, 640, size, valid));
        const std::string expected =
            before.substr(0, std::min<uint64_t>(valid, before.size())) +
            std::string(size - std::min<uint64_t>(valid, before.size()), '\0');
        ASSERT_TRUE(vok_test::run_process("icat", {copy, "73-128-2"}).out == expected) << "icat";

        walker_test::opened_volume v;
        ASSERT_TRUE(v.open(copy));
        v.ctx->progress = 0;
        v.ctx->want_md5 = v.ctx->want_sha1 = v.ctx->want_sha256 = 1;
        MFT_metadata entry;
        ASSERT_TRUE(read_mft_entry(entry, *v.ctx, 73, 0));
        const NTFS_ATTRIBUTE_HEADER_EX* data = find_attribute(entry, 0x80, 2);
        ASSERT_NE(data, nullptr);
        std::ostringstream out;
        ASSERT_TRUE(stream_inode_data(out, entry, *v.ctx, data));
        EXPECT_EQ(out.str().size(), expected.size());
        EXPECT_TRUE(out.str() == expected);
        EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), tool_digest("md5sum", expected));
        EXPECT_EQ(walker_test::hex_text(entry.sha1_digest.data(), 20), tool_digest("sha1sum", expected));
        EXPECT_EQ(walker_test::hex_text(entry.sha256_digest.data(), 32), tool_digest("sha256sum", expected));

        // An output that stops taking bytes in the second batch.
        limited_buffer buffer(1572864);
        std::ostream failing(&buffer);
        EXPECT_FALSE(stream_inode_data(failing, entry, *v.ctx, data));
        EXPECT_EQ(walker_test::hex_text(entry.md5_digest, 16), std::string(32, '0'));
        EXPECT_EQ(entry.sha256_digest, std::vector<uint8_t>(32, 0));
        EXPECT_TRUE(expected.compare(0, buffer.kept().size(), buffer.kept()) == 0);
        EXPECT_EQ(buffer.kept().size(), 1572864u);
    }
}
