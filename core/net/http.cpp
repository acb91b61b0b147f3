/*
 * Runs one HTTP request per Transfer on curl's multi interface, as a stream that is read piece by
 * piece or as a whole body. begin() sets up the handles and drives the transfer until the final
 * headers are in; read(), peek() and read_rest() then drive it further. All of them go through
 * pump(), inside which curl calls on_header() and on_body() on the same thread, so the buffers
 * need no lock. Those callbacks fill headers_ and either inbox_ (streaming) or whole_pieces_
 * (whole body). A callback that finds the answer unacceptable records a refusal, which ends the
 * transfer and takes precedence over curl's own error.
 */
#include "core/net/http.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/text/text.hpp"

namespace orvane::net::http {
namespace {

using Clock = std::chrono::steady_clock;

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Uses the largest unit that divides n exactly, so no limit is shown rounded: 2097152 gives "2
// MiB", 1536 gives "1536 bytes".
std::string size_text(size_t n) {
    if (n >= limits::kMiB && n % limits::kMiB == 0)
        return std::to_string(n / limits::kMiB) + " MiB";
    if (n >= limits::kKiB && n % limits::kKiB == 0)
        return std::to_string(n / limits::kKiB) + " KiB";
    return std::to_string(n) + " bytes";
}

std::string seconds_text(std::chrono::milliseconds t) {
    std::string s = std::to_string(t.count() / 1000);
    if (auto ms = t.count() % 1000; ms != 0) {
        // Adding 1000 and cutting the first digit keeps leading zeros: 1050 ms leaves 50, then
        // "1050", "050" and "05", which gives "1.05 s". As ms is not 0 here, a non-zero digit
        // stops the loop below.
        std::string frac = std::to_string(1000 + ms).substr(1);
        while (frac.back() == '0') frac.pop_back();
        s += "." + frac;
    }
    return s + " s";
}

// "A-B" of a byte range; B is absent in "A-" (to the end).
struct Span {
    uint64_t first = 0;
    std::optional<uint64_t> last;
};

// Succeeds only when the whole text is a number that fits: "12x", "-1", an empty text and a value
// past 64 bits all give nothing.
std::optional<uint64_t> parse_u64(std::string_view s) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// "0-499" gives 0 and 499, and "500-" gives 500 with no end. The suffix form "-500", a list such
// as "0-1,5-9" and a range that runs backwards give nothing.
std::optional<Span> parse_span(std::string_view s) {
    auto dash = s.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto first = parse_u64(s.substr(0, dash));
    if (!first) return std::nullopt;
    std::string_view rest = s.substr(dash + 1);
    if (rest.empty()) return Span{*first, std::nullopt};
    auto last = parse_u64(rest);
    if (!last || *last < *first) return std::nullopt;
    return Span{*first, *last};
}

// The range of a "Range: bytes=A-B" request header.
std::optional<Span> asked_range(const std::vector<std::string>& headers) {
    // The first Range header decides. One that parse_span() cannot read leaves range_ unset, so
    // check_range() has nothing to compare the answer with.
    for (const auto& h : headers) {
        auto colon = h.find(':');
        if (colon == std::string::npos ||
            text::ascii_lower(trim_ows(h.substr(0, colon))) != "range")
            continue;
        std::string_view value = trim_ows(std::string_view(h).substr(colon + 1));
        if (!value.starts_with("bytes=")) return std::nullopt;
        return parse_span(value.substr(6));
    }
    return std::nullopt;
}

// Content codings the client decodes; an answer in any other is refused.
bool decodable(std::string_view coding) {
    return coding.empty() || coding == "identity" || coding == "gzip" || coding == "x-gzip" ||
           coding == "deflate";
}

}  // namespace

Transfer::Transfer(std::stop_token stop, TransferLimits limits)
    : stop_(std::move(stop)), limits_(limits), started_(Clock::now()), last_activity_(started_) {}

// The easy handle has to leave the multi handle before either is cleaned up. Both are null when
// start() failed before making them, and curl_ is not touched then.
Transfer::~Transfer() {
    if (multi_ && easy_) curl_->curl_multi_remove_handle(multi_.get(), easy_.get());
}

Result<std::unique_ptr<Transfer>> Transfer::open(const std::string& url,
                                                 const std::vector<std::string>& headers,
                                                 std::stop_token stop,
                                                 const TransferLimits& limits) {
    return begin(url, headers, std::move(stop), limits, std::nullopt);
}

Result<std::unique_ptr<Transfer>> Transfer::begin(const std::string& url,
                                                  const std::vector<std::string>& headers,
                                                  std::stop_token stop,
                                                  const TransferLimits& limits,
                                                  std::optional<size_t> whole_max) {
    std::unique_ptr<Transfer> t(new Transfer(std::move(stop), limits));
    if (auto started = t->start(url, headers); !started) return started.error();
    // This has to come before the first pump(), because curl can deliver body bytes in the same
    // call as the last header. They would otherwise land in inbox_ and count against the limit for
    // unread bytes.
    if (whole_max) t->gather_whole(*whole_max);
    auto waited = t->pump([&] { return t->headers_done_; }, Wait::Timed);
    if (!waited) return waited.error();
    // Without headers the transfer ended early, for instance at the redirect limit. A refusal can
    // also come with the headers complete, when the content coding is not one the client decodes.
    if (!t->headers_done_ || t->refusal_) return t->failure();
    if (t->status_ >= 400 && limits.error_status_fails) {
        // curl ends an error reply right after its headers, with its own text.
        if (auto ended = t->pump([] { return false; }, Wait::Timed); !ended) return ended.error();
        if (t->result_ != CURLE_OK) return t->failure();
        return Error("The requested URL returned error: " + std::to_string(t->status_));
    }
    if (auto ranged = t->check_range(); !ranged) return ranged.error();
    // The range's answer brings that many bytes and no more.
    if (t->range_ && t->range_->second != UINT64_MAX) {
        // Both ends are inclusive: bytes=0-499 is 500 bytes. parse_span() guarantees that the end
        // is not before the start, so the subtraction cannot wrap.
        uint64_t length = t->range_->second - t->range_->first + 1;
        if (length < uint64_t{SIZE_MAX})
            t->cap_body(static_cast<size_t>(length), "answer longer than the " +
                                                         size_text(static_cast<size_t>(length)) +
                                                         " range asked for");
    }
    return t;
}

// Makes sure that the bytes to come are the ones asked for. A server that ignores Range answers
// 200 and starts at byte 0, which a caller resuming at an offset would take for the middle of the
// file.
Result<void> Transfer::check_range() const {
    if (!range_) return {};
    std::string asked = "bytes " + std::to_string(range_->first) + "-" +
                        (range_->second == UINT64_MAX ? "" : std::to_string(range_->second));
    if (status_ != 206)
        return Error("byte range " + asked + " asked, answered with status " +
                     std::to_string(status_) + " instead of 206");
    const std::string* given = header("content-range");
    std::optional<Span> span;
    if (given != nullptr && given->starts_with("bytes ")) {
        std::string_view v = std::string_view(*given).substr(6);
        span = parse_span(v.substr(0, v.find('/')));
    }
    // For a request without an end, such as "bytes=500-", only the start has to match; the server
    // chooses where it stops.
    bool open_end = range_->second == UINT64_MAX;
    if (!span || span->first != range_->first ||
        (!open_end && span->last != std::optional<uint64_t>(range_->second)))
        return Error("byte range " + asked + " asked, answered with Content-Range \"" +
                     text::sanitize(text::utf8_prefix(given ? *given : "", 64)) + "\"");
    return {};
}

Result<void> Transfer::start(const std::string& url, const std::vector<std::string>& headers) {
    auto loaded = curl::load();
    if (!loaded) return Error("http client build failed: " + loaded.error().message);
    curl_ = *loaded;
    easy_.reset(curl_->curl_easy_init());
    multi_.reset(curl_->curl_multi_init());
    if (!easy_ || !multi_) return Error("http client build failed");
    // curl_slist_append returns the head of the extended list, so ownership is released to the
    // call and taken back from its result.
    for (const auto& h : headers)
        request_headers_.reset(curl_->curl_slist_append(request_headers_.release(), h.c_str()));
    if (auto span = asked_range(headers))
        range_.emplace(span->first, span->last.value_or(UINT64_MAX));
    // curl decodes gzip and deflate (a station's server may compress without
    // being asked); only the directory's requests say so in Accept-Encoding.
    if (!limits_.ask_compressed)
        request_headers_.reset(
            curl_->curl_slist_append(request_headers_.release(), "Accept-Encoding:"));
    // SHOUTcast servers answer with this status line instead of HTTP/1.x.
    aliases_.reset(curl_->curl_slist_append(nullptr, "ICY 200 OK"));
    CURL* e = easy_.get();
    curl_->curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Station URLs come from outside: only web streams, never local files or
    // other schemes, also after a redirect.
    curl_->curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_->curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_->curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_->curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_->curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // A compressed answer reaches the caller decoded, never raw; codings
    // other than these two are refused with the headers (header_line).
    curl_->curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // curl does not copy these two lists, and it also keeps the addresses of errbuf_ and of this
    // object set below. They are therefore members, and the Transfer must stay at one address
    // while the handle lives.
    curl_->curl_easy_setopt(e, CURLOPT_HTTPHEADER, request_headers_.get());
    curl_->curl_easy_setopt(e, CURLOPT_HTTP200ALIASES, aliases_.get());
    curl_->curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_->curl_easy_setopt(e, CURLOPT_MAXREDIRS, limits_.max_redirects);
    curl_->curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                            static_cast<long>(limits_.connect_timeout.count()));
    curl_->curl_easy_setopt(e, CURLOPT_FAILONERROR, limits_.error_status_fails ? 1L : 0L);
    // Without this curl may use signals to time out name lookups, and signals affect the whole
    // process, which does not suit a program with several threads.
    curl_->curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_->curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
    curl_->curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_->curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_->curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_->curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    if (curl_->curl_multi_add_handle(multi_.get(), e) != CURLM_OK)
        return Error("http client build failed");
    // Registered last, since the wake-up goes through the multi handle. It only interrupts the
    // poll; pump() then sees the stop request at the top of its loop.
    wake_on_stop_.emplace(stop_, WakeCurl{curl_, multi_.get()});
    return {};
}

