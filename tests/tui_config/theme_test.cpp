// Theme tables, tier detection and the glyph sets.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/tui/theme.hpp"

namespace orvane::tui::theme {
namespace {

// The index is also the position in the cycle, so moving a theme changes both from_index and next.
// The slug is plain ASCII even where the display name is not, as with rose-pine.
TEST(Theme, SlugsNamesAndCycleOrder) {
    struct Case {
        size_t index;
        std::string_view slug;
        std::string_view display;
    };
    const std::vector<Case> cases = {
        {0, "amber-crt", "amber crt"},
        {2, "hifi-paper", "hi-fi paper"},
        {5, "atomic-terminal", "atomic terminal"},
        {7, "nord", "nord"},
        {12, "rose-pine", "ros\u00e9 pine"},
        {13, "monokai", "monokai"},
    };
    for (const auto& c : cases) {
        Theme t = Theme::from_index(c.index);
        EXPECT_EQ(t.slug(), c.slug);
        EXPECT_EQ(t.display_name(), c.display);
        EXPECT_EQ(Theme::from_slug(c.slug), t) << c.slug;
    }
    // A set drops duplicates, so its size equals kCount only if no two themes share a slug.
    // from_slug could not tell such a pair apart.
    std::set<std::string_view> slugs;
    for (size_t i = 0; i < Theme::kCount; ++i) slugs.insert(Theme::from_index(i).slug());
    EXPECT_EQ(slugs.size(), Theme::kCount);
    // Monokai sits at 13, the last position, so next wraps to index 0.
    EXPECT_EQ(Theme(Theme::Monokai).next(), Theme(Theme::AmberCrt));
    EXPECT_EQ(Theme(Theme::Nord).next(), Theme(Theme::Gruvbox));
}

// Slugs must match exactly: a capital, a stray space or the display name gives the fallback
// instead of an error. The real amber-crt slug is in the list too, and its result looks the same
// as a failed lookup.
TEST(Theme, FromSlugFallsBackToAmber) {
    for (std::string_view s :
         {"Nord", "", " nord", "nord ", "amber-crt", "rose pine", "ros\u00e9 pine"}) {
        EXPECT_EQ(Theme::from_slug(s), Theme(Theme::AmberCrt)) << s;
    }
    EXPECT_EQ(Theme::from_slug("rose-pine").index(), 12u);
}

TEST(Theme, PaletteRowsSpotChecks) {
    Palette amber = Theme(Theme::AmberCrt).palette();
    EXPECT_EQ(amber.bg, Color::rgb(0x15100b));
    EXPECT_EQ(amber.bright, Color::rgb(0xfff0c0));
    // The hex value is read as red, green, blue from the high byte down: 0x15100b splits into
    // 0x15, 0x10 and 0x0b.
    EXPECT_EQ(amber.bg.r, 0x15);
    EXPECT_EQ(amber.bg.g, 0x10);
    EXPECT_EQ(amber.bg.b, 0x0b);

    Palette paper = Theme(Theme::HifiPaper).palette();
    EXPECT_EQ(paper.fg, Color::rgb(0x2e2517));
    EXPECT_EQ(paper.info, Color::rgb(0x2f6680));

    Palette sol = Theme(Theme::Solarized).palette();
    EXPECT_EQ(sol.good, Color::rgb(0x859900));
    EXPECT_EQ(sol.dim, Color::rgb(0x586e75));

    Palette mono = Theme(Theme::Monokai).palette();
    // This theme uses one colour for accent and good and another for hot and bad, so code must not
    // tell those roles apart by comparing colours.
    EXPECT_EQ(mono.accent, mono.good);
    EXPECT_EQ(mono.hot, mono.bad);
    EXPECT_EQ(mono.bright, Color::rgb(0xe6db74));

    Palette rose = Theme(Theme::RosePine).palette();
    EXPECT_EQ(rose.hot, Color::rgb(0xebbcba));
}

// In the Basic tier the chosen theme has no effect: each one gets the same indexed palette, with
// the background left to the terminal. Foreground and bright share index 15 there.
TEST(Theme, EffectivePaletteByTier) {
    Palette basic = basic_palette();
    EXPECT_EQ(basic.bg, Color::terminal_default());
    EXPECT_EQ(basic.fg, Color::indexed(15));
    EXPECT_EQ(basic.accent, Color::indexed(3));
    EXPECT_EQ(basic.hot, Color::indexed(9));
    EXPECT_EQ(basic.dim, Color::indexed(8));
    EXPECT_EQ(basic.good, Color::indexed(2));
    EXPECT_EQ(basic.bad, Color::indexed(1));
    EXPECT_EQ(basic.info, Color::indexed(6));
    EXPECT_EQ(basic.bright, Color::indexed(15));
    for (size_t i = 0; i < Theme::kCount; ++i) {
        Theme t = Theme::from_index(i);
        EXPECT_EQ(effective_palette(t, Tier::Basic), basic);
        EXPECT_EQ(effective_palette(t, Tier::Truecolor), t.palette());
        EXPECT_EQ(t.palette().fg.kind, Color::Kind::Rgb);
    }
}

// NO_COLOR counts by being present, whatever its value, and is decisive even when COLORTERM
// promises truecolor. Otherwise COLORTERM must contain truecolor in lower case or be 24bit, and a
// value that is not valid UTF-8 counts as no promise.
TEST(Theme, DetectTierReadsOnlyTwoVariables) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        Env env;
        Tier want;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, Tier::Basic},
        {"truecolor", {{"COLORTERM", "truecolor"}}, Tier::Truecolor},
        {"24bit", {{"COLORTERM", "24bit"}}, Tier::Truecolor},
        {"inside a word", {{"COLORTERM", "xtruecolorx"}}, Tier::Truecolor},
        {"other case", {{"COLORTERM", "TrueColor"}}, Tier::Basic},
        {"empty NO_COLOR wins", {{"NO_COLOR", ""}, {"COLORTERM", "truecolor"}}, Tier::Basic},
        {"NO_COLOR any value", {{"NO_COLOR", "0"}, {"COLORTERM", "24bit"}}, Tier::Basic},
        {"invalid UTF-8", {{"COLORTERM", "truecolor\xff"}}, Tier::Basic},
        {"TERM ignored", {{"TERM", "xterm-truecolor"}}, Tier::Basic},
        {"256 colours", {{"COLORTERM", "256color"}}, Tier::Basic},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        auto env = [&](const char* name) -> std::optional<std::string> {
            asked.emplace_back(name);
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(detect_tier(env), c.want) << c.what;
        // Reading any other variable fails the test even if the resulting tier is right.
        for (const auto& n : asked) EXPECT_TRUE(n == "NO_COLOR" || n == "COLORTERM") << n;
    }
}

