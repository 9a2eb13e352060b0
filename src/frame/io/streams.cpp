/*
 * Carries bytes from output streams to a file or a running byte sum, and between the program and
 * its standard streams. Characters put into a stream gather in a block buffer; overflow hands the
 * block to generic_write, which passes it to the target's append, and flushing or destruction
 * pushes out the rest. The stream objects borrow their targets, which must outlive them. Standard
 * output goes straight to its descriptor, while standard input is read through stdio, item by
 * item, as a whole list or into fixed buffers.
 */
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "frame/io/fileio.h"
#include "util/text/case_trim.h"
#include "util/text/uni.h"

namespace uni {

// ---- block-writing stream buffer ----

template <class C>
streambuf_generic_output<C>::streambuf_generic_output(uint64_t size) {
    if (size == 0) return;
    buffer.reset(new (std::nothrow) C[static_cast<size_t>(size)]);
    if (!buffer) return;
    // Set only once the storage exists: flush and overflow test ready before they touch the
    // buffer.
    buffer_size = size;
    ready = 1;
    reset_put_area();
}

template <class C>
void streambuf_generic_output<C>::reset_put_area() {
    C* b = buffer.get();
    // The put area ends one character early, so that overflow has a slot for the character that
    // did not fit and can write a full block. With a size of 4, three characters are stored
    // directly; the fourth calls overflow, which puts it in the last slot and writes all 4.
    this->setp(b, b + buffer_size - 1);
}

template <class C>
int streambuf_generic_output<C>::flush() {
    if (!ready) return 0;
    // Given eof, overflow only writes what is pending. It answers not_eof on success, so an eof
    // coming back can only mean failure.
    return traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()) ? -1 : 0;
}

template <class C>
int streambuf_generic_output<C>::sync() {
    return flush();
}

template <class C>
typename streambuf_generic_output<C>::int_type streambuf_generic_output<C>::overflow(int_type c) {
    if (!ready) return traits_type::eof();
    C* const b = buffer.get();
    const bool is_eof = traits_type::eq_int_type(c, traits_type::eof());
    if (!is_eof) {
        // After a failed write the buffer may be completely full.
        if (this->pptr() >= b + buffer_size) return traits_type::eof();
        *this->pptr() = traits_type::to_char_type(c);
        this->pbump(1);
    }
    const uint64_t pending = static_cast<uint64_t>(this->pptr() - b);
    uint64_t taken = 0;
    // A writer may take part of a block: of 10 pending, a first put of 4 leaves 6 to be offered
    // from b + 4.
    while (taken < pending) {
        const int32_t put = generic_write(b + taken, static_cast<uint32_t>(pending - taken));
        if (put <= 0) {
            // Keep the bytes not written, at the front, for a later attempt.
            const uint64_t left = pending - taken;
            // The two ranges may overlap, which memcpy does not allow.
            if (taken) std::memmove(b, b + taken, static_cast<size_t>(left) * sizeof(C));
            reset_put_area();
            // If nothing was taken from a full block, this puts pptr one past the shortened put
            // area; the check at the top of overflow then refuses a further character until a
            // flush succeeds.
            this->pbump(static_cast<int>(left));
            return traits_type::eof();
        }
        taken += static_cast<uint64_t>(put);
    }
    reset_put_area();
    return traits_type::not_eof(c);
}

template class streambuf_generic_output<char>;

// ---- concrete block writers ----

fileio_ostream::~fileio_ostream() {
    // The last write belongs in this destructor: once the base's runs, generic_write of this class
    // can no longer be reached.
    if (ready) overflow(traits_type::eof());
}

int32_t fileio_ostream::generic_write(const char* data, uint32_t count) {
    if (!target || !data) return -1;
    return target->append(data, count) ? static_cast<int32_t>(count) : -1;
}

fileio_stats_ostream::~fileio_stats_ostream() {
    if (ready) overflow(traits_type::eof());
}

int32_t fileio_stats_ostream::generic_write(const char* data, uint32_t count) {
    if (!target || !data || count == 0) return -1;
    return target->append(data, count) ? static_cast<int32_t>(count) : -1;
}