template <class Ready>
Result<void> Transfer::pump(Ready ready, Wait wait) {
    // Success means that ready() holds or that the transfer has finished, possibly with a curl
    // error in result_. Callers have to tell these apart themselves, which is why they look at
    // their buffer and at result_ afterwards. A predicate that is constantly false runs the
    // transfer to its end.
    while (!ready() && !finished_) {
        if (stop_.stop_requested()) return Error(kStopped);
        int running = 0;
        CURLMcode mc = curl_->curl_multi_perform(multi_.get(), &running);
        if (mc != CURLM_OK) return Error(curl_->curl_multi_strerror(mc));
        int queued = 0;
        while (CURLMsg* msg = curl_->curl_multi_info_read(multi_.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                finished_ = true;
                // The message belongs to curl and does not outlast the next calls, so the result
                // is copied out. The multi handle holds a single transfer, so a DONE message can
                // only be about this one.
                result_ = msg->data.result;
            }
        }
        // Checked before the time limits, so that what has just arrived is delivered even if a
        // limit passed meanwhile.
        if (ready() || finished_) break;
        // Headers, or bytes awaited whole, that keep coming a byte at a time.
        const bool timed = wait == Wait::Timed || !headers_done_;
        const auto now = Clock::now();
        if (timed && now - started_ > limits_.whole_answer_time)
            return Error("answer not complete after " + seconds_text(limits_.whole_answer_time) +
                         " (the limit for a whole answer)");
        // curl_multi_perform has already run in this turn, so bytes that waited in the socket
        // while the caller was busy have moved last_activity_ forward before the stall is judged.
        if (now - last_activity_ > limits_.stall_timeout) {
            stalled_ = true;
            return Error("no data received for " +
                         std::to_string(limits_.stall_timeout.count() / 1000) + " s");
        }
        // Until bytes come, curl has a time-out of its own, a stop request
        // wakes it, or the first of the limits above falls due.
        auto due = last_activity_ + limits_.stall_timeout;
        if (timed) due = std::min(due, started_ + limits_.whole_answer_time);
        // Rounded up and one more, because the checks above need the limit to be exceeded: 0.3 ms
        // left waits 2 ms. A shorter wait could wake just before the limit and go round again for
        // nothing.
        auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count() + 1;
        curl_->curl_multi_poll(multi_.get(), nullptr, 0,
                               static_cast<int>(std::clamp<long long>(wait_ms, 1, INT32_MAX)),
                               nullptr);
    }
    return {};
}

