#pragma once
// The client of the station directory (a JSON web service over HTTPS).

#include <stop_token>
#include <memory>
#include <string>
#include <vector>

#include "core/catalog/filter.hpp"
#include "core/catalog/mirrors.hpp"
#include "core/catalog/station.hpp"
#include "core/net/http.hpp"
#include "core/util/limits.hpp"
#include "core/util/result.hpp"

namespace orvane::catalog {

// The round-robin name that covers every mirror of the directory.
inline constexpr const char* kDirectoryHost = "all.api.radio-browser.info";
// Base URLs (such as http://127.0.0.1:8080), comma-separated, that replace
// the round-robin name and skip its DNS lookup: pins mirrors, or local test
// servers. Tried in the order given.
inline constexpr const char* kDirectoryUrlEnv = "ORVANE_DIRECTORY_URL";

// How one request runs.
struct RequestOptions {
    // A stop request (from any thread) ends the request at once with the
    // error "request cancelled"; one made before the start stops it before
    // it connects. The lookup of the servers too.
    std::stop_token cancel;
};

// The servers behind the round-robin name: each address it resolves to,
// turned into its server's name by reverse lookup, in a random order, as
// "https://" base URLs. An error when the name does not resolve.
Result<std::vector<std::string>> lookup_servers(RequestOptions request = {});
// The directory's answer to a vote: whether it counted it, in its words.
struct VoteAnswer {
    bool ok = false;
    std::string message;

    bool operator==(const VoteAnswer&) const = default;
};

// Reads a vote answer, {"ok": bool, "message": string}; other keys are
// ignored. An error for anything else.
Result<VoteAnswer> decode_vote_answer(std::string_view json);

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

    // One GET of {base_url}/json/url/{stationuuid}: tells the directory the
    // station was started, for its popularity ranking.
    Result<void> report_click(const std::string& stationuuid, RequestOptions options = {});

    // One GET of {base_url}/json/vote/{stationuuid}: a vote for the
    // station, counted by the directory at most once a day per address.
    Result<VoteAnswer> vote(const std::string& stationuuid, RequestOptions options = {});

    // As above, also saying whether another server might do better (a
    // cancelled request: no).
    Result<std::vector<Station>> search(const SearchQuery& query, RequestOptions options,
                                        Verdict& verdict);
    Result<void> report_click(const std::string& stationuuid, RequestOptions options,
                              Verdict& verdict);
    Result<VoteAnswer> vote(const std::string& stationuuid, RequestOptions options,
                            Verdict& verdict);

private:
    struct Client;
    // One GET; an answer of 400..599 is an error in the directory's wording,
    // a body past `max_body` an error naming the limit.
    Result<net::http::Response> get(const std::string& url, RequestOptions options,
                                    Verdict& verdict,
                                    size_t max_body = limits::kDirectoryReplyBytes);
    RadioBrowser(std::string base_url, std::unique_ptr<Client> client);

    std::string base_url_;
    std::unique_ptr<Client> client_;
};

// The directory as the program uses it: a list of servers, one of them in
// use. A request that fails on a server (connect error, time-out, 5xx, a reply
// that does not decode) moves on to the next, at most three; the server that
// answers stays in use for the rest of the run. One thread at a time.
class Directory {
public:
    // The servers of ORVANE_DIRECTORY_URL when it is set and not empty,
    // otherwise those behind the round-robin name; both read on first use
    // (a failed lookup is tried again by the next request).
    static Directory from_environment();
    // Exactly these base URLs, first one in use.
    explicit Directory(std::vector<std::string> base_urls);

    Result<std::vector<Station>> search(const SearchQuery& query, RequestOptions options = {});
    Result<void> report_click(const std::string& stationuuid, RequestOptions options = {});
    Result<VoteAnswer> vote(const std::string& stationuuid, RequestOptions options = {});

    // The base URL in use; empty before the servers are known (before the
    // first request of a Directory from the environment).
    std::string current() const;

private:
    Directory() = default;
    Result<void> ensure_servers(RequestOptions request);
    template <class T, class Attempt>
    Result<T> with_fallback(RequestOptions request, Attempt attempt);

    bool look_up_ = false;  // servers come from the environment or DNS on first use
    std::vector<std::string> bases_;
    size_t current_ = 0;
};

}  // namespace orvane::catalog
