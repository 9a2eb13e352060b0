#pragma once
// Running a program as a child process, for the tests and for the programs
// of the tests (the reader store's, which links no GoogleTest).
#include <string>
#include <vector>

namespace vok_test {

struct process_result {
    int status = -1;          // exit status as a shell sees it, or -1
    std::string out;          // standard output
    std::string err;          // standard error
};

// Runs a program (a path, or a bare name looked up on PATH) with arguments, feeding stdin_text to its standard input.
// The working directory is cwd when not empty. Environment: inherited plus env.
process_result run_process(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& stdin_text = std::string(),
                           const std::string& cwd = std::string(),
                           const std::vector<std::string>& env = {});
// The same with the child's standard error on the open descriptor err_fd (a
// terminal, say) when it is not -1; `err` then stays empty.
process_result run_process_err_to(int err_fd, const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& stdin_text = std::string(),
                                  const std::string& cwd = std::string(),
                                  const std::vector<std::string>& env = {});

// The file a bare program name runs on PATH (a name holding '/' is itself),
// or "" when there is none.
std::string program_path(const std::string& name);

// True when a program is on PATH.
bool have_program(const std::string& name);

}  // namespace vok_test
