// The one HTTP client against local servers: the rules every request of the
// program follows (directory and streams alike).

#include <gtest/gtest.h>

#include <thread>

#include "core/catalog/api.hpp"
#include "core/net/http.hpp"
#include "core/net/resolve.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/bombs.hpp"

namespace orvane::net::http {
namespace {

using namespace std::chrono_literals;
using testing::AudioStreamServer;
using testing::IcyStatusServer;
using testing::ServedStream;
using testing::SilentListener;
using testing::SilentResolver;

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Reads a transfer piece by piece, as a stream is read, to its end or error.
Result<size_t> read_all(Transfer& t) {
    std::vector<uint8_t> buf(16384);
    size_t total = 0;
    for (;;) {
        auto got = t.read(buf);
        if (!got) return got.error();
        if (*got == 0) return total;
        total += *got;
    }
}

TEST(HttpClient, RedirectsStayOnWebUrlsAndBodiesArriveDecoded) {
    AudioStreamServer server;
    server.add("/plain", ServedStream{.body = "hello", .content_type = "text/plain"});
    // "hello" as gzip (RFC 1952), made once with gzip -n.
    const std::string gz(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36"
        "\x05\x00\x00\x00",
        25);
    server.add("/gz",
               ServedStream{.body = gz, .content_type = "text/plain", .content_encoding = "gzip"});
    server.redirect("/to-plain", server.url("/plain"));
    server.redirect("/to-file", "file:///etc/passwd");

    auto plain = fetch(server.url("/to-plain"), {});
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->body, "hello");
    EXPECT_EQ(plain->effective_url, server.url("/plain"));
    EXPECT_EQ(plain->content_type, "text/plain");

    auto gzip = fetch(server.url("/gz"), {});
    ASSERT_TRUE(gzip) << gzip.error().message;
    EXPECT_EQ(gzip->body, "hello");

    EXPECT_FALSE(fetch(server.url("/to-file"), {}));
    EXPECT_FALSE(fetch("file:///etc/passwd", {}));
    auto missing = fetch(server.url("/none"), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "The requested URL returned error: 404");
}

TEST(HttpClient, TheDirectoryRequestStopsWhenCancelled) {
    SilentListener silent;  // connects, never answers
    auto client = catalog::RadioBrowser::with_base_url(silent.url(""));
    std::stop_source cancel;
    auto started = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel.request_stop();
    });
    auto r = client.search({.name = "a"}, {.cancel = cancel.get_token()});
    auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "request cancelled");
    EXPECT_LT(took, 2s);  // far from the 30 s request limit
    auto again = client.search({.name = "a"}, {.cancel = cancel.get_token()});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "request cancelled");
}

