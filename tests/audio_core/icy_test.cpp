#include <gtest/gtest.h>

#include <random>

#include "core/stream/icy.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::audio {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One metadata block as a server sends it: length byte, text, NUL padding.
std::string meta_block(std::string_view text) {
    const size_t len = (text.size() + 15) / 16;
    std::string block(1, static_cast<char>(len));
    block += text;
    block.append(len * 16 - text.size(), '\0');
    return block;
}

// A body built together with what the demuxer must find in it.
struct Body {
    std::string raw;
    Bytes audio;
    std::vector<std::string> titles;  // in order, each change once
};

// `metaint` audio bytes between blocks; block i carries metas[i] ("" = a zero
// length byte).
Body build_body(size_t metaint, const std::vector<std::string>& metas, size_t tail_audio) {
    Body b;
    uint8_t next = 0;
    auto audio_run = [&](size_t n) {
        for (size_t i = 0; i < n; ++i, ++next) {
            b.raw.push_back(static_cast<char>(next));
            b.audio.push_back(next);
        }
    };
    for (const auto& m : metas) {
        audio_run(metaint);
        b.raw += m.empty() ? std::string(1, '\0') : meta_block(m);
        auto t = parse_stream_title(m);
        if (t && (b.titles.empty() || b.titles.back() != *t)) b.titles.push_back(*t);
    }
    audio_run(tail_audio);
    return b;
}

struct Pushed {
    Bytes out;
    std::vector<std::string> titles;  // title changes seen after each push
};

// Pushes `raw` cut at the given offsets (ascending).
Pushed push_split(size_t metaint, std::string_view raw, const std::vector<size_t>& cuts) {
    IcyDemux d(metaint);
    Pushed r;
    size_t at = 0;
    auto push = [&](size_t end) {
        d.push(raw.substr(at, end - at), r.out);
        at = end;
        if (d.title() && (r.titles.empty() || r.titles.back() != *d.title()))
            r.titles.push_back(*d.title());
    };
    for (size_t c : cuts) push(c);
    push(raw.size());
    return r;
}

