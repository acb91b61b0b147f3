/*
 * Checks how playlists are recognised, read into entries and turned into stream addresses.
 * detect_playlist() picks a kind from the body, content type and URL; playlist_items() gives
 * entries as written, with title and line; parse_playlist() gives addresses resolved against the
 * playlist's own URL, without duplicates, plus a count of refused entries. HLS is recognised as a
 * kind, but neither reader returns entries for it. The tables pair a body with its expected
 * result, and the later tests cover hostile entries and size limits.
 */
#include <gtest/gtest.h>

#include "core/stream/playlist.hpp"

namespace orvane::audio {
namespace {

TEST(DetectPlaylist, ContentDecidesLabelsOnlyHelpPlainText) {
    struct Case {
        const char* what;
        std::string content_type, url, head;
        PlaylistKind want;
    };
    // Used under two different labels below, to show that the HLS tags decide and not the content
    // type.
    const std::string hls =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nlive003.ts\n";
    // The body "live.mp3" shows when labels count: it is M3u under an mpegurl type or a .M3U path,
    // where letter case and the query are ignored, but None as text/plain at an unmarked URL.
    // Bodies holding NUL bytes pass their length explicitly, since a plain C string would end at
    // the first one.
    const std::vector<Case> cases = {
        {"pls", "audio/x-scpls", "http://h/listen.pls",
         "[playlist]\nNumberOfEntries=1\nFile1=http://h:8000/\n", PlaylistKind::Pls},
        {"pls labelled as audio", "audio/mpeg", "http://h/stream", "[playlist]\nFile1=http://h/a\n",
         PlaylistKind::Pls},
        {"pls with BOM, CRLF, mixed case", "", "", "\xEF\xBB\xBF\r\n[Playlist]\r\nfile1=x\r\n",
         PlaylistKind::Pls},
        {"extended m3u", "audio/x-mpegurl", "http://h/a.m3u",
         "#EXTM3U\n#EXTINF:-1,Radio\nhttp://h/s\n", PlaylistKind::M3u},
        {"hls by its tags", "application/vnd.apple.mpegurl", "http://h/index.m3u8", hls,
         PlaylistKind::Hls},
        {"hls whatever the label", "audio/mpeg", "http://h/x", hls, PlaylistKind::Hls},
        {"m3u8 without hls tags", "application/vnd.apple.mpegurl", "http://h/a.m3u8",
         "#EXTM3U\nhttp://h/a.mp3\n", PlaylistKind::M3u},
        {"bare url list as text/plain", "text/plain", "http://h/listen",
         "http://stream.example.com:8000/live\n", PlaylistKind::M3u},
        {"bare relative m3u by type", "audio/x-mpegurl; charset=utf-8", "http://h/x", "live.mp3\n",
         PlaylistKind::M3u},
        {"bare relative m3u by extension", "", "http://h/radio.M3U?x=1", "live.mp3\n",
         PlaylistKind::M3u},
        {"unlabelled text", "text/plain", "http://h/x", "live.mp3\n", PlaylistKind::None},
        {"asx", "video/x-ms-asf", "http://h/a.asx",
         "<ASX version=\"3.0\">\n<Entry><Ref href=\"http://h/a\"/>", PlaylistKind::Asx},
        {"asx behind an xml declaration", "", "", "<?xml version=\"1.0\"?><asx version=\"3.0\">",
         PlaylistKind::Asx},
        {"xspf", "application/xspf+xml", "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
         "xmlns=\"http://xspf.org/ns/0/\">",
         PlaylistKind::Xspf},
        {"real asf media under an asf type", "video/x-ms-asf", "http://h/a.asf",
         std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8), PlaylistKind::None},
        {"mp3 with an id3 tag under a .m3u url", "audio/mpeg", "http://h/a.m3u",
         std::string("ID3\x04\0\0\0\0\0\x47TIT2", 14), PlaylistKind::None},
        {"mpeg frames labelled pls", "audio/x-scpls", "http://h/a.pls", "\xff\xfb\x90\x64",
         PlaylistKind::None},
        {"ogg", "application/ogg", "", std::string("OggS\0\x02", 6), PlaylistKind::None},
        {"html error page", "text/html", "http://h/a.pls", "<!DOCTYPE html><html><body>404",
         PlaylistKind::None},
        {"empty body", "audio/x-scpls", "http://h/a.pls", "", PlaylistKind::None},
    };
    // Comparing names makes a mismatch print as words. It relies on each kind having a name of its
    // own.
    for (const auto& c : cases)
        EXPECT_EQ(playlist_kind_name(detect_playlist(c.content_type, c.url, c.head)),
                  playlist_kind_name(c.want))
            << c.what;
}

TEST(ParsePlaylist, EntriesInOrderResolvedAndDeduplicated) {
    struct Case {
        const char* what;
        PlaylistKind kind;
        std::string body;
        std::vector<std::string> want;
        // Entries refused for their address. Repeated entries are removed without being counted,
        // so the m3u case that lists one.mp3 twice still expects 0.
        size_t dropped = 0;
    };
    // Relative entries resolve against the directory /tunein/: "relay/live.aac" lands in
    // /tunein/relay/, while "../other/" climbs to /other/.
    const std::string base = "http://radio.example.com/tunein/station.pls";
    // PLS entries follow their File numbers, not their lines: File2 is written first but comes out
    // second. In the ASX case the commented ref yields nothing and is not counted, the mms address
    // is the one drop, a bare & stays as it is, and &#50; decodes to the digit 2. Spaces and
    // non-ASCII letters come out percent-encoded, so ö becomes %C3%B6.
    const std::vector<Case> cases = {
        {"pls, numbered out of order",
         PlaylistKind::Pls,
         "[playlist]\r\nNumberOfEntries=3\r\nFile2=http://backup.example.com:8000/"
         "live\r\nTitle2=Backup\r\n"
         "File1=http://main.example.com:8000/live\r\nTitle1=(#1 - 12/500) Radio\r\nLength1=-1\r\n"
         "file3 = relay/live.aac \r\nVersion=2\r\n",
         {"http://main.example.com:8000/live", "http://backup.example.com:8000/live",
          "http://radio.example.com/tunein/relay/live.aac"}},
        {"extended m3u",
         PlaylistKind::M3u,
         "#EXTM3U\r\n#EXTINF:-1,Radio One\r\nhttp://a.example.com/one.mp3\r\n\r\n# a comment\r\n"
         "#EXTINF:-1,Radio One "
         "(again)\r\nhttp://a.example.com/one.mp3\r\nhttps://b.example.com/two\r\n",
         {"http://a.example.com/one.mp3", "https://b.example.com/two"}},
        {"bare m3u with relative and spaced entries",
         PlaylistKind::M3u,
         "\xEF\xBB\xBFlive stream.mp3\n../other/Björk.ogg\n",
         {"http://radio.example.com/tunein/live%20stream.mp3",
          "http://radio.example.com/other/Bj%C3%B6rk.ogg"}},
        {"asx as it is found: upper case, bare &, comments, entryref",
         PlaylistKind::Asx,
         "<ASX version = \"3.0\">\n<!-- <ref href=\"http://commented.example.com/\"/> "
         "-->\n<TITLE>Radio</TITLE>\n"
         "<ENTRY><REF HREF=\"http://a.example.com/live?x=1&y=2\" /><Ref "
         "href='mms://a.example.com/live'/></ENTRY>\n"
         "<Entry><ref href=http://b.example.com/live></Entry>\n<EntryRef HREF=\"more.asx\"/>\n"
         "<entry><ref href=\"http://c.example.com/?a=1&amp;b=&#50;\"/></entry></ASX>",
         {"http://a.example.com/live?x=1&y=2", "http://b.example.com/live",
          "http://radio.example.com/tunein/more.asx", "http://c.example.com/?a=1&b=2"},
         1},
        {"xspf: the playlist's own location is not an entry",
         PlaylistKind::Xspf,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
         "xmlns=\"http://xspf.org/ns/0/\">\n"
         "  <location>http://radio.example.com/this.xspf</location>\n  <trackList>\n"
         "    <track><title>Radio</title><location>\n      http://a.example.com/live.ogg\n    "
         "</location></track>\n"
         "    <track><location>http://b.example.com/?a=1&amp;b=2</location>"
         "<location>http://b.example.com/alt</location></track>\n  </trackList>\n</playlist>\n",
         {"http://a.example.com/live.ogg", "http://b.example.com/?a=1&b=2",
          "http://b.example.com/alt"}},
        {"hls is not for this parser",
         PlaylistKind::Hls,
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\nseg.ts\n",
         {}},
    };
    for (const auto& c : cases) {
        const PlaylistEntries got = parse_playlist(c.kind, c.body, base);
        EXPECT_EQ(got.urls, c.want) << c.what;
        EXPECT_EQ(got.dropped, c.dropped) << c.what;
    }
}

// A hostile playlist: nothing that could open a local file or another
// protocol survives; paths can only name the playlist's own web server.
TEST(ParsePlaylist, OnlyHttpEntriesSurvive) {
    // Thirteen entries follow the header. "/etc/passwd" has no scheme, so it resolves to a path on
    // the playlist's server and is kept, as is the last https address.
    const std::string body =
        "#EXTM3U\nfile:///etc/passwd\nFILE:/etc/shadow\nC:\\Music\\a.mp3\nC:/Music/"
        "a.mp3\n\\\\server\\share\\a.mp3\n"
        "smb://nas/a.mp3\nftp://example.com/a.mp3\ndata:audio/"
        "mpeg;base64,AAAA\njavascript:alert(1)\n"
        "http://\nhttp://a.example.com/\x1b[2J\n/etc/passwd\nhttps://ok.example.com/live\n";
    const PlaylistEntries got =
        parse_playlist(PlaylistKind::M3u, body, "https://radio.example.com/a.m3u");
    EXPECT_EQ(got.urls, (std::vector<std::string>{"https://radio.example.com/etc/passwd",
                                                  "https://ok.example.com/live"}));
    // The other eleven: two file addresses, two drive paths, a share path, smb, ftp, data,
    // javascript, an http address without a host, and one with an escape character in it. A drive
    // letter such as "C:" must not pass as a relative path.
    EXPECT_EQ(got.dropped, 11u);
    // Against a base that is itself not http(s), a relative entry goes nowhere.
    EXPECT_TRUE(parse_playlist(PlaylistKind::M3u, "a.mp3\n", "/home/user/list.m3u").urls.empty());
}

// The entries as written, with the title each format gives them and the line
// their address is on: an ASX entry's title, a title after the address in
// XSPF, and a playlist's own title that belongs to no entry.
TEST(PlaylistItems, TitlesAndLines) {
    auto asx = playlist_items(PlaylistKind::Asx,
                              "<asx version=\"3.0\">\n<title>The list</title>\n<entry>\n"
                              "<title>First &amp; best</title>\n<ref href=\"http://a/1\"/>\n"
                              "</entry>\n<entry><ref href=\" relative \"/></entry>\n</asx>");
    // Stops the test here on a wrong count, since the lines below index into the vector.
    ASSERT_EQ(asx.size(), 2u);
    EXPECT_EQ(asx[0].title, "First & best");
    EXPECT_EQ(asx[0].location, "http://a/1");
    EXPECT_EQ(asx[0].line, 5u);
    // An entry without a title gets an empty one and does not inherit "The list".
    EXPECT_EQ(asx[1].title, "");
    // Trimming and resolving against a base are not done at this level, so the spaces stay.
    EXPECT_EQ(asx[1].location, " relative ") << "untouched";
    EXPECT_EQ(asx[1].line, 7u);

    auto xspf = playlist_items(PlaylistKind::Xspf,
                               "<playlist><title>Mine</title><location>http://own</location>\n"
                               "<track><location>http://a/1</location>\n<title>Late</title>"
                               "</track></playlist>");
    ASSERT_EQ(xspf.size(), 1u);
    EXPECT_EQ(xspf[0].title, "Late");
    EXPECT_EQ(xspf[0].line, 2u);
    EXPECT_TRUE(playlist_items(PlaylistKind::Hls, "#EXTM3U\nseg.ts\n").empty());
}

TEST(ParsePlaylist, SizesAreBounded) {
    std::string body = "[playlist]\n";
    // Five hundred distinct addresses, so the shorter result comes from the entry limit and not
    // from removing duplicates.
    for (int i = 1; i <= 500; ++i)
        body += "File" + std::to_string(i) + "=http://h/" + std::to_string(i) + "\n";
    const PlaylistEntries got = parse_playlist(PlaylistKind::Pls, body, "http://h/a.pls");
    // Must hold before front() and back(), which are undefined on an empty vector.
    ASSERT_EQ(got.urls.size(), limits::kPlaylistEntries);
    EXPECT_EQ(got.urls.front(), "http://h/1");
    // Pins the limit at 100 and shows that the first entries are the ones kept. A change to
    // kPlaylistEntries needs a change here too.
    EXPECT_EQ(got.urls.back(), "http://h/100");
    // Text past the size limit is not read.
    std::string big = "#EXTM3U\n" + std::string(limits::kPlaylistBytes, '#') + "\nhttp://h/late\n";
    // The padding is a single comment line that yields no entry itself. It pushes the address to
    // offset kPlaylistBytes + 9, past the limit, so an empty result means the reader stopped
    // before it.
    EXPECT_TRUE(parse_playlist(PlaylistKind::M3u, big, "http://h/").urls.empty());
}

}  // namespace
}  // namespace orvane::audio
