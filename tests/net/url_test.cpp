/*
 * Checks three functions that work on URL text: one joins a reference to a base, one tells whether
 * a string is an http or https URL with a host, and one percent-encodes characters a URL cannot
 * hold. The first two run from tables of input and wanted result, so a new rule is one more row. A
 * mismatch is reported and the loop goes on to the next row. The tests share no state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "core/net/url.hpp"

namespace orvane::net {
namespace {

// RFC 3986, section 5.4: every normal and abnormal example.
TEST(ResolveUrl, ExamplesOfRfc3986) {
    // A relative path replaces what follows the base's last slash: ../g becomes /b/c/../g, then
    // /b/g. Surplus .. steps stop at the root, so ../../../g gives /g. Dots after ? or # stay as
    // they are.
    const std::string base = "http://a/b/c/d;p?q";
    // A reference with its own scheme is not joined, even if the scheme equals the base's. The RFC
    // also permits a lenient reading of http:g, which would fail the last row.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [ref, want] : cases) EXPECT_EQ(resolve_url(base, ref), want) << ref;
}

TEST(ResolveUrl, PlaylistBases) {
    struct Case {
        const char* base;
        const char* ref;
        std::optional<std::string> want;
    };
    // The base's query is dropped with its file name, so ?token=abc does not reach the segment. A
    // base without a scheme gives nullopt, not a guess.
    const std::vector<Case> cases = {
        {"https://cdn.example.com/live/radio/index.m3u8?token=abc", "seg_001.ts",
         "https://cdn.example.com/live/radio/seg_001.ts"},
        {"https://cdn.example.com/live/master.m3u8", "../aac/64k.m3u8",
         "https://cdn.example.com/aac/64k.m3u8"},
        {"http://example.com:8000", "stream",
         "http://example.com:8000/stream"},  // no path in the base
        {"http://example.com/a.pls", "HTTPS://other.example/x", "HTTPS://other.example/x"},
        {"not a url", "x", std::nullopt},
        {"/local/path.m3u", "x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_url(c.base, c.ref), c.want) << c.base << " + " << c.ref;
}

// The scheme matches in either case. The host must be non-empty once user, port and brackets are
// set aside, so user@ and :80 alone fail. Spaces, control characters and backslashes are refused.
TEST(IsHttpUrl, OnlyHttpWithAHost) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://example.com/stream", true},
        {"HTTPS://Example.com:8443/a?b#c", true},
        {"http://user:pw@host/", true},
        {"http://[::1]:8000/live", true},
        {"http://127.0.0.1:8000", true},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"C:\\Music\\a.mp3", false},
        {"ftp://example.com/a.mp3", false},
        {"rtsp://example.com/a", false},
        {"data:audio/mpeg;base64,AAAA", false},
        {"http://", false},
        {"http:///path", false},
        {"http://:80/", false},
        {"http://[]/", false},
        {"http://user@/", false},
        {"http://host/a b", false},
        {"http://host/\x1b[2J", false},
        {"http://host\\@evil/", false},
        {"", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(is_http_url(url), want) << url;
}

TEST(EscapeUrlText, EncodesWhatUrlsCannotHold) {
    // Escaping works on UTF-8 bytes: ö is the two bytes C3 B6 and becomes two escapes. A percent
    // sign passes through, or %20 would turn into %2520.
    EXPECT_EQ(escape_url_text("http://h/My Song.mp3"), "http://h/My%20Song.mp3");
    EXPECT_EQ(escape_url_text("http://h/Björk"), "http://h/Bj%C3%B6rk");
    EXPECT_EQ(escape_url_text("http://h/a?b=1&c=%20"),
              "http://h/a?b=1&c=%20");  // already escaped: kept
    EXPECT_EQ(escape_url_text("<{|}>^`\""), "%3C%7B%7C%7D%3E%5E%60%22");
}

}  // namespace
}  // namespace orvane::net
