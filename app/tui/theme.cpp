/*
 * Holds the colour table and the symbol sets, and chooses between them by what the environment
 * says of the terminal. detect_tier gives a Tier; effective_palette and Glyphs::for_tier each turn
 * a tier into colours or symbols, so both need the same one to match. A Theme is only an index,
 * which row_of looks up in kThemeTable, so the order of Theme::Id and the order of the rows must
 * agree. Nothing here keeps changing state.
 */
#include "app/tui/theme.hpp"

#include <array>
#include <cstdlib>

#include "core/text/text.hpp"

namespace orvane::tui::theme {
namespace {

// The colours are told apart by position alone: palette() copies entries 0 to 8 into Palette in
// its field order. Reordering either side still builds but swaps the roles.
struct ThemeRow {
    std::string_view slug;
    std::string_view display_name;
    // bg, fg, accent, hot, dim, good, bad, info, bright as 0xRRGGBB.
    std::array<uint32_t, 9> colors;
};

// One row per theme, in index order.
constexpr std::array<ThemeRow, Theme::kCount> kThemeTable = {{
    {"amber-crt",
     "amber crt",
     {0x15100b, 0xd49a3a, 0xffc457, 0xff8a3d, 0x6e5430, 0x9ec074, 0xd96a5a, 0x6fb0c8, 0xfff0c0}},
    {"tube-glow",
     "tube glow",
     {0x0b1220, 0xe5d7b8, 0xffe3a8, 0xff8a4d, 0x6a6855, 0x7fd9a8, 0xff6a6a, 0x5cc7d8, 0xfff2cc}},
    {"hifi-paper",
     "hi-fi paper",
     {0xefe6cc, 0x2e2517, 0xc5872a, 0xa13e2d, 0x8a7a5a, 0x5a7a3a, 0xb14d2d, 0x2f6680, 0x0f0a04}},
    {"shortwave-green",
     "shortwave green",
     {0x061008, 0x7fda7f, 0xb5ff8a, 0xff9d3d, 0x2d6633, 0x5fff9c, 0xff5c5c, 0x66c5ff, 0xd6ffc8}},
    {"cyber-neon",
     "cyber neon",
     {0x07041a, 0xc7c0e8, 0x00ffe1, 0xff2bd5, 0x463860, 0x6dff7f, 0xff5050, 0x5ad8ff, 0xffffff}},
    {"atomic-terminal",
     "atomic terminal",
     {0x0a1a0c, 0x4cdc60, 0x9cff66, 0xffc232, 0x1f5e2a, 0x66ff5c, 0xff5040, 0x5cffaa, 0xd2ff8c}},
    {"mainframe-blue",
     "mainframe blue",
     {0x081a3a, 0xd8e8ff, 0x66c0ff, 0xffd54a, 0x3a5a8a, 0x66e8a0, 0xff7070, 0xffb84d, 0xffffff}},
    {"nord",
     "nord",
     {0x2e3440, 0xd8dee9, 0x88c0d0, 0xd08770, 0x4c566a, 0xa3be8c, 0xbf616a, 0x81a1c1, 0xeceff4}},
    {"gruvbox",
     "gruvbox",
     {0x282828, 0xebdbb2, 0xfabd2f, 0xfe8019, 0x665c54, 0xb8bb26, 0xfb4934, 0x83a598, 0xfbf1c7}},
    {"dracula",
     "dracula",
     {0x282a36, 0xf8f8f2, 0xbd93f9, 0xff79c6, 0x6272a4, 0x50fa7b, 0xff5555, 0x8be9fd, 0xf1fa8c}},
    {"solarized",
     "solarized",
     {0x002b36, 0x93a1a1, 0x268bd2, 0xcb4b16, 0x586e75, 0x859900, 0xdc322f, 0x2aa198, 0xfdf6e3}},
    {"catppuccin",
     "catppuccin",
     {0x1e1e2e, 0xcdd6f4, 0xcba6f7, 0xf5c2e7, 0x6c7086, 0xa6e3a1, 0xf38ba8, 0x89dceb, 0xf9e2af}},
    {"rose-pine",
     "ros\u00e9 pine",
     {0x191724, 0xe0def4, 0xc4a7e7, 0xebbcba, 0x6e6a86, 0x9ccfd8, 0xeb6f92, 0x31748f, 0xf6c177}},
    // Monokai repeats accent/good and hot/bad on purpose.
    {"monokai",
     "monokai",
     {0x272822, 0xf8f8f2, 0xa6e22e, 0xf92672, 0x75715e, 0xa6e22e, 0xf92672, 0x66d9ef, 0xe6db74}},
}};

// Indexes without a bounds check. Theme::from_index wraps its argument below kCount, and the table
// has kCount rows, so the named ids all fit.
const ThemeRow& row_of(Theme t) { return kThemeTable[t.index()]; }

// Compares ranges by hand because std::isalpha depends on the locale and is undefined for negative
// char values, which bytes of UTF-8 text can be.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Copies the value, since the pointer from getenv may stop being valid once the environment
// changes. A variable set to nothing comes back as an empty string, not as nullopt.
std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

Tier detect_tier(const EnvLookup& env) {
    // Asked first, so NO_COLOR wins even when COLORTERM says truecolor.
    if (env("NO_COLOR").has_value()) return Tier::Basic;
    auto colorterm = env("COLORTERM");
    if (!colorterm || !text::is_valid_utf8(*colorterm)) return Tier::Basic;
    // A case-sensitive substring search: "xtruecolor" matches, "TrueColor" does not.
    if (colorterm->find("truecolor") != std::string::npos ||
        colorterm->find("24bit") != std::string::npos) {
        return Tier::Truecolor;
    }
    return Tier::Basic;
}

Theme Theme::from_slug(std::string_view slug) {
    // Starts at 1 because row 0 is AmberCrt, which is also the result when nothing matches.
    for (size_t i = 1; i < kCount; ++i) {
        if (kThemeTable[i].slug == slug) return from_index(i);
    }
    return Theme(AmberCrt);
}

std::string_view Theme::slug() const { return row_of(*this).slug; }
std::string_view Theme::display_name() const { return row_of(*this).display_name; }

Palette Theme::palette() const {
    const auto& c = row_of(*this).colors;
    return Palette{Color::rgb(c[0]), Color::rgb(c[1]), Color::rgb(c[2]),
                   Color::rgb(c[3]), Color::rgb(c[4]), Color::rgb(c[5]),
                   Color::rgb(c[6]), Color::rgb(c[7]), Color::rgb(c[8])};
}

Palette basic_palette() {
    // The background stays the terminal's own, and fg and bright share entry 15, so those two
    // roles look alike in this tier.
    return Palette{
        .bg = Color::terminal_default(),
        .fg = Color::indexed(15),
        .accent = Color::indexed(3),
        .hot = Color::indexed(9),
        .dim = Color::indexed(8),
        .good = Color::indexed(2),
        .bad = Color::indexed(1),
        .info = Color::indexed(6),
        .bright = Color::indexed(15),
    };
}

Palette effective_palette(Theme theme, Tier tier) {
    return tier == Tier::Truecolor ? theme.palette() : basic_palette();
}

Glyphs Glyphs::unicode(bool emoji) {
    // Filled by position in the field order of Glyphs. Most neighbours are string views, so two
    // swapped entries would still build.
    return Glyphs{"\u25b6",
                  "\u25cf",
                  "\u2605",
                  "\u25b8",
                  "\u00b7",
                  emoji,
                  "\u25d0 RECONNECTING",
                  "\u280b\u2819\u2839\u2838\u283c\u2834\u2826\u2827",
                  "\u23f8",
                  "\u2212"};
}

Glyphs Glyphs::ascii() {
    return Glyphs{">", "(*)", "*", ">", "\u00b7", false, "RECONNECTING", "|/-\\", "||", "-"};
}

// Each frame lasts two ticks. With the eight Unicode frames, tick 10 gives 10 / 2 = 5, so five are
// skipped and the sixth is returned; tick 16 gives 8 % 8 = 0, the first again.
std::string Glyphs::spinner_frame(uint64_t tick_count) const {
    const size_t frames = text::char_count(spinner);
    // An empty spinner would otherwise mean a remainder by zero below.
    if (frames == 0) return "";
    size_t pos = 0;
    // Walks scalar by scalar, because a Unicode frame takes several bytes and a byte index could
    // land inside one.
    for (size_t skip = (tick_count / 2) % frames; skip > 0; --skip) text::next_scalar(spinner, pos);
    std::string out;
    text::append_utf8(out, text::next_scalar(spinner, pos));
    return out;
}

Glyphs Glyphs::for_tier(Tier tier, bool emoji_off) {
    return tier == Tier::Basic ? ascii() : unicode(!emoji_off);
}

std::string Glyphs::country(std::string_view code) const {
    std::string_view c = text::trim(code);
    // The size is tested first, which makes c[0] and c[1] valid to read even for an empty code.
    if (c.size() != 2 || !is_ascii_letter(c[0]) || !is_ascii_letter(c[1])) return "  ";
    std::string out;
    if (!emoji) {
        out = "[";
        out += ascii_upper(c[0]);
        out += ascii_upper(c[1]);
        out += "]";
        return out;
    }
    for (char letter : c) {
        // Regional indicators follow the alphabet from U+1F1E6. For "us", U is 20 letters after A
        // and gives U+1F1FA, S is 18 after and gives U+1F1F8; the pair forms the flag.
        text::append_utf8(out, U'\U0001F1E6' + static_cast<char32_t>(ascii_upper(letter) - 'A'));
    }
    return out;
}

}  // namespace orvane::tui::theme