Error Transfer::failure() const {
    // A refusal makes curl fail with a generic write error, so the recorded reason goes first.
    // Next comes the error buffer, which is more specific than the fixed text for the code.
    if (refusal_) return Error(*refusal_);
    if (result_ == CURLE_OK) return Error("empty reply from server");
    if (errbuf_[0] != '\0') {
        std::string text(errbuf_);
        return Error(std::string(text::trim(text)));
    }
    return Error(curl_->curl_easy_strerror(result_));
}

std::string Transfer::effective_url() const {
    char* url = nullptr;
    // The string belongs to the easy handle, so a copy is returned. After redirects it is the last
    // address, not the one first asked for.
    curl_->curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
    return url != nullptr ? std::string(url) : std::string();
}

const std::string* Transfer::header(const std::string& lower_name) const {
    auto it = headers_.find(lower_name);
    return it == headers_.end() ? nullptr : &it->second;
}

size_t Transfer::refuse(std::string why) {
    // The first reason stays, since later ones would only follow from it.
    if (!refusal_) refusal_ = std::move(why);
    // The reader meets the error at its next read, not after the bytes of
    // an answer already found hostile (a decoder might make its own, vaguer
    // error of them first).
    inbox_.clear();
    inbox_pos_ = 0;
    whole_pieces_.clear();
    return 0;  // less than handed over: curl ends the transfer
}

