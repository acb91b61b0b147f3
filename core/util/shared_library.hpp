#pragma once
// Libraries the program opens on first use rather than at start (FFmpeg and
// libcurl: loading them and their dependencies is most of a short run's
// start-up, and a search of the local cache needs neither). Each user keeps
// a table of function pointers typed from the library's own headers; these
// two calls are what the tables are filled with.

#include "core/util/result.hpp"

namespace orvane::dl {

// Opens `soname` for the rest of the process: the handle is never closed,
// since the tables point into the library. The error names the library.
Result<void*> open_library(const char* soname);

// The address of `name` in a library opened above; the error names both.
Result<void*> find_symbol(void* library, const char* soname, const char* name);

}  // namespace orvane::dl
