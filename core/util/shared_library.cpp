#include "core/util/shared_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::shared_library {

Result<void*> open(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return handle;
    const char* why = ::dlerror();
    return Error(std::string("cannot load ") + soname + ": " + (why ? why : "unknown error"));
}

void* required_symbol(void* handle, const char* soname, const char* name) {
    void* fn = handle ? ::dlsym(handle, name) : nullptr;
    if (fn == nullptr) {
        std::fprintf(stderr, "Error: function %s not found in %s\n", name, soname);
        std::abort();
    }
    return fn;
}

}  // namespace orvane::shared_library