// Buffered bytes are handed out before any error is reported: if the connection breaks after 100
// bytes, those are returned first and the failure comes with the next call. For a non-empty `out`,
// 0 means that the body ended cleanly.
Result<size_t> Transfer::read(std::span<uint8_t> out) {
    if (inbox_pos_ == inbox_.size()) {
        inbox_.clear();
        inbox_pos_ = 0;
        auto waited = pump([&] { return !inbox_.empty(); }, whole_ ? Wait::Timed : Wait::Stream);
        if (!waited) return waited.error();
        if (inbox_.empty()) {
            if (result_ != CURLE_OK) return failure();
            return size_t{0};
        }
    }
    size_t n = std::min(out.size(), inbox_.size() - inbox_pos_);
    std::memcpy(out.data(), inbox_.data() + inbox_pos_, n);
    inbox_pos_ += n;
    taken_ += n;
    return n;
}

// Shows the next n bytes without consuming them, so a later read() returns them again. The result
// is shorter than n when the body ends cleanly before that. The view points into inbox_ and is
// void once another call changes the buffer. n has to stay well below limits::kUnreadBytes, as
// take_body() refuses whatever would exceed it.
Result<std::string_view> Transfer::peek(size_t n) {
    if (inbox_pos_ > 0) {
        inbox_.erase(0, inbox_pos_);
        inbox_pos_ = 0;
    }
    auto waited = pump([&] { return inbox_.size() >= n; }, Wait::Timed);
    if (!waited) return waited.error();
    if (inbox_.size() < n && result_ != CURLE_OK) return failure();
    return std::string_view(inbox_).substr(0, n);
}

// A cap can only be lowered, so the order of the calls does not matter and the tightest one
// supplies the message: with a whole-body limit of 1 MiB and a range of 500 bytes, 500 holds.
void Transfer::cap_body(size_t total, std::string reason) {
    if (total < body_cap_) {
        body_cap_ = total;
        body_cap_reason_ = std::move(reason);
    }
}

void Transfer::gather_whole(size_t max) {
    // The cap counts from the start of the body, so bytes already read are added: after 100 bytes
    // taken, a max of 1000 gives a cap of 1100.
    cap_body(taken_ + max, "answer larger than the " + size_text(max) + " limit");
    whole_ = true;
}

Result<std::string> Transfer::read_rest(size_t max) {
    // When begin() has already set a limit, that one stands and `max` is not used.
    if (!whole_) gather_whole(max);
    // The cap may have been lowered after bytes had arrived, and if none follow, take_body() gets
    // no chance to notice.
    if (received_ > body_cap_) return Error(body_cap_reason_);
    auto ended = pump([] { return false; }, Wait::Timed);
    if (!ended) return ended.error();
    if (result_ != CURLE_OK) return failure();
    size_t total = inbox_.size() - inbox_pos_;
    for (const auto& piece : whole_pieces_) total += piece.size();
    std::string body;
    body.reserve(total);
    // inbox_ holds what came before gathering began, so it goes ahead of the pieces. The space for
    // the total is reserved above, so the body does not grow by copying itself.
    body.append(inbox_, inbox_pos_);
    inbox_.clear();
    inbox_pos_ = 0;
    for (auto& piece : whole_pieces_) {
        body += piece;
        std::string().swap(piece);  // given back as it is copied
    }
    whole_pieces_.clear();
    taken_ = received_;
    return body;
}

// curl calls this once per complete header line, with the object given as CURLOPT_HEADERDATA.
// Returning anything but the size handed over aborts the transfer.
size_t Transfer::on_header(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->last_activity_ = Clock::now();
    if (!t->header_line(std::string_view(data, size * n))) return 0;
    return size * n;
}

