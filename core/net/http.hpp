#pragma once
// The program's one HTTP(S) client, over libcurl's multi interface, used by
// the directory client and the audio streams alike. Every request gets the
// same User-Agent, verified TLS, http/https only (also after a redirect), a
// redirect limit, time limits and byte caps (core/util/limits.hpp).
//
// Compression is asked for only where a caller says so (the directory's JSON).
// A gzip or deflate body that comes anyway is decoded, any other encoding is
// refused, and every cap counts decoded bytes: the write callback ends the
// transfer the moment one would be passed, so nothing past it is stored.
//
// A transfer is read pull-style on the calling thread: it only makes progress
// inside `open` and `read`, which wait on curl's sockets until bytes come, a
// time limit falls due or the caller's stop token is raised (the stop request
// wakes the wait at once). No thread of its own.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/net/curl_api.hpp"
#include "core/util/limits.hpp"
#include "core/util/result.hpp"
#include "core/util/version.hpp"

namespace orvane::net::http {

// The program's version as servers see it.
using orvane::kUserAgent;

struct TransferLimits {
    std::chrono::milliseconds connect_timeout{10000};
    // Nothing at all arriving for this long (headers or body) is an error.
    std::chrono::milliseconds stall_timeout{15000};
    // The headers, the bytes a peek waits for and a body read whole
    // (read_rest, fetch) are complete by this long after the request
    // started; a stream read piece by piece runs as long as it keeps coming.
    std::chrono::milliseconds whole_answer_time{orvane::limits::kWholeAnswerTime};
    long max_redirects = 5;
    // A status of 400 or above ends the request as an error; when false the
    // answer is read like any other and the caller looks at status().
    bool error_status_fails = true;
    // Ask for a gzip- or deflate-compressed answer (the directory's JSON
    // shrinks tenfold); everything else asks for none.
    bool ask_compressed = false;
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

struct Response;
struct FetchOptions;

class Transfer {
public:
    // Sends the GET with `headers` ("Name: value") and waits for the final
    // response's headers. A status of 400 or above is an error ("The
    // requested URL returned error: N") unless the limits say otherwise. A stop request on `stop` ends
    // the wait (this one or any later) at once with the error "stopped". A "Range: bytes=A-B" header
    // needs a 206 answer with that Content-Range, and then at most B-A+1
    // bytes; anything else is an error.
    static Result<std::unique_ptr<Transfer>> open(const std::string& url,
                                                  const std::vector<std::string>& headers,
                                                  std::stop_token stop,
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
    // the body has ended (then fewer), within the whole-answer time. Valid
    // until the next call.
    Result<std::string_view> peek(size_t n);
    // The rest of the body; an error once it would pass `max` bytes (naming
    // the limit) or the whole-answer time.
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
    friend Result<Response> fetch(const std::string& url, const FetchOptions& options);
    Transfer(std::stop_token stop, TransferLimits limits);
    // As `open`; with `whole_max` the body is gathered whole from its first
    // byte, at most that many bytes.
    static Result<std::unique_ptr<Transfer>> begin(const std::string& url,
                                                   const std::vector<std::string>& headers,
                                                   std::stop_token stop,
                                                   const TransferLimits& limits,
                                                   std::optional<size_t> whole_max);
    // From now on the body gathers whole, at most `max` more bytes.
    void gather_whole(size_t max);
    // The body brings at most `total` bytes in all (when fewer than the cap
    // so far); past them the transfer ends with `reason`.
    void cap_body(size_t total, std::string reason);
    Result<void> start(const std::string& url, const std::vector<std::string>& headers);
    // Whether a wait ends by the whole-answer time: headers, a peek and a
    // body read whole do; a stream read piece by piece does not.
    enum class Wait { Timed, Stream };
    // Drives curl until `ready()` holds, the transfer ends, the stop flag is
    // set or nothing arrives for the stall time-out.
    template <class Ready>
    Result<void> pump(Ready ready, Wait wait);
    Error failure() const;
    // Ends the transfer from inside a curl callback with `why` as its error.
    size_t refuse(std::string why);
    // The answer to a Range request is that range, or an error.
    Result<void> check_range() const;

    static size_t on_header(char* data, size_t size, size_t n, void* self);
    static size_t on_body(char* data, size_t size, size_t n, void* self);
    // False when the line refuses the answer.
    bool header_line(std::string_view line);
    bool take_body(std::string_view bytes);

    // Wakes curl's wait from the thread that asks for the stop.
    struct WakeCurl {
        const curl::Api* curl;
        CURLM* multi;
        void operator()() const { curl->curl_multi_wakeup(multi); }
    };

    const curl::Api* curl_ = nullptr;  // set by start(), before any handle exists
    std::stop_token stop_;
    TransferLimits limits_;
    std::unique_ptr<CURLM, CurlMultiDeleter> multi_;
    // After multi_: gone before the handle it wakes.
    std::optional<std::stop_callback<WakeCurl>> wake_on_stop_;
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
    std::optional<std::string> refusal_;  // why a callback ended the transfer
    // Body bytes received; those before inbox_pos_ are read.
    std::string inbox_;
    size_t inbox_pos_ = 0;
    // A body read whole gathers in pieces of about a MiB, joined once at its
    // end: one growing string would hold its old and new copy at once, up
    // to three times the cap while a hostile answer runs into it.
    std::vector<std::string> whole_pieces_;
    bool whole_ = false;      // read_rest is gathering the body
    bool unpacking_ = false;  // curl decodes a Content-Encoding
    size_t received_ = 0;     // body bytes curl handed over, decoded
    size_t taken_ = 0;        // body bytes the reader took
    // The body may bring at most this many bytes in all; the text names why.
    size_t body_cap_ = SIZE_MAX;
    std::string body_cap_reason_;
    std::optional<std::pair<uint64_t, uint64_t>> range_;  // asked, first and last byte
    std::chrono::steady_clock::time_point started_;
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
    std::stop_token stop;
    TransferLimits limits;
    // A larger body is an error naming the limit.
    size_t max_body = 16 * orvane::limits::kMiB;
};

// One GET read to its end, within the whole-answer time; statuses as
// Transfer::open treats them.
Result<Response> fetch(const std::string& url, const FetchOptions& options);

}  // namespace orvane::net::http