// The row and header marks of a set in one list, to compare sets at once:
// play, live, star, cursor, bullet.
std::vector<std::string_view> marks(const Glyphs& g) {
    // The sets are compared by position, so expected lists have to follow this order.
    return {g.play, g.live, g.star, g.cursor, g.bullet};
}

// The flag passed to unicode changes only emoji, not these marks. The ASCII set uses the same sign
// for play and cursor, and its bullet is still U+00B7, so it is not pure ASCII.
TEST(Glyphs, Sets) {
    using Marks = std::vector<std::string_view>;
    EXPECT_EQ(marks(Glyphs::unicode(true)),
              (Marks{"\u25b6", "\u25cf", "\u2605", "\u25b8", "\u00b7"}));
    EXPECT_TRUE(Glyphs::unicode(true).emoji);
    EXPECT_FALSE(Glyphs::unicode(false).emoji);
    EXPECT_EQ(marks(Glyphs::ascii()), (Marks{">", "(*)", "*", ">", "\u00b7"}));
    EXPECT_FALSE(Glyphs::ascii().emoji);

    EXPECT_EQ(Glyphs::for_tier(Tier::Basic, false), Glyphs::ascii());
    // The second argument switches emoji off, so it is the opposite of the flag that unicode
    // takes: false here equals unicode(true).
    EXPECT_EQ(Glyphs::for_tier(Tier::Truecolor, false), Glyphs::unicode(true));
    EXPECT_EQ(Glyphs::for_tier(Tier::Truecolor, true), Glyphs::unicode(false));
}

// Outer white space is trimmed, then exactly two ASCII letters are required and raised to upper
// case. Each letter is offset from U+1F1E6 for A, so d becomes D and gives U+1F1E9. Anything else
// yields two spaces. Counting bytes is not enough: U+00E9 takes two bytes, and so does Escape with
// a bracket, which would start a terminal control sequence if printed.
TEST(Glyphs, CountryCodes) {
    struct Case {
        std::string_view code;
        std::string_view flag;   // emoji on
        std::string_view plain;  // emoji off
    };
    const std::vector<Case> cases = {
        {" de ", "\U0001F1E9\U0001F1EA", "[DE]"},
        {"fr", "\U0001F1EB\U0001F1F7", "[FR]"},
        {"Us", "\U0001F1FA\U0001F1F8", "[US]"},
        {"\tBY\n", "\U0001F1E7\U0001F1FE", "[BY]"},
        {"deu", "  ", "  "},
        {"d", "  ", "  "},
        {"1a", "  ", "  "},
        {"\u00e9", "  ", "  "},
        {"", "  ", "  "},
        {"   ", "  ", "  "},
        {"d e", "  ", "  "},
        {"\x1b[", "  ", "  "},
    };
    Glyphs on = Glyphs::unicode(true);
    Glyphs off = Glyphs::unicode(false);
    for (const auto& c : cases) {
        EXPECT_EQ(on.country(c.code), c.flag) << c.code;
        EXPECT_EQ(off.country(c.code), c.plain) << c.code;
    }
    // The size is in bytes: two regional indicators of four UTF-8 bytes each.
    EXPECT_EQ(on.country("de").size(), 8u);
    // Emoji switched on in the Basic tier: flags appear, other glyphs stay ASCII.
    Glyphs basic = Glyphs::ascii();
    // country looks at this field alone and not at which set it belongs to, so flags can be
    // combined with the ASCII marks.
    basic.emoji = true;
    EXPECT_EQ(basic.country("de"), "\U0001F1E9\U0001F1EA");
    EXPECT_EQ(basic.play, ">");
}

}  // namespace
}  // namespace orvane::tui::theme