bool Transfer::header_line(std::string_view line) {
    if (line.starts_with("HTTP/") || line.starts_with("ICY ")) {
        // A new response begins (after a redirect or an interim reply).
        headers_.clear();
        return true;
    }
    if (trim_ows(line).empty()) {
        long code = 0;
        curl_->curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
        bool interim = code >= 100 && code < 200;
        // Only the last response counts: a 302 with Location is passed over, and the 200 after it
        // sets status_. A 3xx without Location, such as 304, leads nowhere else and is final.
        bool redirect = code >= 300 && code < 400 && headers_.count("location") != 0;
        if (!interim && !redirect) {
            status_ = code;
            headers_done_ = true;
            // curl would decode more codings (zstd, br) than were asked for:
            // refused before a byte of the body is decoded.
            if (const std::string* coding = header("content-encoding"); coding != nullptr) {
                std::string lower = text::ascii_lower(*coding);
                if (!decodable(lower)) {
                    refuse("answer compressed as \"" +
                           text::sanitize(text::utf8_prefix(*coding, 32)) +
                           "\", which was not asked for");
                    return false;
                }
                // Remembered for take_body(), which limits how far an answer compressed without
                // being asked may expand.
                unpacking_ = !lower.empty() && lower != "identity";
            }
        }
        return true;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string name = text::ascii_lower(trim_ows(line.substr(0, colon)));
    // A repeated header keeps its last value. Names are stored in lower case, which header()
    // relies on.
    headers_[name] = std::string(trim_ows(line.substr(colon + 1)));
    return true;
}

size_t Transfer::on_body(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->last_activity_ = Clock::now();
    // A reply without a blank line before its body still counts as started.
    if (!t->headers_done_) {
        t->curl_->curl_easy_getinfo(t->easy_.get(), CURLINFO_RESPONSE_CODE, &t->status_);
        t->headers_done_ = true;
    }
    return t->take_body(std::string_view(data, size * n)) ? size * n : 0;
}

// Checks the caps before storing anything, and false makes on_body() abort the transfer. In the
// first check, received_ is compared with the cap before being subtracted from it, so the unsigned
// difference cannot wrap.
bool Transfer::take_body(std::string_view bytes) {
    // curl hands over at most 16 KB a call, already decoded: the caps hold
    // to within one call and nothing past them is stored.
    if (received_ > body_cap_ || bytes.size() > body_cap_ - received_) {
        refuse(body_cap_reason_);
        return false;
    }
    if (unpacking_ && !limits_.ask_compressed &&
        received_ + bytes.size() > limits::kUnaskedRatioFloor) {
        curl_off_t came = 0;  // as sent, before decoding
        curl_->curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_DOWNLOAD_T, &came);
        // Compares the decoded size with the bytes that came over the network, so a small answer
        // cannot unpack without bound. Bodies up to kUnaskedRatioFloor are exempt, as short
        // repetitive ones can compress very well.
        if (received_ + bytes.size() > static_cast<size_t>(came) * limits::kUnaskedRatio) {
            refuse("compressed answer unpacks to over " + std::to_string(limits::kUnaskedRatio) +
                   " times its size, the limit for compression not asked for");
            return false;
        }
    }
    if (!whole_ && inbox_.size() - inbox_pos_ + bytes.size() > limits::kUnreadBytes) {
        refuse("answer arrives faster than it is read: over the " +
               size_text(limits::kUnreadBytes) + " limit for unread bytes");
        return false;
    }
    received_ += bytes.size();
    if (whole_) {
        constexpr size_t kPiece = limits::kMiB;
        // A full piece is left alone and a new one begun, so append() stays within the reserved
        // space and stored bytes are not moved. With 1040000 bytes in the piece, 16384 more would
        // pass 1048576 and start the next.
        if (whole_pieces_.empty() || whole_pieces_.back().size() + bytes.size() > kPiece) {
            whole_pieces_.emplace_back();
            whole_pieces_.back().reserve(std::max(kPiece, bytes.size()));
        }
        whole_pieces_.back().append(bytes);
        return true;
    }
    inbox_.append(bytes);
    return true;
}

// Gives max_body to begin() so that the limit holds from the first byte. When error_status_fails
// is off, a reply such as 404 is returned like any other, and the caller has to look at status.
Result<Response> fetch(const std::string& url, const FetchOptions& options) {
    auto opened =
        Transfer::begin(url, options.headers, options.stop, options.limits, options.max_body);
    if (!opened) return opened.error();
    Transfer& t = **opened;
    Response r;
    r.status = t.status();
    if (const std::string* type = t.header("content-type"))
        r.content_type = text::ascii_lower(*type);
    r.effective_url = t.effective_url();
    auto body = t.read_rest(options.max_body);
    if (!body) return body.error();
    r.body = std::move(*body);
    return r;
}

}  // namespace orvane::net::http
