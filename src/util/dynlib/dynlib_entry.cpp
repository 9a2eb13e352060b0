/*
 * Ties a function pointer to the shared library it comes from, using dlopen and dlsym. The pointer
 * is either supplied ready-made or looked up by name in load or open, and the destructor unloads
 * whatever handle is still held.
 */
#include "util/dynlib/dynlib_entry.h"

#include <dlfcn.h>

dynlib_entry::dynlib_entry(void* function_pointer, int32_t entry_id) : id(entry_id), function(function_pointer) {}

dynlib_entry::dynlib_entry(const std::string& library_name, const std::string& symbol_name, int32_t entry_id)
    : library(library_name), symbol(symbol_name), id(entry_id) {}

dynlib_entry::~dynlib_entry() { unload(); }

// An id outside 1 to 200 changes nothing and reports the earlier state. With an empty symbol,
// opening the library is enough to succeed; a symbol that is not found fails but keeps the handle
// until unload.
bool dynlib_entry::load() {
    if (id < 1 || id > 200) return loaded != 0;
    if (function) {
        loaded = 1;
        return true;
    }
    handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) {
        loaded = 0;
        return false;
    }
    if (symbol.empty()) {
        loaded = 1;
        return true;
    }
    function = dlsym(handle, symbol.c_str());
    loaded = function ? 1 : 0;
    return loaded != 0;
}

// Uses its arguments rather than the stored names, skips the id check and leaves the loaded flag
// alone.
bool dynlib_entry::open(const std::string& library_name, const std::string& symbol_name) {
    handle = dlopen(library_name.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) return false;
    if (symbol_name.empty()) return true;
    function = dlsym(handle, symbol_name.c_str());
    return function != nullptr;
}

void dynlib_entry::unload() {
    if (handle) dlclose(handle);
    handle = nullptr;
    // A supplied pointer outlives no library, but one found by dlsym does not
    // survive the close.
    if (!library.empty()) function = nullptr;
    loaded = 0;
}

void dynlib_entry::reset() {
    library.clear();
    symbol.clear();
    wide_library.clear();
    wide_symbol.clear();
    extra.clear();
    function = nullptr;
    loaded = 0;
    handle = nullptr;
    value1 = value2 = value3 = value4 = 0;
    size = 4096;
}
