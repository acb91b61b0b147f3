// The one HTTP client against local servers: the rules every request of the
// program follows (directory and streams alike).

#include <gtest/gtest.h>

#include <thread>

#include "core/catalog/api.hpp"
#include "core/net/http.hpp"
#include "tests/support/audio_stream_server.hpp"

namespace orvane::net::http {
namespace {

using namespace std::chrono_literals;
using testing::AudioStreamServer;
using testing::ServedStream;
using testing::SilentListener;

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
    std::atomic<bool> cancel{false};
    auto started = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel.store(true);
    });
    auto r = client.search({.name = "a"}, {.cancel = &cancel});
    auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "request cancelled");
    EXPECT_LT(took, 2s);  // far from the 30 s request limit
    auto again = client.search({.name = "a"}, {.cancel = &cancel});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "request cancelled");
}

}  // namespace
}  // namespace orvane::net::http