fileio_output::fileio_output(fileio* file, int32_t size)
    : std::ostream(nullptr), buf(size > 0 ? static_cast<uint64_t>(size) : 0) {
    if (!buf.ready || !file) return;
    buf.target = file;
    buf.attached = file->is_open() ? 1 : 0;
    if (!buf.attached) return;
    // Built on a null buffer, the stream starts with badbit set, so one left unattached fails its
    // writes. Setting the buffer here also clears that state.
    rdbuf(&buf);
    attached = 1;
}

fileio_output::~fileio_output() {
    if (attached) {
        flush();
        attached = 0;
    }
}

fileio_stats_output::fileio_stats_output(fileio_stats* stats, int32_t size)
    : std::ostream(nullptr), buf(size > 0 ? static_cast<uint64_t>(size) : 0) {
    if (!buf.ready || !stats) return;
    buf.target = stats;
    buf.attached = 1;
    rdbuf(&buf);
    attached = 1;
}

fileio_stats_output::~fileio_stats_output() {
    if (attached) {
        flush();
        attached = 0;
    }
}

// ---- byte-sum sink ----

fileio_stats::~fileio_stats() { release_ostream(); }

void fileio_stats::reset() {
    sum = 0;
    counter1 = 0;
    counter2 = 0;
    stream = nullptr;
}

// The stream belongs to this object and is freed by release_ostream, so callers must not delete
// it. Null when it could not be allocated; the next call tries again.
fileio_stats_output* fileio_stats::get_ostream() {
    if (stream) return stream;  // one stream per object
    stream = new (std::nothrow) fileio_stats_output(this, static_cast<int32_t>(results_stream_buffer));
    return stream;
}

