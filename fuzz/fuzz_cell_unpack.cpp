// Cells read from arbitrary bytes must write back to exactly the bytes they
// were read from, and render in every report form without fault.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "frame/options/cmd_params.h"
#include "frame/report/variant_row.h"
#include "util/cell/qe_variant_lite.h"

namespace {

void render(const std::vector<qe_variant_lite>& cells, int form) {
    cmd_params o(0, false);
    o.date_format = "yyyy-mm-dd";
    o.time_format = "hh:mm:ss.xxx";
    parse_date_format(&o.format_descriptor, o.date_format, o.time_format, false);
    o.delimiter = form == 0 ? " | " : ",";
    o.scrub_char = form == 0 ? '|' : ',';
    o.scrub_replacement = form == 0 ? ';' : ' ';
    o.no_whitespace = form == 2;
    o.csv = form != 0;
    o.multiline = form == 3;
    o.header_pending = 1;
    variant_row row(static_cast<uint32_t>(cells.size() > 255 ? 255 : cells.size()), 0);
    for (size_t i = 0; i < cells.size() && i < 255; ++i) {
        const qe_variant_lite& c = cells[i];
        if (c.flags & cell_flag::header) {
            o.header_cells.push_back(c);
        } else if (row.valid) {
            row.cells[i] = c;
        }
    }
    std::ostringstream out;
    write_variant_row(out, row, o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> in(data, data + size);
    std::vector<qe_variant_lite> cells;
    unpack_bytes(cells, in, false);

    std::vector<uint8_t> again;
    if (!cells.empty()) {
        if (!pack_bytes(again, cells, false)) std::abort();
        if (again.size() > in.size() || !std::equal(again.begin(), again.end(), in.begin())) std::abort();
        std::vector<qe_variant_lite> back;
        if (!unpack_bytes(back, again, false) || back != cells) std::abort();
    }

    // Reading at every offset stays inside the buffer.
    for (uint32_t off = 0; off < size && off < 64; ++off) {
        qe_variant_lite c;
        const uint32_t used = unpack_bytes(c, in, off);
        if (used > size - off) std::abort();
    }

    // Column widths beyond a screen would only measure the allocator.
    for (const auto& c : cells)
        if ((c.flags & cell_flag::header) && (c.width & 0xFFFFFFFF) > 4096 &&
            static_cast<int32_t>(c.width & 0xFFFFFFFF) > 0)
            return 0;
    for (int form = 0; form < 4; ++form) render(cells, form);
    return 0;
}
