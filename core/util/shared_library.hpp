#pragma once
// Libraries opened on first use instead of at program start. Some of the
// program's libraries pull in dozens of others (FFmpeg ~130, libcurl ~30);
// mapping and relocating them cost every run, including the ones that never
// call them. Their callers use the usual C API; a forwarder per function
// looks the real one up here once.

#include "core/util/result.hpp"

namespace orvane::shared_library {

// dlopen(soname) with local symbols; the handle lives until the process ends.
Result<void*> open(const char* soname);

// The function `name` of an opened library. A missing function means a
// broken installation: stops the program with a message naming it rather
// than jump through a null pointer.
void* required_symbol(void* handle, const char* soname, const char* name);

}  // namespace orvane::shared_library
