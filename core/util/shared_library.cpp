/*
 * Turns the null results of dlopen and dlsym into Error values; find_symbol searches the handle
 * that open_library returns.
 */
#include "core/util/shared_library.hpp"

#include <dlfcn.h>

#include <string>

namespace orvane::dl {

Result<void*> open_library(const char* soname) {
    // RTLD_NOW resolves every function here, so a missing dependency fails this call, not a later
    // one.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return Error(std::string("cannot load ") + soname + ": " + (why ? why : "unknown error"));
    }
    return handle;
}

Result<void*> find_symbol(void* library, const char* soname, const char* name) {
    void* address = ::dlsym(library, name);
    if (address == nullptr)
        return Error(std::string("function ") + name + " not found in " + soname);
    return address;
}

}  // namespace orvane::dl
