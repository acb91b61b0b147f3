/*
 * Requests to the station directory pass through two layers. RadioBrowser builds the URL for one
 * server, fetches it, decodes the reply and sets a Verdict, which tells whether another server is
 * worth trying. Directory keeps the server list, fills it on first use when it came from the
 * environment, and repeats a request over the list until a verdict other than TryNext comes back.
 * The index of the server in use outlives a request, so a later one starts where the last one
 * succeeded, or just past the last one that failed.
 */
#include "core/catalog/api.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "core/net/http.hpp"
#include "core/net/resolve.hpp"

namespace orvane::catalog {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRequestTimeout = 30s;

// Called only for 400..599, so everything below 500 is a 4xx.
std::string status_class(long status) { return status < 500 ? "client error" : "server error"; }

// Station ids are UUIDs: hex digits and dashes. Anything else would change
// the path it is put into.
bool is_station_id(std::string_view id) {
    // Length and alphabet are all that is checked, not the UUID layout: "abc-1" passes, while
    // "a/b", "a?b" and an empty id do not.
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

}  // namespace

Result<std::vector<std::string>> lookup_servers(RequestOptions request) {
    // The servers' certificates carry their own names, so each address is
    // used by its name; an address without one is skipped.
    auto names = net::names_behind(kDirectoryHost, {.stop = request.cancel});
    // Cancellation is tested first, so a stopped lookup reports the same error as a stopped
    // request instead of the resolver's own. Names that arrived before the stop was noticed are
    // still used.
    if (!names && request.cancel.stop_requested())
        return Error("request cancelled");
    if (!names) return names.error();
    std::vector<std::string> bases = server_bases(*names);
    // The lookup worked but gave no usable server name: the round-robin name itself becomes the
    // only base.
    if (bases.empty()) bases.push_back(std::string("https://") + kDirectoryHost);
    // Directory starts with the first entry, so the shuffle decides which mirror a run begins on.
    std::shuffle(bases.begin(), bases.end(), std::mt19937(std::random_device{}()));
    return bases;
}

// The directory's requests through the program's one HTTP client; a whole
// search may take at most this long.
struct RadioBrowser::Client {
    net::http::TransferLimits limits;
};

RadioBrowser::RadioBrowser(std::string base_url, std::unique_ptr<Client> client)
    : base_url_(std::move(base_url)), client_(std::move(client)) {}
// Defined here, where Client is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
RadioBrowser::RadioBrowser(RadioBrowser&&) noexcept = default;
RadioBrowser& RadioBrowser::operator=(RadioBrowser&&) noexcept = default;
RadioBrowser::~RadioBrowser() = default;

RadioBrowser RadioBrowser::with_base_url(std::string base_url) {
    auto client = std::make_unique<Client>();
    client->limits.whole_answer_time = kRequestTimeout;
    client->limits.ask_compressed = true;
    client->limits.stall_timeout = kRequestTimeout;
    client->limits.max_redirects = 10;
    // 4xx/5xx answers get the directory's own wording below.
    client->limits.error_status_fails = false;
    return RadioBrowser(std::move(base_url), std::move(client));
}

Result<std::vector<Station>> RadioBrowser::search(const SearchQuery& query,
                                                  RequestOptions request) {
    // A caller holding a single client has no other server to turn to, so the verdict is dropped.
    Verdict ignored = Verdict::Done;
    return search(query, request, ignored);
}

Result<void> RadioBrowser::report_click(const std::string& stationuuid, RequestOptions request) {
    Verdict ignored = Verdict::Done;
    return report_click(stationuuid, request, ignored);
}

// Sets the verdict on every path. A status outside 400..599 counts as an answer, and its body is
// left to the caller to decode.
Result<net::http::Response> RadioBrowser::get(const std::string& url, RequestOptions request,
                                              Verdict& verdict, size_t max_body) {
    net::http::FetchOptions options;
    options.limits = client_->limits;
    options.max_body = max_body;
    options.stop = request.cancel;
    auto reply = net::http::fetch(url, options);
    // Must come before the general failure branch: judged as a transport error, a cancelled
    // request could be sent on to the next server.
    if (!reply && request.cancel.stop_requested()) {
        verdict = Verdict::GiveUp;  // nobody waits for an answer any more
        return Error("request cancelled");
    }
    if (!reply) {
        verdict = judge_attempt(false, 0, false);
        return Error::wrap("error sending request for url (" + url + ")", reply.error());
    }
    long status = reply->status;
    if (status >= 400 && status <= 599) {
        verdict = judge_attempt(true, status, false);
        return Error("HTTP status " + status_class(status) + " (" + std::to_string(status) +
                     ") for url (" + url + ")");
    }
    // Provisional: the body counts as good until a caller that decodes it finds otherwise and
    // overwrites the verdict.
    verdict = judge_attempt(true, status, true);
    return reply;
}

Result<void> RadioBrowser::report_click(const std::string& stationuuid, RequestOptions request,
                                        Verdict& verdict) {
    if (!is_station_id(stationuuid)) {
        // The id would be just as wrong on another server, so the fallback ends here without a
        // request being sent.
        verdict = Verdict::GiveUp;
        return Error("not a station id: " + stationuuid.substr(0, 64));
    }
    ORVANE_TRY(get(base_url_ + "/json/url/" + stationuuid, request, verdict));
    return {};
}

Result<VoteAnswer> decode_vote_answer(std::string_view json) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
    auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return Error("the vote answer is not a JSON object");
    auto ok = doc.find("ok");
    auto message = doc.find("message");
    if (ok == doc.end() || !ok->is_boolean() || message == doc.end() || !message->is_string())
        return Error("the vote answer lacks \"ok\" or \"message\"");
    return VoteAnswer{ok->get<bool>(), message->get<std::string>()};
}