TEST(ParseStreamTitle, Cases) {
    struct Case {
        std::string block;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {std::string("StreamTitle='Artist - Song';\0\0\0", 32), "Artist - Song"},
        {"StreamTitle='Artist - Song';StreamUrl='http://x';", "Artist - Song"},
        {"StreamUrl='http://x';StreamTitle='B';", "B"},
        {"StreamTitle='';", std::nullopt},                          // empty title
        {std::string("StreamTitle='Open'\0\0", 20), std::nullopt},  // no "';" after it
        {"StreamTitle='no end", std::nullopt},
        {"streamtitle='lower';", std::nullopt},  // marker is case-sensitive
        {"StreamTitle=\"dq\";", std::nullopt},
        {"", std::nullopt},
        {"StreamTitle='It's here';", "It's here"},    // lone apostrophe stays
        {"StreamTitle='a';b';", "a"},                 // first "';" ends it
        {"StreamTitle='  spaced  ';", "  spaced  "},  // taken unchanged
        {"StreamTitle='x\\'y';", "x\\'y"},            // no unescaping
        {"StreamTitle='Кино — Группа крови';", "Кино — Группа крови"},
        // Titles in other charsets are converted; junk outside the title
        // does not change how the title reads.
        {"StreamTitle='Beyonc\xe9 - Halo';", "Beyoncé - Halo"},
        {"\xff\xfe\x81StreamTitle='\xca\xe8\xed\xee - \xc3\xf0\xf3\xef\xef\xe0 "
         "\xea\xf0\xee\xe2\xe8';"
         "StreamUrl='\xe9';",
         "Кино - Группа крови"},
        {"StreamTitle='\x92\x86\x93\x87\x82\xdd\x82\xe4\x82\xab - \x8e\x85';", "中島みゆき - 糸"},
        {"\xffStreamTitle='after junk';", "after junk"},
        {"StreamTitle='StreamTitle='inner';", "StreamTitle='inner"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_stream_title(c.block), c.want) << c.block;
}

TEST(IcyDemux, ExamplesOfTheProtocol) {
    {  // zero length byte between two audio runs
        IcyDemux d(4);
        Bytes out;
        d.push(std::string_view("AAAA\0BBBB", 9), out);
        EXPECT_EQ(out, bytes("AAAABBBB"));
        EXPECT_FALSE(d.title());
        EXPECT_EQ(d.remaining(), 0u);
    }
    {  // a block with a title, then one with an empty title: the title stays
        IcyDemux d(2);
        Bytes out;
        d.push("ab" + meta_block("StreamTitle='Artist - Song';") + "cd", out);
        EXPECT_EQ(d.title(), "Artist - Song");
        d.push(meta_block("StreamTitle='';") + "ef", out);
        EXPECT_EQ(d.title(), "Artist - Song");
        d.push(meta_block("StreamUrl='x';") + "g", out);
        EXPECT_EQ(d.title(), "Artist - Song");
        EXPECT_EQ(out, bytes("abcdefg"));
        EXPECT_EQ(d.remaining(), 1u);
        EXPECT_EQ(d.metaint(), 2u);
    }
    {  // an empty chunk changes nothing
        IcyDemux d(3);
        Bytes out;
        d.push(std::string_view(), out);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(d.remaining(), 3u);
    }
}

TEST(IcyDemux, IntervalZeroPassesTheBodyThrough) {
    IcyDemux d(0);
    Bytes out;
    std::string body("\0\x05StreamTitle='x';", 18);
    d.push(body, out);
    d.push(std::string_view("\0", 1), out);
    EXPECT_EQ(out, bytes(body + std::string(1, '\0')));
    EXPECT_FALSE(d.title());
}

// Every way to cut the body into two and three chunks, including cuts
// inside blocks and right after length bytes, gives the same audio and the
// same titles as one push.
TEST(IcyDemux, EverySplitMatchesOnePush) {
    const Body b = build_body(5,
                              {"StreamTitle='One';", "", "StreamTitle='Two';StreamUrl='u';",
                               "StreamTitle='Two';", "StreamTitle='';", "StreamTitle='Three';"},
                              3);
    const Pushed whole = push_split(5, b.raw, {});
    ASSERT_EQ(whole.out, b.audio);
    ASSERT_EQ(whole.titles, std::vector<std::string>{"Three"});

    for (size_t i = 0; i <= b.raw.size(); ++i) {
        for (size_t j = i; j <= b.raw.size(); ++j) {
            Pushed r = push_split(5, b.raw, {i, j});
            ASSERT_EQ(r.out, b.audio) << "cuts " << i << "," << j;
            ASSERT_EQ(r.titles.back(), "Three") << "cuts " << i << "," << j;
        }
    }
    // Byte by byte, every title change is seen in order.
    std::vector<size_t> every;
    for (size_t i = 1; i < b.raw.size(); ++i) every.push_back(i);
    Pushed bytewise = push_split(5, b.raw, every);
    EXPECT_EQ(bytewise.out, b.audio);
    EXPECT_EQ(bytewise.titles, b.titles);
}

// Where the last title began is the audio before its block, however the
// body was cut into chunks (a chunk holding several blocks and the audio
// after them included); a repeat of the title does not move it.
TEST(IcyDemux, TheTitleBeginsWhereItsBlockSat) {
    const Body b = build_body(
        4, {"", "StreamTitle='One';", "", "StreamTitle='Two';", "StreamTitle='Two';", ""}, 3);
    for (size_t i = 0; i <= b.raw.size(); ++i) {
        IcyDemux d(4);
        Bytes out;
        d.push(std::string_view(b.raw).substr(0, i), out);
        d.push(std::string_view(b.raw).substr(i), out);
        ASSERT_EQ(d.title(), "Two") << "cut " << i;
        EXPECT_EQ(d.title_since(), 16u) << "cut " << i;
    }
}

TEST(IcyDemux, LargestBlockAndIntervalOfOne) {
    const std::string long_title(4050, 'x');
    const Body b = build_body(1, {"StreamTitle='" + long_title + "';", "", "StreamTitle='b';"}, 1);
    ASSERT_EQ(b.raw[1], static_cast<char>(255));  // the largest block there is
    for (size_t cut = 0; cut <= b.raw.size(); cut += 7) {
        Pushed r = push_split(1, b.raw, {cut});
        EXPECT_EQ(r.out, b.audio);
        EXPECT_EQ(r.titles.back(), "b");
    }
    std::vector<size_t> every;
    for (size_t i = 1; i < b.raw.size(); ++i) every.push_back(i);
    EXPECT_EQ(push_split(1, b.raw, every).titles, (std::vector<std::string>{long_title, "b"}));
}

// A body recorded from a live Icecast mount (metaint in the file name),
// while its title was changed twice: any chunking gives the same audio and
// shows both titles.
TEST(IcyDemux, RecordedStreamInAnyChunks) {
    const std::string raw = testing::fixture("audio/icy_body_metaint2000.bin");
    const Pushed whole = push_split(2000, raw, {});
    ASSERT_GT(whole.out.size(), 10000u);
    ASSERT_TRUE(whole.out.size() + 100 < raw.size());  // metadata was removed

    // Cut at every point into two chunks.
    for (size_t cut = 0; cut <= raw.size(); ++cut) {
        Pushed r = push_split(2000, raw, {cut});
        ASSERT_EQ(r.out, whole.out) << "cut " << cut;
        ASSERT_EQ(r.titles.back(), whole.titles.back()) << "cut " << cut;
    }
    // Random chunk sizes as a network read returns them, and tiny ones.
    std::mt19937 rng(7);
    std::vector<std::string> seen_titles;
    for (size_t max_chunk : {1u, 3u, 17u, 700u, 16384u}) {
        for (int round = 0; round < 5; ++round) {
            std::vector<size_t> cuts;
            for (size_t at = 0;;) {
                at += 1 + rng() % max_chunk;
                if (at >= raw.size()) break;
                cuts.push_back(at);
            }
            Pushed r = push_split(2000, raw, cuts);
            ASSERT_EQ(r.out, whole.out) << "max chunk " << max_chunk;
            if (max_chunk <= 700) seen_titles = r.titles;
        }
    }
    EXPECT_EQ(seen_titles, (std::vector<std::string>{"First Song", "Второй — трек 'two'"}));
}

}  // namespace
}  // namespace orvane::audio