// Every cap counts bytes as they come out of the decoder, and ends the
// transfer with an error naming it before anything past it is stored.
TEST(HttpClient, EveryByteCapEndsTheTransferNamingTheLimit) {
    constexpr size_t kMiB = 1u << 20;
    AudioStreamServer server;
    server.add("/gzip-bomb",
               ServedStream{.body = testing::gzip_zeros(64 * kMiB), .content_encoding = "gzip"});
    server.add("/zstd-bomb",
               ServedStream{.body = testing::zstd_zeros(64 * kMiB), .content_encoding = "zstd"});
    server.add("/deflate", ServedStream{.body = std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8),
                                        .content_encoding = "deflate"});
    server.add("/two-mib", ServedStream{.body = std::string(2 * kMiB, 'x')});
    // Real answers compressed unasked: audio-like noise, and playlist text.
    std::string noise(3 * kMiB, '\0'), lines;
    uint32_t x = 1;
    for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    for (int i = 0; lines.size() < 3 * kMiB; ++i)
        lines += "http://127.0.0.1/station/" + std::to_string(i * 7919 % 100000) + ".mp3\n";
    server.add("/noise", ServedStream{.body = testing::gzip(noise), .content_encoding = "gzip"});
    server.add("/lines", ServedStream{.body = testing::gzip(lines), .content_encoding = "gzip"});
    server.add("/one-mib", ServedStream{.body = std::string(kMiB, 'x')});

    enum class Read {
        Whole,      // fetch
        Piecewise,  // read as it comes, like a stream
        Held,       // looked at (peek) but not taken, by a reader that falls behind
    };
    struct Case {
        std::string name;
        std::string path;
        Read read;
        bool ask_compressed;
        std::string error;  // empty: the read succeeds
        size_t max_body = kMiB;
    };
    const std::string unasked_bomb =
        "compressed answer unpacks to over 64 times its size, the limit for compression not "
        "asked for";
    const std::string zstd = "answer compressed as \"zstd\", which was not asked for";
    const std::vector<Case> cases = {
        {"gzip bomb read whole", "/gzip-bomb", Read::Whole, true,
         "answer larger than the 1 MiB limit"},
        {"plain body read whole", "/two-mib", Read::Whole, false,
         "answer larger than the 1 MiB limit"},
        {"exactly the limit", "/one-mib", Read::Whole, false, ""},
        {"empty deflate body", "/deflate", Read::Whole, false, ""},
        {"compressed noise read as a stream", "/noise", Read::Piecewise, false, ""},
        {"compressed playlist text read whole", "/lines", Read::Whole, false, "", 4 * kMiB},
        {"unasked gzip bomb read as a stream", "/gzip-bomb", Read::Piecewise, false, unasked_bomb},
        {"unasked gzip bomb read whole", "/gzip-bomb", Read::Whole, false, unasked_bomb, 16 * kMiB},
        {"gzip bomb that outruns its reader", "/gzip-bomb", Read::Held, true,
         "answer arrives faster than it is read: over the 8 MiB limit for unread bytes"},
        {"zstd bomb read whole", "/zstd-bomb", Read::Whole, true, zstd},
        {"zstd bomb read as a stream", "/zstd-bomb", Read::Piecewise, false, zstd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferLimits limits;
        limits.ask_compressed = c.ask_compressed;
        Result<size_t> got = Error("not run");
        if (c.read == Read::Whole) {
            auto r = fetch(server.url(c.path), {.limits = limits, .max_body = c.max_body});
            if (r)
                got = r->body.size();
            else
                got = r.error();
        } else {
            auto t = Transfer::open(server.url(c.path), {}, {}, limits);
            if (!t) {
                got = t.error();
            } else if (c.read == Read::Piecewise) {
                got = read_all(**t);
            } else {
                auto held = (*t)->peek(9 * kMiB);
                got = held ? Result<size_t>(held->size()) : Result<size_t>(held.error());
            }
        }
        if (c.error.empty()) {
            EXPECT_TRUE(got) << got.error().message;
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        }
    }
    // A playlist's rest, read after its first bytes were looked at.
    auto t = Transfer::open(server.url("/two-mib"), {}, {});
    ASSERT_TRUE(t) << t.error().message;
    ASSERT_TRUE((*t)->peek(1024));
    auto rest = (*t)->read_rest(256 * 1024);
    ASSERT_FALSE(rest);
    EXPECT_EQ(rest.error().message, "answer larger than the 256 KiB limit");
}

// Only the directory asks for compression; a stream that compresses anyway
// still arrives decoded.
TEST(HttpClient, CompressionIsAskedForOnlyByTheDirectory) {
    AudioStreamServer server;
    const std::string gz(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36"
        "\x05\x00\x00\x00",
        25);
    server.add("/gz", ServedStream{.body = gz, .content_encoding = "gzip"});
    server.add("/json/stations/search",
               ServedStream{.body = "[]", .content_type = "application/json"});

    auto t = Transfer::open(server.url("/gz"), {"Icy-MetaData: 1"}, {});
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(server.last_request_header("Accept-Encoding"), "");
    std::vector<uint8_t> buf(64);
    auto got = (*t)->read(buf);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*got)), "hello");

    auto found = catalog::RadioBrowser::with_base_url(server.url("")).search({.name = "a"});
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(server.last_request_header("Accept-Encoding"), "gzip, deflate");
}

