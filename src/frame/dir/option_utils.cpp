/*
 * Picks options out of an argument vector, rewrites paths and turns a script text into argument
 * vectors. The lookups take the words they recognise out of the caller's vector, so what remains
 * can be parsed further and the order of calls matters. The disk option runs in a fixed order:
 * collect paths, read the offset, check, then open, and a failure stops the rest. The path and
 * script functions work on plain strings and share no state with the lookups.
 */
#include "frame/dir/option_utils.h"

#include <cstdio>

#include "frame/io/fileio.h"
#include "frame/options/args.h"
#include "frame/options/cmd_params.h"
#include "util/text/qe_string.h"

bool parse_vmdk_option(cmd_params& options, std::vector<std::string>& arguments,
                       vmdk_check_function check, vmdk_open_function open, bool common_options_done,
                       const std::string& list_name) {
    if (!common_options_done) {
        if (!options.parse_common_options(arguments)) return false;
    } else if (arguments.empty()) {
        // The common parser did not run here, so this branch makes its own test for an empty
        // vector.
        return false;
    }

    std::string value;
    // Without the option the call still succeeds; "-offset" stays in the arguments and neither
    // callback runs.
    if (!get_option_value("-vmdk", value, arguments)) return true;
    // Only the first value is split at separators. The loop after it relies on get_option_value
    // taking out what it found; otherwise it would find the same word again and not end.
    split_first_of_wide(options.vmdk_files, uni::to_wide(value), true, false, "|,;");
    while (get_option_value("-vmdk", value, arguments)) options.vmdk_files.push_back(uni::to_wide(value));

    if (get_option_value("-offset", value, arguments)) {
        int64_t offset = 0;
        // Text that does not parse leaves vmdk_offset at the value it had before.
        if (parse_long(value, offset)) options.vmdk_offset = static_cast<uint64_t>(offset);
    }

    std::ostringstream messages;
    if (check) {
        std::vector<std::wstring> suggested;
        if (!check(options.vmdk_files, messages, suggested)) {
            std::fprintf(stderr, "%s\n", messages.str().c_str());
            if (!suggested.empty()) {
                std::string line = "suggested array: " + list_name + " \"";
                for (size_t i = 0; i < suggested.size(); ++i) {
                    if (i) line += " | ";
                    line += uni::to_utf8(suggested[i]);
                }
                line += "\"\n";
                std::fputs(line.c_str(), stderr);
            }
            return false;
        }
    }

    if (open) {
        bool ignore_size = false;
        // The flag is looked for only with a non-zero offset; with offset 0 it stays among the
        // arguments.
        if (options.vmdk_offset != 0) ignore_size = take_option("-ignore_image_size", arguments);
        bool handled = false;
        if (!open(messages, options.vmdk_files, options.vmdk_offset, handled, ignore_size)) {
            // A callback that sets handled has already told the user, so printing here would
            // report the same failure twice.
            if (!handled) std::fprintf(stderr, "%s\n", messages.str().c_str());
            return false;
        }
    }
    return true;
}

bool parse_vmdk_option(cmd_params& options, const std::vector<std::wstring>& arguments,
                       vmdk_check_function check, vmdk_open_function open, bool common_options_done) {
    std::vector<std::string> narrow;
    to_utf8_strings(narrow, arguments);
    return parse_vmdk_option(options, narrow, check, open, common_options_done, "-vmdk");
}

std::wstring expand_env_vars_wide(std::wstring& path) {
    const std::string expanded = expand_env_vars(uni::to_utf8(path), false);
    // Cleared first because nothing is written back when the expansion is empty; the path is then
    // empty too.
    path.clear();
    if (!expanded.empty()) uni::utf8_to_wide(path, expanded);
    return path;
}

bool normalize_path(std::string& path, bool expand) {
    if (path.empty()) return false;
    replace_chars(path, '\\', '/', false);
    if (expand) path = expand_env_vars(path, true);
    // With no '.' there can be neither "." nor "..", so the pieces are not rebuilt. Doubled
    // slashes therefore survive in "a//b", while a path that does hold a dot loses its empty
    // pieces below.
    if (path.find('.') == std::string::npos) return true;

    std::vector<std::string> pieces;
    split_string(path, '/', pieces, true, true, false);
    std::vector<std::string> kept;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i == 0) {
            // The first piece is kept even when empty, since an empty one marks a leading '/' that
            // the rebuild has to put back.
            kept.push_back(pieces[i]);
            continue;
        }
        if (pieces[i].empty() || pieces[i] == ".") continue;
        kept.push_back(pieces[i]);
    }

    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        const bool last = i + 1 == kept.size();
        if (i == 0 && kept[i].empty()) {
            out += '/';
            continue;
        }
        // A name folds with a following ".."; a ".." never does, so that
        // "../../a" keeps both steps up.
        if (!last && kept[i + 1] == ".." && kept[i] != "..") {
            // Steps over the ".." as well as the name. For "a/b/../c" the kept pieces are a, b,
            // "..", c: "a/" is written, b and ".." are skipped, and c gives "a/c".
            ++i;
            continue;
        }
        out += kept[i];
        if (!last) out += '/';
    }
    path = out;
    return true;
}

