#pragma once
// libcurl is opened on first use rather than linked: with its ~30
// dependencies (TLS, HTTP/2, IDN, Kerberos, LDAP, SSH, ...) it cost about
// 15 ms of every start, a third of what a search of the local cache may take,
// and such a search never makes a request. The functions the client calls
// are looked up once into a table whose pointer types come from curl's own
// header, so nothing is declared by hand, and a missing library or function,
// or a library older than the header, is an error rather than a crash.

#include <curl/curl.h>

#include "core/util/result.hpp"

namespace orvane::net::curl {

// Every libcurl function the program calls.
#define ORVANE_CURL_FUNCTIONS(X) \
    X(curl_version_info)         \
    X(curl_global_init)          \
    X(curl_easy_init)            \
    X(curl_easy_cleanup)         \
    X(curl_easy_setopt)          \
    X(curl_easy_getinfo)         \
    X(curl_easy_strerror)        \
    X(curl_multi_init)           \
    X(curl_multi_cleanup)        \
    X(curl_multi_add_handle)     \
    X(curl_multi_remove_handle)  \
    X(curl_multi_perform)        \
    X(curl_multi_info_read)      \
    X(curl_multi_poll)           \
    X(curl_multi_wakeup)         \
    X(curl_multi_strerror)       \
    X(curl_slist_append)         \
    X(curl_slist_free_all)

struct Api {
#define ORVANE_CURL_POINTER(name) decltype(&::name) name = nullptr;
    ORVANE_CURL_FUNCTIONS(ORVANE_CURL_POINTER)
#undef ORVANE_CURL_POINTER
};

// Opens libcurl, fills the table and runs curl's global set-up, once for the
// whole program; later calls return the first outcome.
Result<const Api*> load();

// The table; only after a successful load() (every handle the client holds
// was made through it).
const Api& api();

}  // namespace orvane::net::curl
