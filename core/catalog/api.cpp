#include "core/catalog/api.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>

#include "core/net/http.hpp"

namespace orvane::catalog {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRequestTimeout = 30s;
// The whole directory is about 30 MB of JSON; one search answer is far less.
constexpr size_t kMaxReply = 64u << 20;

struct AddrInfoFree {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

std::string status_class(long status) {
    return status < 500 ? "client error" : "server error";
}

}  // namespace

Result<std::string> resolve_mirror() {
    if (const char* pinned = std::getenv(kDirectoryUrlEnv); pinned && *pinned) {
        std::string url = pinned;
        while (!url.empty() && url.back() == '/') url.pop_back();
        return url;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(kDirectoryHost, "443", &hints, &found);
    std::unique_ptr<addrinfo, AddrInfoFree> hold(found);
    if (rc != 0) return Error(std::string("dns lookup failed: ") + gai_strerror(rc));
    if (found == nullptr) return Error("no radio-browser mirror found");
    return std::string("https://") + kDirectoryHost;
}

// The directory's requests through the program's one HTTP client; a whole
// search may take at most this long.
struct RadioBrowser::Client {
    net::http::TransferLimits limits;
};

RadioBrowser::RadioBrowser(std::string base_url, std::unique_ptr<Client> client)
    : base_url_(std::move(base_url)), client_(std::move(client)) {}
RadioBrowser::RadioBrowser(RadioBrowser&&) noexcept = default;
RadioBrowser& RadioBrowser::operator=(RadioBrowser&&) noexcept = default;
RadioBrowser::~RadioBrowser() = default;

RadioBrowser RadioBrowser::with_base_url(std::string base_url) {
    auto client = std::make_unique<Client>();
    client->limits.total_timeout = kRequestTimeout;
    client->limits.stall_timeout = kRequestTimeout;
    client->limits.max_redirects = 10;
    // 4xx/5xx answers get the directory's own wording below.
    client->limits.error_status_fails = false;
    return RadioBrowser(std::move(base_url), std::move(client));
}

Result<std::vector<Station>> RadioBrowser::search(const SearchQuery& query, RequestOptions request) {
    std::string url = base_url_ + "/json/stations/search";
    std::string params = form_urlencode(query.to_params());
    if (!params.empty()) url += "?" + params;

    net::http::FetchOptions options;
    options.limits = client_->limits;
    options.max_body = kMaxReply;
    options.stop = request.cancel;
    auto reply = net::http::fetch(url, options);
    if (!reply && request.cancel != nullptr && request.cancel->load()) return Error("request cancelled");
    if (!reply) return Error::wrap("error sending request for url (" + url + ")", reply.error());
    long status = reply->status;
    if (status >= 400 && status <= 599) {
        return Error("HTTP status " + status_class(status) + " (" + std::to_string(status) +
                     ") for url (" + url + ")");
    }
    auto stations = decode_stations(reply->body);
    if (!stations) return Error::wrap("error decoding response body", stations.error());
    return stations;
}

}  // namespace orvane::catalog
