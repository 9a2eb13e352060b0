#pragma once
// One function taken at run time from a shared library (dlopen/dlsym), or a
// function pointer supplied in advance. Library and symbol names must be the
// program's own constants, never text from options or evidence.
#include <cstdint>
#include <string>
#include <vector>

class dynlib_entry {
public:
    std::string library;
    std::string symbol;  // empty: opening the library is enough
    int32_t id = 0;      // only 1 to 200 may load
    void* function = nullptr;
    uint8_t loaded = 0;
    void* handle = nullptr;
    // Kept for callers that describe the entry further; nothing here reads them.
    uint32_t size = 4096;
    std::wstring wide_library, wide_symbol;
    std::vector<uint8_t> extra;
    uint64_t value1 = 0, value2 = 0, value3 = 0, value4 = 0;

    dynlib_entry(void* function_pointer, int32_t entry_id);
    dynlib_entry(const std::string& library_name, const std::string& symbol_name, int32_t entry_id);
    ~dynlib_entry();
    dynlib_entry(const dynlib_entry&) = delete;
    dynlib_entry& operator=(const dynlib_entry&) = delete;

    // Once loaded with a symbol, later calls answer true at once.
    bool load();
    // Opens the given library (lazy, global) and looks the symbol up; the
    // loaded flag is not changed and an earlier handle is not closed.
    bool open(const std::string& library_name, const std::string& symbol_name);
    // Closes the library and forgets handle, function and loaded flag, so
    // nothing calls into an unloaded library or closes it twice.
    void unload();
    // Names, function, flag, handle and extra fields cleared; the id stays and
    // an open library is not closed.
    void reset();
};
