#pragma once
// The whole life of one vok process.
#include <string>

// The program name the usage text shows.
extern const std::string g_program_name;
// The version text of the banner.
extern const char* const vok_version_text;

int vok_main(int argc, char** argv);
void print_usage();
// The exit callback of the run context: no effect.
void signal_callback(const std::string& text);
bool is_running_as_root();
