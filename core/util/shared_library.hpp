#pragma once
// Libraries the program opens on first use rather than at start (FFmpeg and
// libcurl: loading them and their dependencies is most of a short run's
// start-up, and a search of the local cache needs neither). Each user keeps
// a table of function pointers typed from the library's own headers; these
// two calls are what the tables are filled with.

#include <string>

#include "core/util/result.hpp"

namespace orvane::dl {

// Opens `soname` for the rest of the process: the handle is never closed,
// since the tables point into the library. The error names the library.
Result<void*> open_library(const char* soname);

// The address of `name` in a library opened above; the error names both.
Result<void*> find_symbol(void* library, const char* soname, const char* name);

// A table of functions, filled once for the whole program.
template <class Api>
class Loaded {
public:
    // Runs `fill(api)` the first time only; every later call, from any
    // thread, sees that first outcome (static initialisation is thread-safe).
    template <class Fill>
    static const Loaded& once(Fill fill) {
        static const Loaded loaded = [&] {
            Loaded l;
            if (Result<void> r = fill(l.api_); !r) l.error_ = r.error().message;
            return l;
        }();
        return loaded;
    }

    // The table, or why it could not be filled.
    Result<const Api*> table() const {
        if (!error_.empty()) return Error(error_);
        return &api_;
    }
    // The table; only after table() has succeeded.
    const Api& api() const { return api_; }

private:
    Api api_;
    std::string error_;  // empty when every library and function was found
};

}  // namespace orvane::dl