bool take_prefixed_entry_wide(const char* prefix, std::wstring& out,
                              std::vector<std::wstring>& arguments) {
    if (!prefix) return false;
    const std::wstring wide_prefix = uni::to_wide(prefix);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const wchar_t* text = arguments[i].c_str();
        // A match at the very start of the text is what makes it a prefix; a match further in
        // gives another pointer and is passed over.
        if (find_nocase_wide(text, wide_prefix.c_str()) == text) {
            out = arguments[i];
            erase_arg_wide(static_cast<int32_t>(i), arguments);
            return true;
        }
    }
    return false;
}

bool take_option_list(const char* name, std::string& count_text, std::vector<std::string>& values,
                      std::vector<std::string>& arguments) {
    count_text.clear();
    values.clear();
    if (!name) return false;
    const std::string wanted = name;
    // The size stands for "not found", so the single test after the loop covers both a missing
    // name and a name that is the last word.
    size_t index = arguments.size();
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (same_option_name(arguments[i], wanted)) {
            index = i;
            break;
        }
    }
    if (index + 1 >= arguments.size()) return false;

    count_text = arguments[index + 1];
    int32_t count = 0;
    parse_int(count_text, count);
    // A negative or unreadable count becomes 0: the name and the count are still taken out, values
    // stays empty and the result is true.
    const int64_t n = count > 0 ? count : 0;
    // Added in 64 bits so that a huge count cannot wrap. For {"-x", "2", "a", "b"} the sum 0 + 2 +
    // 2 fits the size 4 and the four words go; with "b" absent it exceeds 3, and the arguments
    // stay as they were.
    if (static_cast<int64_t>(index) + 2 + n > static_cast<int64_t>(arguments.size())) return false;

    values.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index + 2),
                  arguments.begin() + static_cast<std::ptrdiff_t>(index + 2 + n));
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(index),
                    arguments.begin() + static_cast<std::ptrdiff_t>(index + 2 + n));
    return true;
}

bool read_cmd_script(std::vector<std::vector<std::string>>& commands, const std::string& path,
                     bool keep_line_ends) {
    commands.clear();
    if (path.empty()) return false;
    std::string text;
    if (!uni::read_file_text(text, path, 0xFFFFFFFFu)) return false;
    // Line ends turn into blanks so that one command may spread over several lines and still split
    // into words.
    if (!keep_line_ends) replace_chars(text, '\n', ' ', false);
    remove_char(text, '\r');
    remove_char(text, '\t');

    static const std::string k_open = "<!cmd>", k_close = "</!cmd>";
    static const std::string k_arg = "<!arg=", k_arg_end = "</!arg>";
    size_t pos = 0;
    for (;;) {
        const size_t start = text.find(k_open, pos);
        if (start == std::string::npos) break;
        const size_t body = start + k_open.size();
        const size_t end = text.find(k_close, body);
        if (end == std::string::npos) break;
        std::string block = text.substr(body, end - body);
        commands.emplace_back();
        std::vector<std::string>& argv = commands.back();
        // The raw block text takes slot 0, so parsed arguments start at index 1.
        argv.push_back(block);
        pos = body;

        for (;;) {
            const size_t a = block.find(k_arg);
            if (a == std::string::npos) break;
            const size_t c = block.find(k_arg_end, a);
            if (c == std::string::npos) {
                if (!argv.empty()) argv.pop_back();
                break;
            }
            const size_t g = block.find('>', a + k_arg.size());
            // The '>' must close the opening tag before the end tag begins; otherwise the piece is
            // dropped without giving an argument.
            if (g != std::string::npos && g < c) {
                std::string name = block.substr(a + k_arg.size(), g - (a + k_arg.size()));
                remove_char(name, '"');
                remove_char(name, '\'');
                argv.push_back(name);
                argv.push_back(block.substr(g + 1, c - (g + 1)));
            }
            // Taken out before the split at blanks, so a tagged value keeps its blanks. The block
            // <!arg="-f">a b</!arg> -v gives -f, "a b" and then -v; tagged pairs come before plain
            // words wherever they stood.
            block.erase(a, c + k_arg_end.size() - a);
        }

        std::vector<std::string> words;
        split_string_quoted(block, ' ', words, true, false);
        for (auto& w : words) {
            remove_char(w, '"');
            argv.push_back(w);
        }
        // Nothing but the raw block was stored, so the vector is emptied; it stays in commands,
        // and a caller has to expect empty ones.
        if (argv.size() == 1) argv.clear();
    }
    return !commands.empty();
}
