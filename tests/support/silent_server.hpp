#pragma once
// A TCP port on 127.0.0.1 that takes connections (the kernel completes them)
// and never answers: a directory whose reply never comes, holding a request
// open until the client gives up.

#include <string>

namespace orvane::testing {

class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace orvane::testing
