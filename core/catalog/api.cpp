#include "core/catalog/api.hpp"

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>

#include "core/net/curl_loader.hpp"
#include "core/paths/paths.hpp"

namespace orvane::catalog {

namespace {

constexpr const char* kUserAgent = "orvane/0.1";
constexpr long kRequestTimeoutSeconds = 30;

struct AddrInfoFree {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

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

struct RadioBrowser::Client {
    struct Cleanup {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
    };
    std::unique_ptr<CURL, Cleanup> handle;
};

RadioBrowser::RadioBrowser(std::string base_url, std::unique_ptr<Client> client)
    : base_url_(std::move(base_url)), client_(std::move(client)) {}
RadioBrowser::RadioBrowser(RadioBrowser&&) noexcept = default;
RadioBrowser& RadioBrowser::operator=(RadioBrowser&&) noexcept = default;
RadioBrowser::~RadioBrowser() = default;

RadioBrowser RadioBrowser::with_base_url(std::string base_url) {
    if (auto loaded = net::curl::load(); !loaded) paths::fatal(loaded.error().message.c_str());
    auto client = std::make_unique<Client>();
    client->handle.reset(curl_easy_init());
    CURL* c = client->handle.get();
    if (c == nullptr) paths::fatal("client build");
    bool ok = curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_TIMEOUT, kRequestTimeoutSeconds) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body) == CURLE_OK;
    if (!ok) paths::fatal("client build");
    return RadioBrowser(std::move(base_url), std::move(client));
}

Result<std::vector<Station>> RadioBrowser::search(const SearchQuery& query) {
    std::string url = base_url_ + "/json/stations/search";
    std::string params = form_urlencode(query.to_params());
    if (!params.empty()) url += "?" + params;

    CURL* c = client_->handle.get();
    std::string body;
    char detail[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    if (rc != CURLE_OK) {
        Error cause(detail[0] != '\0' ? detail : curl_easy_strerror(rc));
        return Error::wrap("error sending request for url (" + url + ")", cause);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status <= 599) {
        return Error("HTTP status " + status_class(status) + " (" + std::to_string(status) +
                     ") for url (" + url + ")");
    }
    auto stations = decode_stations(body);
    if (!stations) return Error::wrap("error decoding response body", stations.error());
    return stations;
}

}  // namespace orvane::catalog
