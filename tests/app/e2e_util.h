/*
 * Starts the program under test with a given argument list and builds, from the same list or from
 * fixed tables, the text a test compares its output with. The run helpers return a process result
 * whose output a test matches whole, as banner plus header plus rows, or cuts up with the line and
 * field splitters. The expected texts are spelled out here rather than taken from the program, so
 * a changed label or usage line has to be changed here too.
 */
#pragma once
// Running the built vok binary and the expected texts of its fixed parts.
#include <string>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/test_support.h"

namespace e2e {

inline vok_test::process_result vok(const std::vector<std::string>& args, const std::string& input = std::string(),
                                    const std::string& cwd = std::string()) {
    return vok_test::run_process(VOK_EXE, args, input, cwd);
}

// vok writing CSV without padding or progress: the form the row tests read.
inline vok_test::process_result vok_csv(std::vector<std::string> args) {
    // The list is taken by value, so the caller's own vector does not gain these three flags.
    args.insert(args.end(), {"-csv", "-no_whitespace", "-quiet"});
    return vok(args);
}

// vok with its standard error on `terminal`: what the terminal got is in
// `err` of the result.
inline vok_test::process_result vok_on_terminal(vok_test::pseudo_terminal& terminal,
                                                const std::vector<std::string>& args,
                                                const std::string& cwd = std::string()) {
    vok_test::process_result r = vok_test::run_process_err_to(terminal.terminal(), VOK_EXE, args, "", cwd);
    // Taken only after the run has returned, and it replaces whatever the run itself left in
    // `err`.
    r.err = terminal.take();
    return r;
}

// The banner: program name, version text and the whole command line.
inline std::string banner(const std::vector<std::string>& args) {
    std::string line = std::string("vok ver: 0.37 ") + VOK_EXE;
    // Arguments are joined by one blank and never quoted: {"-enumdir", "", "-csv"} gives two
    // blanks between the flags.
    for (const std::string& a : args) line += " " + a;
    return line + "\n";
}

// Width counts bytes. Longer text is returned whole, which also keeps the unsigned subtraction
// from wrapping.
inline std::string pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Built on the first call and then shared, so the reference stays good for later calls.
inline const std::string& usage_text() {
    static const std::string text = std::string(77, '-') +
        "\n\n"
        "vok\n\n"
        "Usage\n"
        "\n"
        "   vok -file <file> \n"
        "   vok -image <dd image> [-offset <vol offset>] [options] = ***\n"
        "\n"
        " Basic Options\n"
        "  -csv                         = comma separated value output\n"
        "  -csvl2t                      = log2timeline output\n"
        "\n"
        " Additional Options\n"
        "  -dateformat mm/dd/yyyy       = \"yyyy-mm-dd\" is the default\n"
        "  -timeformat hh:mm:ss         = \"hh:mm:ss.xxx\" is the default\n"
        "  -no_whitespace               = remove whitespace between csv delimiter\n"
        "  -csv_separator \"|\"           = change csv delimiter to a pipe char\n"
        "  -pipe                        = pipe specially named files to process\n"
        "  -filter <*partial*|*.ext>    = filters stdin data from -pipe option\n"
        "\n"
        " Experimental Options \n"
        "  -mftscan                     = scan $MFT entries [default option for images]\n"
        "  -rawscan [-cluster_size <#>] = scan each cluster [slow]; use with -image\n"
        "  -include_vss_clusters        = scan VSS clusters [use w/ -mftscan]\n"
        "  -include_unalloc_clusters    = scan unalloc clusters [use w/ -mftscan]\n"
        "\n";
    return text;
}

// In column order, the five time columns first: the header builders rely on that and on the count
// of 11.
inline const char* const labels[11] = {
    "deleted date [UTC]", "modify date [UTC]", "access date [UTC]", "mftchanged date [UTC]",
    "create date [UTC]",  "size",              "ver",               "deleted_file",
    "user_sid",           "source_of_data",    "extra_info",
};

// The header line of the table (time columns `d` wide) with a delimiter.
inline std::string table_header(size_t d, const std::string& delim) {
    std::string line;
    for (int c = 0; c < 11; ++c) {
        // With a width of 8, "ver" gains five blanks while "deleted_file" (12) stays as it is.
        line += pad(labels[c], c < 5 ? d : 8);
        if (c < 10) line += delim;
    }
    return line + "\n";
}

inline std::string csv_plain_header() {
    std::string line;
    for (int c = 0; c < 11; ++c) line += std::string(labels[c]) + (c < 10 ? "," : "\n");
    return line;
}

inline const std::string l2t_header =
    "date,time,timezone,MACB,source,sourcetype,type,user,host,short,desc,version,filename,inode,notes,format,extra\n";

// Lines of a text.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline still counts. "a\n\nb" gives "a", "" and "b"; a closing
        // newline adds no empty line, and empty text gives no lines.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Unlike the line splitter, this keeps an empty last field: "a,b," gives three fields and an empty
// line gives one. Quotes have no meaning here, so a delimiter inside a quoted value splits it too.
inline std::vector<std::string> split_fields(const std::string& line, char delim) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t end = line.find(delim, at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace e2e
