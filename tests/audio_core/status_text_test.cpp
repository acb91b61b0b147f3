#include <gtest/gtest.h>

#include "core/playback/command.hpp"

namespace orvane::audio {
namespace {

TEST(StatusText, EveryMemberAndEscape) {
    using status::Playing;
    struct Case {
        Status status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {status::Idle{}, "Idle"},
        {status::Idle{"stream ended"}, "Idle(\"stream ended\")"},
        {status::Buffering{}, "Buffering"},
        {Playing{44100, 2, std::nullopt},
         "Playing { sample_rate: 44100, channels: 2, title: None }"},
        {Playing{48000, 1, "Artist - Song"},
         "Playing { sample_rate: 48000, channels: 1, title: Some(\"Artist - Song\") }"},
        {Playing{0, 0, ""}, "Playing { sample_rate: 0, channels: 0, title: Some(\"\") }"},
        {Playing{4294967295u, 65535, std::nullopt},
         "Playing { sample_rate: 4294967295, channels: 65535, title: None }"},
        // Quotes and backslashes are escaped, apostrophes are not.
        {Playing{44100, 2, "say \"hi\" it's a\\b"},
         "Playing { sample_rate: 44100, channels: 2, title: Some(\"say \\\"hi\\\" it's a\\\\b\") "
         "}"},
        // Named escapes.
        {status::Error{std::string("a\tb\rc\nd\0e", 9)}, "Error(\"a\\tb\\rc\\nd\\0e\")"},
        // Other controls (ESC, DEL, C1) and invisible format characters as \u{hex}.
        {status::Error{"\x1b[31mred\x7f\xc2\x85"}, "Error(\"\\u{1b}[31mred\\u{7f}\\u{85}\")"},
        {status::Error{"zero\u200bwidth\u2028line\u00a0nbsp"},
         "Error(\"zero\\u{200b}width\\u{2028}line\\u{a0}nbsp\")"},
        // Printable text of any script stays as it is.
        {status::Error{"Радио Ёж — 東京 🎵 é"}, "Error(\"Радио Ёж — 東京 🎵 é\")"},
        // Invalid UTF-8 shows as the replacement character.
        {status::Error{"bad\xff"}, "Error(\"bad\xEF\xBF\xBD\")"},
        {status::Error{"probe failed: Invalid data found when processing input"},
         "Error(\"probe failed: Invalid data found when processing input\")"},
        {status::Reconnecting{1, "server closed the stream"},
         "Reconnecting { attempt: 1, reason: \"server closed the stream\" }"},
        // The reason is outside text (a transport's or a server's): escaped alike.
        {status::Reconnecting{12, "read error: \"x\"\n\x1b"},
         "Reconnecting { attempt: 12, reason: \"read error: \\\"x\\\"\\n\\u{1b}\" }"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_text(c.status), c.text);
}

}  // namespace
}  // namespace orvane::audio
