// The network stream source: HTTP over a local server, ICY metadata, errors,
// redirects and a stalled server that must not hold up a stop.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/audio/slot/decode_slot.hpp"
#include "app/audio/source/icy_source.hpp"
#include "tests/audio/media.hpp"
#include "tests/support/audio_stream_server.hpp"

namespace orvane::audio::stream {
namespace {

using namespace std::chrono_literals;
using testing::AudioStreamServer;
using testing::ServedStream;

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// Reads the source to its end in pieces of `piece` bytes.
std::string read_all(IcyMediaSource& src, size_t piece = 1000) {
    std::string out;
    std::vector<uint8_t> buf(piece);
    for (;;) {
        auto got = src.read(buf);
        EXPECT_TRUE(got) << (got ? "" : got.error().message);
        if (!got || *got == 0) return out;
        out.append(reinterpret_cast<char*>(buf.data()), *got);
    }
}

std::optional<std::string> title_of(const IcyMediaSource& src) {
    std::lock_guard lock(src.title()->mu);
    return src.title()->title;
}

TEST(ParseMetaint, AcceptsOnlyAPlainUnsignedDecimal) {
    struct Case {
        std::string value;
        std::optional<uint64_t> want;
    };
    std::vector<Case> cases = {
        {"8192", 8192},
        {"+8192", 8192},
        {"16000", 16000},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},  // overflows 64 bits
        {"0", std::nullopt},                     // no usable interval
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-8192", std::nullopt},
        {"++8192", std::nullopt},
        {"8192abc", std::nullopt},
        {"81 92", std::nullopt},
        {"8192\t", std::nullopt},
        {"0x2000", std::nullopt},
        {"\xd9\xa1", std::nullopt},  // a non-ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(parse_metaint(c.value), c.want) << "'" << c.value << "'";
}

TEST(IcyMediaSource, BodyWithoutMetadataPassesUnchanged) {
    AudioStreamServer server;
    std::string body = pattern(100000);
    server.add("/plain", ServedStream{.body = body});
    auto opened = open(server.url("/plain"));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_FALSE(opened->has_metadata());
    IcyMediaSource src(std::move(*opened));
    EXPECT_EQ(read_all(src), body);
    EXPECT_EQ(title_of(src), std::nullopt);
    // The end stays the end.
    std::vector<uint8_t> buf(10);
    EXPECT_EQ(*src.read(buf), 0u);
}

TEST(IcyMediaSource, MetadataIsTakenOutAndTheLastTitleKept) {
    AudioStreamServer server;
    std::string body = pattern(100000);
    // Interval 16 with 16-byte blocks: many chunks hold metadata only
    // pieces, and blocks straddle the transport's reads.
    for (size_t metaint : {16u, 1000u, 8192u}) {
        SCOPED_TRACE(metaint);
        std::string path = "/icy" + std::to_string(metaint);
        server.add(path, ServedStream{.body = body,
                                      .metaint = metaint,
                                      .titles = {"First", "Sec'ond", "Thi\xffrd"},
                                      .blocks_per_title = 3});
        auto opened = open(server.url(path));
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_TRUE(opened->has_metadata());
        IcyMediaSource src(std::move(*opened));
        EXPECT_EQ(read_all(src, 777), body);
        size_t blocks = body.size() / metaint;
        const char* titles[] = {"First", "Sec'ond", "Thi\xef\xbf\xbdrd"};
        EXPECT_EQ(title_of(src), titles[((blocks - 1) / 3) % 3]);
    }
}

TEST(IcyMediaSource, TitleCellFollowsEachChange) {
    // Titles A, B, A, B, each for eight blocks of 4000 bytes; each refill
    // takes at most 16 KB, so every change is seen on its own.
    AudioStreamServer server;
    std::string body = pattern(4000 * 32);
    server.add(
        "/t",
        ServedStream{.body = body, .metaint = 4000, .titles = {"A", "B"}, .blocks_per_title = 8});
    auto opened = open(server.url("/t"));
    ASSERT_TRUE(opened);
    IcyMediaSource src(std::move(*opened));
    std::vector<std::optional<std::string>> seen = {title_of(src)};
    std::vector<uint8_t> buf(1000);
    for (;;) {
        auto got = src.read(buf);
        ASSERT_TRUE(got);
        auto now = title_of(src);
        if (seen.back() != now) seen.push_back(now);
        if (*got == 0) break;
    }
    std::vector<std::optional<std::string>> want = {std::nullopt, "A", "B", "A", "B"};
    EXPECT_EQ(seen, want);
}

TEST(IcyMediaSource, CannotSeek) {
    AudioStreamServer server;
    server.add("/s", ServedStream{.body = pattern(100)});
    auto opened = open(server.url("/s"));
    ASSERT_TRUE(opened);
    IcyMediaSource src(std::move(*opened));
    EXPECT_FALSE(src.is_seekable());
    EXPECT_EQ(src.byte_len(), std::nullopt);
    for (int whence : {SEEK_SET, SEEK_CUR, SEEK_END}) {
        auto r = src.seek(0, whence);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "icy stream is not seekable");
    }
}

TEST(StreamOpen, FollowsRedirectsUpToFiveAndAnswersIcyStatusLines) {
    AudioStreamServer server;
    std::string body = pattern(5000);
    server.add("/target", ServedStream{.body = body});
    // A chain of n redirects ending at /target.
    for (int n = 1; n <= 6; ++n) {
        std::string next = "/target";
        for (int i = 0; i < n; ++i) {
            std::string hop = "/chain" + std::to_string(n) + "-" + std::to_string(i);
            server.redirect(hop, next);
            next = hop;
        }
        auto opened = open(server.url(next));
        if (n <= 5) {
            ASSERT_TRUE(opened) << n << ": " << opened.error().message;
            IcyMediaSource src(std::move(*opened));
            EXPECT_EQ(read_all(src), body);
        } else {
            ASSERT_FALSE(opened);
            EXPECT_NE(opened.error().message.find("redirects"), std::string::npos)
                << opened.error().message;
        }
    }

    // A SHOUTcast-style reply: "ICY 200 OK" and ICY metadata.
    std::string icy =
        testing::icy_interleave(ServedStream{.body = body, .metaint = 1000, .titles = {"Shout"}});
    testing::IcyStatusServer shout("icy-metaint: 1000\r\nicy-name: x\r\n", icy);
    auto opened = open(shout.url("/"));
    ASSERT_TRUE(opened) << opened.error().message;
    IcyMediaSource src(std::move(*opened));
    EXPECT_EQ(read_all(src), body);
    EXPECT_EQ(title_of(src), "Shout");
}

TEST(StreamOpen, FailuresCarryTheTransportText) {
    AudioStreamServer server;
    struct Case {
        std::string url;
        std::string message_part;
    };
    std::vector<Case> cases = {
        {server.url("/none"), "404"},
        {"http://127.0.0.1:1/", "Failed to connect"},
        {"file:///etc/hostname", "not supported"},
        {"gopher://127.0.0.1/", "not supported"},
        {"not a url at all", "URL"},
    };
    for (const auto& c : cases) {
        auto opened = open(c.url);
        ASSERT_FALSE(opened) << c.url;
        EXPECT_NE(opened.error().message.find(c.message_part), std::string::npos)
            << c.url << ": " << opened.error().message;
        EXPECT_EQ(opened.error().message.find('\n'), std::string::npos);
    }
}

// A decoder waiting on a silent server (connected, no reply; or a body that
// stops mid-way) stops within a fraction of the network time-outs.
TEST(StreamStall, StopDoesNotWaitForTheNetwork) {
    testing::SilentListener silent;
    AudioStreamServer server;
    server.add("/stall", ServedStream{.body = pattern(200000), .stall_after = 3000});
    for (const std::string& url : {silent.url("/"), server.url("/stall")}) {
        SCOPED_TRACE(url);
        test::LoneDecoder decoder(url, 1000);
        std::this_thread::sleep_for(300ms);  // connected and waiting by now
        EXPECT_FALSE(decoder.finished());
        auto t0 = std::chrono::steady_clock::now();
        decoder.thread().stop();
        auto took = std::chrono::steady_clock::now() - t0;
        // The stall limit is 15 s and the connect limit 10 s; a stop must not
        // come anywhere near them (about 50 ms expected).
        EXPECT_LT(took, 2s);
        // A stopped decoder reports nothing of its failure.
        EXPECT_EQ(decoder.statuses().try_recv(), std::nullopt);
    }
}

// A body that stops delivering fails its read after the stall limit, and
// the source says it was a stall; a body cut off is another read error. The
// reader lags behind here as a decoder behind a full ring does: its last
// read is recent when the transfer gives up, so only the transfer can tell
// the stall (timed from the last byte received) from any other failure.
TEST(StreamStall, ABodyThatStopsDeliveringIsAStallAndACutOneIsNot) {
    AudioStreamServer server;
    std::string body = pattern(5000);
    server.add("/stall", ServedStream{.body = body, .stall_after = 3000});
    server.add("/cut", ServedStream{.body = body, .cut_after = 3000});
    struct Case {
        std::string path;
        bool stalled;
    };
    for (const auto& c : {Case{"/stall", true}, Case{"/cut", false}}) {
        SCOPED_TRACE(c.path);
        http::TransferLimits limits;
        limits.stall_timeout = 300ms;
        auto opened = open(server.url(c.path), {}, limits);
        ASSERT_TRUE(opened);
        IcyMediaSource src(std::move(*opened));
        std::vector<uint8_t> buf(1000);
        size_t total = 0;
        bool lagged = false;
        for (;;) {
            auto got = src.read(buf);
            if (!got) {
                if (c.stalled) {
                    EXPECT_NE(got.error().message.find("no data received"), std::string::npos)
                        << got.error().message;
                }
                break;
            }
            ASSERT_GT(*got, 0u) << "a body that stops short must not look like its end";
            total += *got;
            // The rest of what arrived waits in the transfer's buffer.
            if (!lagged) std::this_thread::sleep_for(400ms);
            lagged = true;
        }
        EXPECT_EQ(total, 3000u);
        EXPECT_EQ(src.stalled(), c.stalled);
    }
}

}  // namespace
}  // namespace orvane::audio::stream
