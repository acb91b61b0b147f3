#pragma once
// The program's one HTTP(S) client, over libcurl's multi interface, used by
// the directory client and the audio streams alike. Every request gets the
// same User-Agent, verified TLS, http/https only (also after a redirect), a
// redirect limit, decoded gzip/deflate bodies and time limits.
//
// A transfer is read pull-style on the calling thread: it only makes progress
// inside `open` and `read`, which pump curl in steps of at most `poll_step`
// and give up as soon as the caller's stop flag is set. No thread of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/net/curl_api.hpp"
#include "core/util/result.hpp"
#include "core/util/version.hpp"

namespace orvane::net::http {

// The program's version as servers see it.
using orvane::kUserAgent;

struct TransferLimits {
    std::chrono::milliseconds connect_timeout{10000};
    // Nothing at all arriving for this long (headers or body) is an error.
    std::chrono::milliseconds stall_timeout{15000};
    // The whole request, when set (a directory search); streams run forever.
    std::optional<std::chrono::milliseconds> total_timeout;
    long max_redirects = 5;
    // How often the stop flag is checked while waiting on the network.
    std::chrono::milliseconds poll_step{50};
    // A status of 400 or above ends the request as an error; when false the
    // answer is read like any other and the caller looks at status().
    bool error_status_fails = true;
};

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl::api().curl_easy_cleanup(c); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl::api().curl_multi_cleanup(m); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl::api().curl_slist_free_all(l); }
};

// Error texts a caller may compare with.
inline constexpr const char* kStopped = "stopped";

class Transfer {
public:
    // Sends the GET with `headers` ("Name: value") and waits for the final
    // response's headers. A status of 400 or above is an error ("The
    // requested URL returned error: N") unless the limits say otherwise. `stop` (may be null) ends
    // the wait at once with the error "stopped".
    static Result<std::unique_ptr<Transfer>> open(const std::string& url,
                                                  const std::vector<std::string>& headers,
                                                  const std::atomic<bool>* stop,
                                                  const TransferLimits& limits = {});
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    long status() const { return status_; }
    // A response header of the final response by lower-case name.
    const std::string* header(const std::string& lower_name) const;
    // The URL of the final response, after redirects (relative references in
    // a playlist are resolved against it).
    std::string effective_url() const;

    // Waits for body bytes and copies up to out.size() of them; 0 means the
    // body has ended.
    Result<size_t> read(std::span<uint8_t> out);
    // The next body bytes without taking them: waits until `n` are there or
    // the body has ended (then fewer). Valid until the next call.
    Result<std::string_view> peek(size_t n);
    // The rest of the body; an error past `max` bytes ("answer too large").
    Result<std::string> read_rest(size_t max);

    // Replaces the stall time-out for the reads from now on (a playing
    // stream is given up on sooner than one being opened).
    void set_stall_timeout(std::chrono::milliseconds t) { limits_.stall_timeout = t; }
    // True once a wait gave up because nothing arrived for the stall
    // time-out. Timed from the last byte received, which is earlier than
    // the last byte a caller read by whatever sat in the buffers: only the
    // transfer itself can tell a stall from another read error.
    bool stalled() const { return stalled_; }

private:
    Transfer(const std::atomic<bool>* stop, TransferLimits limits);
    Result<void> start(const std::string& url, const std::vector<std::string>& headers);
    // Drives curl until `ready()` holds, the transfer ends, the stop flag is
    // set or nothing arrives for the stall time-out.
    template <class Ready>
    Result<void> pump(Ready ready);
    Error failure() const;

    static size_t on_header(char* data, size_t size, size_t n, void* self);
    static size_t on_body(char* data, size_t size, size_t n, void* self);
    void header_line(std::string_view line);

    const curl::Api* curl_ = nullptr;  // set by start(), before any handle exists
    const std::atomic<bool>* stop_;
    TransferLimits limits_;
    std::unique_ptr<CURLM, CurlMultiDeleter> multi_;
    std::unique_ptr<CURL, CurlEasyDeleter> easy_;
    std::unique_ptr<curl_slist, CurlListDeleter> request_headers_;
    std::unique_ptr<curl_slist, CurlListDeleter> aliases_;
    char errbuf_[CURL_ERROR_SIZE] = {};

    std::map<std::string, std::string> headers_;  // of the response being read
    long status_ = 0;
    bool headers_done_ = false;
    bool finished_ = false;
    bool stalled_ = false;
    CURLcode result_ = CURLE_OK;
    std::vector<uint8_t> inbox_;  // body bytes received, not yet read
    size_t inbox_pos_ = 0;
    std::chrono::steady_clock::time_point last_activity_;
};

// A whole answer, read to its end.
struct Response {
    long status = 0;
    std::string content_type;  // lower-case, parameters kept
    std::string effective_url;
    std::string body;
};

struct FetchOptions {
    std::vector<std::string> headers;
    const std::atomic<bool>* stop = nullptr;
    TransferLimits limits;
    // A larger body is an error ("answer too large").
    size_t max_body = 16u << 20;
};

// One GET read to its end; statuses as Transfer::open treats them.
Result<Response> fetch(const std::string& url, const FetchOptions& options);

}  // namespace orvane::net::http
