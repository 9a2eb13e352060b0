// Rows of the Recycle-Bin report's shape written in the table, CSV and
// delimited forms; and cells packed to bytes and read back.
#include <benchmark/benchmark.h>

#include <sstream>

#include "frame/options/cmd_params.h"
#include "frame/report/variant_row.h"
#include "time/time_format.h"
#include "util/cell/qe_variant_lite.h"

namespace {

// Measures two steps of report output: formatting a row of cells as text, and turning cells into
// bytes and back. setup prepares the options for one of three forms, chosen by the benchmark
// argument: 0 a table with bars, 1 CSV with padded columns, 2 CSV without padding. Its eleven
// header cells match the eleven cells of the row, so the two have to be changed together.
void setup(cmd_params& o, int form) {
    o.date_format = "yyyy-mm-dd";
    o.time_format = "hh:mm:ss.xxx";
    parse_date_format(&o.format_descriptor, o.date_format, o.time_format, false);
    o.delimiter = form == 0 ? " | " : ",";
    // The character to scrub is the delimiter's own, since a cell that contained it would look
    // like two columns. The sample file name has a comma in it for the CSV forms to deal with.
    o.scrub_char = form == 0 ? '|' : ',';
    o.scrub_replacement = form == 0 ? ';' : ' ';
    o.no_whitespace = form == 2;
    o.blank_before_time = form == 1;
    o.csv = form != 0;
    o.header_pending = 0;
    // A date of 10 characters, a space and a time of 12 make 23. Form 1 sets blank_before_time and
    // gets one more; form 2 pads nothing and uses 0.
    const uint64_t d = form == 1 ? 24 : 23;
    for (const char* t : {"deleted date [UTC]", "modify date [UTC]", "access date [UTC]",
                          "mftchanged date [UTC]", "create date [UTC]"})
        o.header_cells.emplace_back(t, form == 2 ? 0 : d);
    for (const char* t : {"size", "ver", "deleted_file", "user_sid", "source_of_data", "extra_info"})
        o.header_cells.emplace_back(t, form == 2 ? 0 : 8);
}

void BM_write_rows(benchmark::State& state) {
    cmd_params o(0, false);
    setup(o, static_cast<int>(state.range(0)));
    std::ostringstream out;
    uint64_t ft = 132011876967890000ULL;
    for (auto _ : state) {
        // Built inside the loop, so the time covers filling the cells as well as writing them.
        // Cells 0 to 4 are dates and 5 to 9 text; cell 10 is not set.
        variant_row row(11, 1);
        for (int c = 0; c < 5; ++c) row.set_u64(c, ft + c, cell_type::filetime, 0);
        row.set_text(5, "0x0400", cell_type::text, 0);
        row.set_text(6, "Win10", cell_type::text, 0);
        row.set_text(7, "C:\\Users\\someone\\Documents\\a file, name.docx", cell_type::text, 0);
        row.set_text(8, "S-1-5-21-1111111111-2222222222-3333333333-1001", cell_type::text, 0);
        row.set_text(9, "{\"trash_file\":\"C:\\$Recycle.Bin\\$IABCDEF.docx\";\"src\":\"x\"}",
                     cell_type::text, 0);
        write_variant_row(out, row, o);
        ++ft;
        // The stream is emptied once it passes 16 MiB, which bounds memory while making the reset
        // rare enough to hardly count.
        if (out.tellp() > (1 << 24)) out.str(std::string());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_write_rows)->Arg(0)->Arg(1)->Arg(2);

void BM_pack_unpack(benchmark::State& state) {
    std::vector<qe_variant_lite> cells;
    // Five times and six texts give eleven cells, as many as a report row has.
    for (int i = 0; i < 5; ++i) cells.emplace_back(uint64_t{132011876967890000ULL} + i, cell_type::filetime);
    for (int i = 0; i < 6; ++i) cells.emplace_back(std::string("some text of a cell"));
    std::vector<uint8_t> bytes;
    std::vector<qe_variant_lite> back;
    for (auto _ : state) {
        pack_bytes(bytes, cells, false);
        unpack_bytes(back, bytes, false);
        benchmark::DoNotOptimize(back.data());
    }
    // Items are cells here, eleven per iteration, while the case above counts rows, so the two
    // rates are not in the same unit.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}
BENCHMARK(BM_pack_unpack);

}  // namespace
