/*
 * Checks the functions that turn bytes into UTF-8, in three ways: guessing the charset from the
 * bytes alone, converting from a charset the caller names, and replacing whatever is not valid
 * UTF-8. Tables of input and expected output cover the known cases, and seeded random bytes cover
 * the rest, where only the validity of the result can be asked for. In the guessing table the
 * charset name just labels a failure and is not passed to the function.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/text/charset.hpp"
#include "core/text/text.hpp"

namespace orvane::text {
namespace {

// Titles as legacy encoders send them (bytes made with iconv from the UTF-8
// text on the right).
TEST(ToUtf8Guessing, TitlesInLegacyCharsets) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string want;
    };
    // A hex escape takes in every hex digit after it, so a literal is split where the next letter
    // is one: "\xfc" "e" is two bytes, while "\xfce" would be a single escape too large for a
    // char.
    const std::vector<Case> cases = {
        {"Latin-1", "Beyonc\xe9 - Halo", "Beyoncé - Halo"},
        {"Latin-1",
         "M\xf6tley Cr\xfc"
         "e - Kickstart My Heart",
         "Mötley Crüe - Kickstart My Heart"},
        {"Latin-1", "Sigur R\xf3s - Hopp\xedpolla", "Sigur Rós - Hoppípolla"},
        {"Latin-1", "Fran\xe7oise Hardy - Tous les gar\xe7ons et les filles",
         "Françoise Hardy - Tous les garçons et les filles"},
        {"Windows-1252", "\x93Hello\x94 \x96 Adele", "“Hello” – Adele"},
        {"Windows-1252",
         "Don\x92t Stop Me Now \x97 Queen \x80"
         "5",
         "Don’t Stop Me Now — Queen €5"},
        {"CP1251", "\xca\xe8\xed\xee - \xc3\xf0\xf3\xef\xef\xe0 \xea\xf0\xee\xe2\xe8",
         "Кино - Группа крови"},
        {"CP1251", "\xc7\xe5\xec\xf4\xe8\xf0\xe0 - \xd5\xee\xf7\xe5\xf8\xfc?", "Земфира - Хочешь?"},
        {"CP1250",
         "Perfect - Autobiografia, nie p\xb3"
         "acz Ewka",
         "Perfect - Autobiografia, nie płacz Ewka"},
        {"CP1250",
         "\xc8"
         "echomor - Mezi horami",
         "Čechomor - Mezi horami"},
        {"Shift-JIS", "\x92\x86\x93\x87\x82\xdd\x82\xe4\x82\xab - \x8e\x85", "中島みゆき - 糸"},
        {"Shift-JIS",
         "\x82\xab\x82\xe1\x82\xe8\x81[\x82\xcf\x82\xdd\x82\xe3\x82\xcf\x82\xdd\x82\xe3 - "
         "\x82\xc2\x82\xaf\x82\xdc\x82\xc2\x82\xaf\x82\xe9",
         "きゃりーぱみゅぱみゅ - つけまつける"},
        // Bytes Windows-1252 leaves undefined become U+FFFD, the rest reads.
        {"no charset", "a\x81z", "a\xEF\xBF\xBDz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_utf8_guessing(c.bytes), c.want) << c.charset << ": " << c.want;
}

// Valid UTF-8 has to come back byte for byte, control characters included. The string with a NUL
// gives its length, 10, since building it from the pointer alone would stop after "nul".
TEST(ToUtf8Guessing, ValidUtf8IsNeverTouched) {
    const std::vector<std::string> cases = {
        "",
        "plain ASCII - Title",
        "Beyoncé - Halo",
        "Кино — Группа крови",
        "中島みゆき - 糸",
        "\xf0\x9f\x8e\xb5 emoji",
        std::string("nul\0inside", 10),
        "\x1b[31mcontrols stay\x07",
        "\xC3\x83\xC2\xA9",  // "Ã©": double-encoded, but valid: left alone
    };
    for (const auto& s : cases) EXPECT_EQ(to_utf8_guessing(s), s);
}

TEST(ToUtf8Guessing, AnyBytesGiveValidUtf8) {
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 199.
        std::string bytes(rng() % 200, '\0');
        // The cast keeps the low byte, so bytes of 0x80 and above come up as well as ASCII.
        for (char& c : bytes) c = static_cast<char>(rng());
        const std::string out = to_utf8_guessing(bytes);
        EXPECT_TRUE(is_valid_utf8(out));
    }
    // Larger than what feeds the guess.
    std::string big(3 * kMaxGuessBytes, '\xe9');
    // 0xE9 opens a three-byte sequence, but another 0xE9 cannot continue it, so this input is not
    // valid UTF-8 and has to be converted.
    EXPECT_TRUE(is_valid_utf8(to_utf8_guessing(big)));
}

TEST(ConvertToUtf8, ReplacesWhatDoesNotConvert) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string want;
    };
    // The UTF-16 inputs hold NUL bytes and so need explicit lengths. The surrogate pair D83C DFB5
    // works out as 0x10000 + 0x3C * 0x400 + 0x3B5 = U+1F3B5, which is F0 9F 8E B5 in UTF-8.
    const std::vector<Case> cases = {
        {"WINDOWS-1251", "\xca\xe8\xed\xee", "Кино"},
        {"UTF-16", std::string("\xff\xfeH\0i\0", 6), "Hi"},  // little-endian BOM
        {"UTF-16", std::string("\xfe\xff\0H\0i", 6), "Hi"},  // big-endian BOM
        {"UTF-16BE", std::string("\0H\xd8\x3c\xdf\xb5", 6), "H\xf0\x9f\x8e\xb5"},  // surrogate pair
        {"UTF-16BE", std::string("\xdc\x00\0A", 4),
         "\xEF\xBF\xBD"
         "A"},                                                   // lone low surrogate
        {"UTF-16BE", std::string("\0A\0", 3), "A\xEF\xBF\xBD"},  // odd byte at the end
        {"SHIFT_JIS", "\x82\xa0\x82", "あ\xEF\xBF\xBD"},         // cut in the middle of a character
        {"UTF-8", "ok \xff", "ok \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto got = convert_to_utf8(c.bytes, c.charset);
        // Stops the test before an empty result is dereferenced on the next line.
        ASSERT_TRUE(got) << c.charset;
        EXPECT_EQ(*got, c.want) << c.charset;
    }
    // An unknown charset name gives no result at all, unlike bad bytes, which still give text with
    // U+FFFD in it.
    EXPECT_FALSE(convert_to_utf8("x", "NO-SUCH-CHARSET"));
}

// One U+FFFD stands for the longest run that could still have begun a valid character. F0 9F 8E is
// such a run and gives one, while A0 cannot follow ED, so ED A0 80 gives three.
TEST(Utf8Lossy, ReplacesMaximalInvalidSequences) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
        {"\x80", "\xEF\xBF\xBD"},
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xf0\x9f\x8e", "\xEF\xBF\xBD"},                          // truncated at the end
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(utf8_lossy(in), want);
        // The text is valid exactly when the lossy pass leaves it unchanged, which holds both
        // functions to the same rules.
        EXPECT_EQ(is_valid_utf8(in), in == want) << in;
    }
}

}  // namespace
}  // namespace orvane::text