Result<VoteAnswer> RadioBrowser::vote(const std::string& stationuuid, RequestOptions request) {
    Verdict ignored = Verdict::Done;
    return vote(stationuuid, request, ignored);
}

Result<VoteAnswer> RadioBrowser::vote(const std::string& stationuuid, RequestOptions request,
                                      Verdict& verdict) {
    if (!is_station_id(stationuuid)) {
        verdict = Verdict::GiveUp;
        return Error("not a station id: " + stationuuid.substr(0, 64));
    }
    ORVANE_TRY_ASSIGN(auto reply, get(base_url_ + "/json/vote/" + stationuuid, request, verdict,
                                      limits::kVoteAnswerBytes));
    auto answer = decode_vote_answer(reply.body);
    // A vote the directory refused ("ok": false) decodes well and keeps the verdict from get; only
    // an unreadable answer is judged again.
    if (!answer) verdict = judge_attempt(true, reply.status, false);
    return answer;
}

Result<std::vector<Station>> RadioBrowser::search(const SearchQuery& query, RequestOptions request,
                                                  Verdict& verdict) {
    std::string url = base_url_ + "/json/stations/search";
    std::string params = form_urlencode(query.to_params());
    if (!params.empty()) url += "?" + params;

    auto reply = get(url, request, verdict);
    if (!reply) return reply.error();
    auto stations = decode_stations(reply->body);
    if (!stations) {
        verdict = judge_attempt(true, reply->status, false);
        return Error::wrap("error decoding response body", stations.error());
    }
    return stations;
}

Directory Directory::from_environment() {
    Directory d;
    d.look_up_ = true;
    return d;
}

Directory::Directory(std::vector<std::string> base_urls) : bases_(std::move(base_urls)) {}

// The bounds check covers the empty list, where current_ is 0.
std::string Directory::current() const {
    return current_ < bases_.size() ? bases_[current_] : std::string();
}

Result<void> Directory::ensure_servers(RequestOptions request) {
    if (!look_up_) {
        if (bases_.empty()) return Error("no directory server given");
        return {};
    }
    if (const char* pinned = std::getenv(kDirectoryUrlEnv); pinned && *pinned)
        bases_ = split_base_urls(pinned);
    // Also reached when the variable is set but yields no base URL.
    if (bases_.empty()) {
        ORVANE_TRY_ASSIGN(bases_, lookup_servers(request));
    }
    current_ = 0;
    // Cleared last: a failed lookup returns above and leaves the flag set, so the next request
    // looks again.
    look_up_ = false;
    return {};
}

// Runs `attempt` on one server after another. Done keeps that server for later requests, GiveUp
// returns without selecting it, and both hand back the result as it is, even an error. T cannot be
// deduced from the arguments, so callers name it.
template <class T, class Attempt>
Result<T> Directory::with_fallback(RequestOptions request, Attempt attempt) {
    ORVANE_TRY(ensure_servers(request));
    std::vector<size_t> order = attempt_order(bases_.size(), current_);
    // Returned as it stands only if there is nothing to try; otherwise the latest failure replaces
    // it.
    Error last("no directory server given");
    for (size_t index : order) {
        auto client = RadioBrowser::with_base_url(bases_[index]);
        Verdict verdict = Verdict::Done;
        Result<T> r = attempt(client, verdict);
        if (verdict != Verdict::TryNext) {
            if (verdict == Verdict::Done) current_ = index;
            return r;
        }
        // With three servers, a failure on index 2 sets current_ to (2 + 1) % 3 = 0. This holds
        // even when every attempt fails, so the next request does not begin with the server that
        // failed last.
        last = r.error();
        // The next request starts after the server that failed last.
        current_ = (index + 1) % bases_.size();
    }
    return last;
}

Result<std::vector<Station>> Directory::search(const SearchQuery& query, RequestOptions request) {
    return with_fallback<std::vector<Station>>(request,
                                               [&](RadioBrowser& client, Verdict& verdict) {
                                                   return client.search(query, request, verdict);
                                               });
}

Result<void> Directory::report_click(const std::string& stationuuid, RequestOptions request) {
    return with_fallback<void>(request, [&](RadioBrowser& client, Verdict& verdict) {
        return client.report_click(stationuuid, request, verdict);
    });
}

Result<VoteAnswer> Directory::vote(const std::string& stationuuid, RequestOptions request) {
    return with_fallback<VoteAnswer>(request, [&](RadioBrowser& client, Verdict& verdict) {
        return client.vote(stationuuid, request, verdict);
    });
}

}  // namespace orvane::catalog
