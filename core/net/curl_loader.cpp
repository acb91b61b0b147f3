#include "core/net/curl_loader.hpp"

#include <curl/curl.h>

#include <cstdarg>

#include "core/util/shared_library.hpp"

namespace orvane::net::curl {
namespace {

// The library's ABI has been version 4 since 2006.
constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
    void* handle = nullptr;
    std::string error;  // empty when opened and initialised
};

const Loaded& loaded() {
    // Static initialisation is thread-safe, so the first callers on any
    // threads agree on one outcome, and curl_global_init runs exactly once.
    static const Loaded lib = [] {
        Loaded l;
        auto handle = shared_library::open(kSoname);
        if (!handle) {
            l.error = handle.error().message;
            return l;
        }
        l.handle = *handle;
        using Init = CURLcode (*)(long);
        auto init = reinterpret_cast<Init>(
            shared_library::required_symbol(l.handle, kSoname, "curl_global_init"));
        if (init(CURL_GLOBAL_DEFAULT) != CURLE_OK) l.error = "libcurl initialisation failed";
        return l;
    }();
    return lib;
}

void* lookup(const char* name) { return shared_library::required_symbol(loaded().handle, kSoname, name); }

}  // namespace

Result<void> load() {
    const Loaded& l = loaded();
    if (!l.error.empty()) return Error(l.error);
    return {};
}

}  // namespace orvane::net::curl

using orvane::net::curl::lookup;

// One forwarder per curl function the program calls; the signatures come
// from curl's headers, so a mismatch is a compile error.
#define FORWARD(RET, NAME, PARAMS, ARGS)                                             \
    extern "C" RET NAME PARAMS {                                                     \
        static const auto real = reinterpret_cast<decltype(&::NAME)>(lookup(#NAME)); \
        return real ARGS;                                                            \
    }

FORWARD(CURL*, curl_easy_init, (void), ())
FORWARD(void, curl_easy_cleanup, (CURL * curl), (curl))
FORWARD(CURLcode, curl_easy_perform, (CURL * curl), (curl))
FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code))
FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* data), (list, data))
FORWARD(void, curl_slist_free_all, (struct curl_slist * list), (list))
FORWARD(CURLM*, curl_multi_init, (void), ())
FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy))
FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy))
FORWARD(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
FORWARD(const char*, curl_multi_strerror, (CURLMcode code), (code))
FORWARD(CURLMcode, curl_multi_poll,
        (CURLM * multi, struct curl_waitfd* extra_fds, unsigned int extra_nfds, int timeout_ms, int* numfds),
        (multi, extra_fds, extra_nfds, timeout_ms, numfds))

#undef FORWARD

// The two variadic functions take exactly one argument after the option,
// whose type the option's number range names (curl reads it the same way).
// (Parenthesised names: curl.h defines both as three-argument macros.)
extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    using Real = CURLcode (*)(CURL*, CURLoption, ...);
    static const auto real = reinterpret_cast<Real>(lookup("curl_easy_setopt"));
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = real(curl, option, va_arg(args, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        rc = real(curl, option, va_arg(args, curl_off_t));
    } else {
        // Object, string, function and blob options all pass a pointer.
        rc = real(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

extern "C" CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    using Real = CURLcode (*)(CURL*, CURLINFO, ...);
    static const auto real = reinterpret_cast<Real>(lookup("curl_easy_getinfo"));
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);  // every query writes through a pointer
    va_end(args);
    return real(curl, info, out);
}
