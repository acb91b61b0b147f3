#pragma once
// The client of the station directory (a JSON web service over HTTPS).

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/catalog/filter.hpp"
#include "core/catalog/station.hpp"
#include "core/util/result.hpp"

namespace orvane::catalog {

// The round-robin name that covers every mirror of the directory.
inline constexpr const char* kDirectoryHost = "all.api.radio-browser.info";
// A base URL (such as http://127.0.0.1:8080) that replaces the round-robin
// name and skips its DNS check: pins one mirror, or a local test server.
inline constexpr const char* kDirectoryUrlEnv = "ORVANE_DIRECTORY_URL";

// The base URL to search: "https://" + the round-robin name once the name
// resolves, or the value of ORVANE_DIRECTORY_URL (trailing slashes removed)
// when that is set and not empty.
Result<std::string> resolve_mirror();

// How one request runs.
struct RequestOptions {
    // When set and raised (by any thread), the request stops within about
    // 100 ms with the error "request cancelled"; one raised before the start
    // stops it before it connects.
    const std::atomic<bool>* cancel = nullptr;
};

class RadioBrowser {
public:
    // A client of the program's one HTTP client (see core/net/http.hpp),
    // with 30 s per whole request.
    static RadioBrowser with_base_url(std::string base_url);

    RadioBrowser(RadioBrowser&&) noexcept;
    RadioBrowser& operator=(RadioBrowser&&) noexcept;
    ~RadioBrowser();

    const std::string& base_url() const { return base_url_; }

    // One GET of {base_url}/json/stations/search?{query}; the whole reply
    // decoded, or an error (transport, HTTP status 400..599, decoding,
    // cancelled).
    Result<std::vector<Station>> search(const SearchQuery& query, RequestOptions options = {});

private:
    struct Client;
    RadioBrowser(std::string base_url, std::unique_ptr<Client> client);

    std::string base_url_;
    std::unique_ptr<Client> client_;
};

}  // namespace orvane::catalog
