#pragma once
// Colour themes, the nine-role palette, the terminal's colour tier and the two
// glyph sets the views draw with. Pure data and lookups: nothing here draws.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::tui::theme {

// One colour as the views hand it to the terminal layer: a 24-bit RGB value,
// one of the terminal's 16 standard palette entries, or the terminal's own
// default colour.
struct Color {
    enum class Kind : uint8_t { Default, Indexed, Rgb };

    Kind kind = Kind::Default;
    uint8_t index = 0;  // 0..15, for Kind::Indexed
    uint8_t r = 0;      // r, g, b for Kind::Rgb
    uint8_t g = 0;
    uint8_t b = 0;

    static constexpr Color terminal_default() { return Color{}; }
    static constexpr Color indexed(uint8_t i) { return Color{Kind::Indexed, i, 0, 0, 0}; }
    // From 0xRRGGBB.
    static constexpr Color rgb(uint32_t hex) {
        return Color{Kind::Rgb, 0, static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
                     static_cast<uint8_t>(hex)};
    }

    bool operator==(const Color&) const = default;
};

// The nine colour roles every view draws with, in record order.
struct Palette {
    Color bg;      // screen and overlay background; text of the selected row
    Color fg;      // normal text
    Color accent;  // volume, selected-row background, playing row, frames
    Color hot;     // "LIVE", "unstable", conflict message, spectrum top
    Color dim;     // secondary text, hints, unfocused titles
    Color good;    // spectrum bottom
    Color bad;     // error state, dead stations
    Color info;    // buffering, search spinner, spectrum middle
    Color bright;  // brand mark, cursor rows

    bool operator==(const Palette&) const = default;
};

// What the terminal can show.
enum class Tier : uint8_t {
    Truecolor = 0,  // 24-bit colour and the Unicode glyph set
    Basic = 1,      // the 16 standard colours and the ASCII glyph set
};

// Looks an environment variable up: its raw bytes, or nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// Reads only "NO_COLOR" and "COLORTERM": Basic when NO_COLOR exists (any
// value), Truecolor when COLORTERM is valid UTF-8 containing "truecolor" or
// "24bit", Basic otherwise.
Tier detect_tier(const EnvLookup& env);
inline Tier detect_tier() { return detect_tier(process_env); }

// One of the colour themes. The index order is fixed: it is the cycle
// order of the settings overlay and the order of the palette table. The slug
// is the stored identity (configuration key "theme").
class Theme {
public:
    enum Id : uint8_t {
        AmberCrt,
        TubeGlow,
        HifiPaper,
        ShortwaveGreen,
        CyberNeon,
        AtomicTerminal,
        MainframeBlue,
        Nord,
        Gruvbox,
        Dracula,
        Solarized,
        Catppuccin,
        RosePine,
        Monokai,
    };
    static constexpr size_t kCount = size_t(Monokai) + 1;

    constexpr Theme() = default;
    // Implicit, so that `Theme t = Theme::Nord` reads naturally.
    constexpr Theme(Id id) : id_(id) {}

    // The theme whose slug equals `slug` byte for byte; anything else
    // (unknown, empty, other case) gives AmberCrt. Never fails.
    static Theme from_slug(std::string_view slug);
    // Index 0..kCount-1; larger values wrap around.
    static Theme from_index(size_t index) { return Theme(static_cast<Id>(index % kCount)); }

    constexpr Id id() const { return id_; }
    constexpr size_t index() const { return id_; }
    std::string_view slug() const;
    std::string_view display_name() const;
    // The theme's row of the palette table; every colour is RGB.
    Palette palette() const;
    // The next theme in cycle order (the last goes back to the first).
    Theme next() const { return from_index(index() + 1); }

    bool operator==(const Theme&) const = default;

private:
    Id id_ = AmberCrt;
};

// The palette of the Basic tier, the same for every theme.
Palette basic_palette();

// What the views draw with: the theme's palette in the Truecolor tier, the
// basic palette in the Basic tier.
Palette effective_palette(Theme theme, Tier tier);

// The few symbols the views draw, in a Unicode and an ASCII variant. The
// texts point at string literals, so a copy stays valid for ever.
struct Glyphs {
    std::string_view play;          // the playing station's row
    std::string_view live;          // header "LIVE" word
    std::string_view star;          // favorite mark
    std::string_view cursor;        // cursor row
    std::string_view bullet;        // every other row
    bool emoji = false;             // country codes as flags
    std::string_view reconnecting;  // header word while a dropped stream connects again
    std::string_view spinner;       // the frames of a spinner, one character each
    std::string_view pause;         // header word while the station heard is paused
    std::string_view minus;         // before the time behind live ("−01:23")

    static Glyphs unicode(bool emoji);
    static Glyphs ascii();
    // The set for a tier: ASCII (emoji off) in Basic; Unicode in Truecolor,
    // with emoji unless `emoji_off` (the command-line option or the
    // configuration key switched them off).
    static Glyphs for_tier(Tier tier, bool emoji_off);

    // A country code for display: regional-indicator flag when `emoji`, else
    // "[XX]"; two spaces when the trimmed code is not two ASCII letters.
    std::string country(std::string_view code) const;
    // The spinner's frame for a tick count (changes every second tick).
    std::string spinner_frame(uint64_t tick_count) const;

    bool operator==(const Glyphs&) const = default;
};

}  // namespace orvane::tui::theme
