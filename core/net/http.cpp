#include "core/net/http.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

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

}  // namespace

Transfer::Transfer(const std::atomic<bool>* stop, TransferLimits limits)
    : stop_(stop), limits_(limits), last_activity_(Clock::now()) {}

Transfer::~Transfer() {
    if (multi_ && easy_) curl_->curl_multi_remove_handle(multi_.get(), easy_.get());
}

Result<std::unique_ptr<Transfer>> Transfer::open(const std::string& url,
                                                 const std::vector<std::string>& headers,
                                                 const std::atomic<bool>* stop,
                                                 const TransferLimits& limits) {
    std::unique_ptr<Transfer> t(new Transfer(stop, limits));
    if (auto started = t->start(url, headers); !started) return started.error();
    auto waited = t->pump([&] { return t->headers_done_; });
    if (!waited) return waited.error();
    if (!t->headers_done_) return t->failure();
    if (t->status_ >= 400 && limits.error_status_fails) {
        // curl ends an error reply right after its headers, with its own text.
        if (auto ended = t->pump([] { return false; }); !ended) return ended.error();
        if (t->result_ != CURLE_OK) return t->failure();
        return Error("The requested URL returned error: " + std::to_string(t->status_));
    }
    return t;
}

Result<void> Transfer::start(const std::string& url, const std::vector<std::string>& headers) {
    auto loaded = curl::load();
    if (!loaded) return Error("http client build failed: " + loaded.error().message);
    curl_ = *loaded;
    easy_.reset(curl_->curl_easy_init());
    multi_.reset(curl_->curl_multi_init());
    if (!easy_ || !multi_) return Error("http client build failed");
    for (const auto& h : headers)
        request_headers_.reset(curl_->curl_slist_append(request_headers_.release(), h.c_str()));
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
    // Every encoding curl can decode (gzip, deflate, ...): a compressed
    // answer reaches the caller decoded, never raw.
    curl_->curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_->curl_easy_setopt(e, CURLOPT_HTTPHEADER, request_headers_.get());
    curl_->curl_easy_setopt(e, CURLOPT_HTTP200ALIASES, aliases_.get());
    curl_->curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_->curl_easy_setopt(e, CURLOPT_MAXREDIRS, limits_.max_redirects);
    curl_->curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                            static_cast<long>(limits_.connect_timeout.count()));
    if (limits_.total_timeout)
        curl_->curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                                static_cast<long>(limits_.total_timeout->count()));
    curl_->curl_easy_setopt(e, CURLOPT_FAILONERROR, limits_.error_status_fails ? 1L : 0L);
    curl_->curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_->curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
    curl_->curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_->curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_->curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_->curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    if (curl_->curl_multi_add_handle(multi_.get(), e) != CURLM_OK)
        return Error("http client build failed");
    return {};
}

template <class Ready>
Result<void> Transfer::pump(Ready ready) {
    while (!ready() && !finished_) {
        if (stop_ != nullptr && stop_->load()) return Error(kStopped);
        int running = 0;
        CURLMcode mc = curl_->curl_multi_perform(multi_.get(), &running);
        if (mc != CURLM_OK) return Error(curl_->curl_multi_strerror(mc));
        int queued = 0;
        while (CURLMsg* msg = curl_->curl_multi_info_read(multi_.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                finished_ = true;
                result_ = msg->data.result;
            }
        }
        if (ready() || finished_) break;
        if (Clock::now() - last_activity_ > limits_.stall_timeout) {
            stalled_ = true;
            return Error("no data received for " +
                         std::to_string(limits_.stall_timeout.count() / 1000) + " s");
        }
        curl_->curl_multi_poll(multi_.get(), nullptr, 0,
                               static_cast<int>(limits_.poll_step.count()), nullptr);
    }
    return {};
}

Error Transfer::failure() const {
    if (result_ == CURLE_OK) return Error("empty reply from server");
    if (errbuf_[0] != '\0') {
        std::string text(errbuf_);
        return Error(std::string(text::trim(text)));
    }
    return Error(curl_->curl_easy_strerror(result_));
}

std::string Transfer::effective_url() const {
    char* url = nullptr;
    curl_->curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
    return url != nullptr ? std::string(url) : std::string();
}

const std::string* Transfer::header(const std::string& lower_name) const {
    auto it = headers_.find(lower_name);
    return it == headers_.end() ? nullptr : &it->second;
}

Result<size_t> Transfer::read(std::span<uint8_t> out) {
    if (inbox_pos_ == inbox_.size()) {
        inbox_.clear();
        inbox_pos_ = 0;
        auto waited = pump([&] { return !inbox_.empty(); });
        if (!waited) return waited.error();
        if (inbox_.empty()) {
            if (result_ != CURLE_OK) return failure();
            return size_t{0};
        }
    }
    size_t n = std::min(out.size(), inbox_.size() - inbox_pos_);
    std::memcpy(out.data(), inbox_.data() + inbox_pos_, n);
    inbox_pos_ += n;
    return n;
}

Result<std::string_view> Transfer::peek(size_t n) {
    if (inbox_pos_ > 0) {
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(inbox_pos_));
        inbox_pos_ = 0;
    }
    auto waited = pump([&] { return inbox_.size() >= n; });
    if (!waited) return waited.error();
    if (inbox_.size() < n && result_ != CURLE_OK) return failure();
    return std::string_view(reinterpret_cast<const char*>(inbox_.data()),
                            std::min(n, inbox_.size()));
}

Result<std::string> Transfer::read_rest(size_t max) {
    std::string body;
    std::vector<uint8_t> buf(16384);
    for (;;) {
        auto got = read(buf);
        if (!got) return got.error();
        if (*got == 0) return body;
        if (body.size() + *got > max) return Error("answer too large");
        body.append(reinterpret_cast<const char*>(buf.data()), *got);
    }
}

size_t Transfer::on_header(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->last_activity_ = Clock::now();
    t->header_line(std::string_view(data, size * n));
    return size * n;
}

void Transfer::header_line(std::string_view line) {
    if (line.starts_with("HTTP/") || line.starts_with("ICY ")) {
        // A new response begins (after a redirect or an interim reply).
        headers_.clear();
        return;
    }
    if (trim_ows(line).empty()) {
        long code = 0;
        curl_->curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
        bool interim = code >= 100 && code < 200;
        bool redirect = code >= 300 && code < 400 && headers_.count("location") != 0;
        if (!interim && !redirect) {
            status_ = code;
            headers_done_ = true;
        }
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = text::ascii_lower(trim_ows(line.substr(0, colon)));
    headers_[name] = std::string(trim_ows(line.substr(colon + 1)));
}

size_t Transfer::on_body(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->last_activity_ = Clock::now();
    // A reply without a blank line before its body still counts as started.
    if (!t->headers_done_) {
        t->curl_->curl_easy_getinfo(t->easy_.get(), CURLINFO_RESPONSE_CODE, &t->status_);
        t->headers_done_ = true;
    }
    t->inbox_.insert(t->inbox_.end(), data, data + size * n);
    return size * n;
}

Result<Response> fetch(const std::string& url, const FetchOptions& options) {
    auto opened = Transfer::open(url, options.headers, options.stop, options.limits);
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