// A whole answer that keeps coming a byte at a time ends by its deadline, as
// does a look at its first bytes; a stream read piece by piece is not cut.
TEST(HttpClient, AWholeAnswerEndsByItsDeadlineAStreamDoesNot) {
    AudioStreamServer server;
    server.add("/drip", ServedStream{.body = std::string(1000, 'x'), .drip = 100ms});
    TransferLimits limits;
    limits.whole_answer_time = 1s;

    auto started = std::chrono::steady_clock::now();
    auto whole = fetch(server.url("/drip"), {.limits = limits});
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message,
              "answer not complete after 1 s (the limit for a whole answer)");
    EXPECT_LT(took, 5s);  // far from the 100 s the body would take

    // Looking at a playlist's first bytes waits no longer.
    auto sniffed = Transfer::open(server.url("/drip"), {}, {}, limits);
    ASSERT_TRUE(sniffed) << sniffed.error().message;
    auto head = (*sniffed)->peek(1024);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, "answer not complete after 1 s (the limit for a whole answer)");

    auto stream = Transfer::open(server.url("/drip"), {}, {}, limits);
    ASSERT_TRUE(stream) << stream.error().message;
    std::vector<uint8_t> buf(16);
    size_t total = 0;
    started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < 1500ms) {
        auto got = (*stream)->read(buf);
        ASSERT_TRUE(got) << got.error().message;
        total += *got;
    }
    EXPECT_GT(total, 10u);
}

// A byte range is answered with that range or the answer is an error.
TEST(HttpClient, ARangeIsAnsweredWithThatRangeOrNotAtAll) {
    const std::string ten = "0123456789";
    struct Case {
        std::string name;
        std::string status;
        std::string headers;
        std::string body;
        std::string error;  // empty: the ten bytes arrive
    };
    const std::vector<Case> cases = {
        {"the range asked for", "HTTP/1.1 206 Partial Content",
         "Content-Range: bytes 10-19/100\r\nContent-Length: 10\r\n", ten, ""},
        {"the whole file instead", "HTTP/1.1 200 OK", "Content-Length: 100\r\n",
         std::string(100, 'x'),
         "byte range bytes 10-19 asked, answered with status 200 instead of 206"},
        {"another range", "HTTP/1.1 206 Partial Content",
         "Content-Range: bytes 0-9/100\r\nContent-Length: 10\r\n", ten,
         "byte range bytes 10-19 asked, answered with Content-Range \"bytes 0-9/100\""},
        {"no Content-Range", "HTTP/1.1 206 Partial Content", "Content-Length: 10\r\n", ten,
         "byte range bytes 10-19 asked, answered with Content-Range \"\""},
        {"more bytes than the range", "HTTP/1.1 206 Partial Content",
         "Content-Range: bytes 10-19/100\r\n", ten + ten,
         "answer longer than the 10 bytes range asked for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IcyStatusServer server(c.headers, c.body, c.status);
        auto got = fetch(server.url("/segment"), {.headers = {"Range: bytes=10-19"}});
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->body, ten);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        }
    }
}

// A lookup whose DNS server never answers ends as soon as it is stopped.
TEST(NameLookup, StopsAtOnceThoughTheServerNeverAnswers) {
    SilentResolver silent;
    ASSERT_EQ(::setenv(kTestDnsServerEnv, silent.address().c_str(), 1), 0);
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    auto names = names_behind("all.api.radio-browser.info", {.stop = stop.get_token()});
    auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().message, "stopped");
    EXPECT_GT(silent.questions(), 0u);
    EXPECT_LT(took, 300ms + 500ms);  // and not the 10 s a lookup may take

    // The directory's lookup of its servers says it was cancelled.
    auto servers = catalog::lookup_servers({.cancel = stop.get_token()});
    ASSERT_FALSE(servers);
    EXPECT_EQ(servers.error().message, "request cancelled");

    // Unstopped, the lookup gives up by its own time limit.
    auto late = names_behind("all.api.radio-browser.info", {.time_limit = 300ms});
    ASSERT_FALSE(late);
    EXPECT_TRUE(contains(late.error().message, "dns lookup")) << late.error().message;
    ::unsetenv(kTestDnsServerEnv);
}

}  // namespace
}  // namespace orvane::net::http
