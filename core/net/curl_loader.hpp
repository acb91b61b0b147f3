#pragma once
// libcurl is opened on first use: it and the ~30 libraries it depends on
// (TLS, Kerberos, LDAP, SSH, ...) cost most of the program's start-up, and an
// offline search never makes a request. Callers use the usual curl API;
// curl_loader.cpp defines each function the program calls as a forwarder to
// the real one.

#include "core/util/result.hpp"

namespace orvane::net::curl {

// Opens libcurl and runs its global initialisation (once; later calls return
// the first outcome). Every curl call must come after a successful load.
Result<void> load();

}  // namespace orvane::net::curl