bool fileio_stats::append(const void* data, uint32_t length) {
    if (!data || length == 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Bytes count as unsigned, so 1, 2 and 255 add 258. How the data is split into calls does not
    // change the sum.
    for (uint32_t i = 0; i < length; ++i) sum += p[i];
    return true;
}

// Bytes written to the stream join the sum only when its buffer is written out, so flush before
// reading the sum.
void fileio_stats::flush() {
    if (stream) stream->flush();
}

void fileio_stats::release_ostream() {
    if (!stream) return;
    fileio_stats_output* s = stream;
    stream = nullptr;
    // Flushing and deleting the stream both may call append on this object, so its sum must still
    // be alive here.
    s->flush();
    delete s;
}

// ---- standard output ----

stdout_stream::stdout_stream(bool f) {
    file = stdout;
    if (file) {
        fd = fileno(file);
        flag = f ? 1 : 0;
        open = 1;
    }
}

// The standard output itself stays open, for the rest of the process uses it.
stdout_stream::~stdout_stream() {
    file = nullptr;
    open = 0;
    flag = 0;
}

void stdout_stream::reset() {
    fd = -1;
    file = nullptr;
    open = 0;
    flag = 0;
    reserved = 0;
}

void stdout_stream::detach() {
    file = nullptr;
    open = 0;
}

bool stdout_stream::write(const void* data, int32_t count) {
    if (!open || !data || count <= 0) return false;
    // This goes around stdio's buffer: text printed through stdout earlier and not yet flushed
    // would come out after it.
    return write_fd_fully(fd, data, static_cast<uint64_t>(count));
}

bool stdout_stream::write(const std::string& text) {
    // False also for empty text, so it does not by itself mean a failed write. The upper bound
    // keeps the size from turning negative in the cast.
    if (text.empty() || text.size() > INT32_MAX) return false;
    return write(text.data(), static_cast<int32_t>(text.size()));
}

bool stdout_stream::write(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > INT32_MAX) return false;
    return write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool stdout_stream::write(const std::wstring& text) { return write(uni::to_utf8(text)); }

// ---- standard input ----

stdin_stream::stdin_stream(bool f) : stdin_stream(stdin, f) {}

stdin_stream::stdin_stream(FILE* source, bool f) {
    if (!source) return;
    line_buffer = new (std::nothrow) char[line_buffer_size];
    if (!line_buffer) return;
    line_buffer[0] = 0;
    file = source;
    flag = f ? 1 : 0;
    buffer_size = line_buffer_size;
    open = 1;
}

stdin_stream::~stdin_stream() { close(); }

// Frees the line buffer but leaves the source open, as it was handed in. A second call does no
// harm, since the pointer is null by then.
void stdin_stream::close() {
    delete[] line_buffer;
    line_buffer = nullptr;
    file = nullptr;
    open = 0;
}

void stdin_stream::reset() {
    line_buffer = nullptr;
    file = nullptr;
    open = 0;
    buffer_size = 0;
    reserved = 0;
}

bool stdin_stream::read(std::string& line, bool strip_eol) {
    line.clear();
    if (!open || !file || !line_buffer) return false;
    // Taken by its byte count, not as a C string: a NUL ends the item as a
    // line end does (no POSIX path holds one, and "find -print0" lists end
    // items with it), never joins what comes after it to the text before.
    bool any = false;
    for (;;) {
        // Reads without taking the stream's lock, so no other thread may use the same source
        // meanwhile.
        const int c = getc_unlocked(file);
        if (c == EOF) break;
        any = true;
        if (c == 0) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // Tells an empty item from the end of input: a lone NUL gives an empty line and true, and a
    // last line without an end is still returned.
    if (!any) return false;
    if (strip_eol) strip_line_end(line);
    return true;
}

// Reads to the end of input before splitting, as a NUL anywhere decides how the whole list is
// separated. After a read error the list is left empty; empty input is a success with no items.
bool stdin_stream::read_list(std::vector<std::string>& items, bool strip_eol) {
    items.clear();
    if (!open || !file) return false;
    std::string all;
    char block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) all.append(block, got);
    if (std::ferror(file)) return false;
    // With a NUL present, line ends are part of the items: "a\nb\0c\0" gives "a\nb" and "c", where
    // read() would stop at the line end too.
    const bool nul_separated = all.find('\0') != std::string::npos;
    const char end = nul_separated ? '\0' : '\n';
    for (size_t from = 0; from < all.size();) {
        size_t to = all.find(end, from);
        const bool ended = to != std::string::npos;
        if (!ended) to = all.size();
        std::string& item = items.emplace_back(all, from, to - from);
        if (!nul_separated) {
            if (ended && !strip_eol) item += '\n';
            if (strip_eol) strip_line_end(item);
        }
        // An end after the last item adds no empty one: "a\n\nb\n" gives "a", "" and "b". Without
        // a final end, this steps past the size and the loop stops.
        from = to + 1;
    }
    return true;
}

bool stdin_stream::read(std::wstring& line, bool strip_eol) {
    line.clear();
    std::string text;
    if (!read(text, strip_eol)) return false;
    if (!text.empty()) uni::utf8_to_utf32(line, text);
    return true;
}

bool stdin_stream::read_next() {
    if (!open || !file || !line_buffer) return false;
    // Takes at most buffer_size - 1 characters; the rest of a longer line is left for the next
    // call.
    return std::fgets(line_buffer, static_cast<int>(buffer_size), file) != nullptr;
}

bool stdin_stream::read_bytes(std::vector<uint8_t>& bytes, bool strip_eol) {
    bytes.clear();
    std::string text;
    if (!read(text, strip_eol)) return false;
    bytes.assign(text.begin(), text.end());
    return true;
}

// On entry length is the room in out, the closing NUL included; on success it becomes the text's
// length. With room for 8, "abc\n" gives 4. It is unchanged on failure.
bool stdin_stream::read_into(char* out, uint32_t& length) {
    if (!open || !file || !out || length == 0 || length > INT32_MAX) return false;
    if (!std::fgets(out, static_cast<int>(length), file)) return false;
    length = static_cast<uint32_t>(std::strlen(out));
    return true;
}

bool stdin_stream::ready() {
    if (!open || !file) return false;
    const int fd = fileno(file);
    // FD_SET on a number outside this range would write beyond the set.
    if (fd < 0 || fd >= FD_SETSIZE) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv;
    tv.tv_sec = 2;
    tv.tv_usec = 0;
    // Waits up to two seconds. End of input counts as readable too; a timeout or an error gives
    // false.
    return ::select(fd + 1, &set, nullptr, nullptr, &tv) > 0;
}

bool stdin_ready(stdin_stream&) { return true; }

}  // namespace uni

null_out_stream& global_null_out() {
    // Built at the first call and shared by every caller after it.
    static null_out_stream s;
    return s;
}
