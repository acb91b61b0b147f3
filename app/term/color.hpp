#pragma once
// Colours and the text style applied to cells of a Buffer.

#include <cstdint>
#include <optional>
#include <type_traits>

namespace orvane::term {

// One of three kinds: the terminal's default colour, one of its 16 standard
// palette colours (index 0..15), or a 24-bit RGB colour. A plain value type.
struct Color {
    enum class Kind : uint8_t { Default, Indexed, Rgb };

    Kind kind = Kind::Default;
    uint8_t index = 0;            // Indexed: 0..15
    uint8_t r = 0, g = 0, b = 0;  // Rgb

    constexpr Color() = default;

    // Converts any colour record with the same three kinds and members
    // (such as the theme's palette colour), so palettes can be passed as is.
    template <class C>
    requires(!std::is_same_v<C, Color> && requires(const C& c) {
        C::Kind::Default;
        C::Kind::Indexed;
        C::Kind::Rgb;
        c.kind;
        c.index;
        c.r;
        c.g;
        c.b;
    }) constexpr Color(const C& c) {  // NOLINT: implicit on purpose
        if (c.kind == C::Kind::Indexed)
            *this = indexed(uint8_t(c.index));
        else if (c.kind == C::Kind::Rgb)
            *this = rgb(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
    }

    static constexpr Color reset() { return Color{}; }
    // Palette index 0..15 (larger values are taken modulo 16).
    static constexpr Color indexed(uint8_t i) {
        Color c;
        c.kind = Kind::Indexed;
        c.index = uint8_t(i & 15);
        return c;
    }
    static constexpr Color rgb(uint8_t red, uint8_t green, uint8_t blue) {
        Color c;
        c.kind = Kind::Rgb;
        c.r = red;
        c.g = green;
        c.b = blue;
        return c;
    }
    // 0xRRGGBB.
    static constexpr Color hex(uint32_t rrggbb) {
        return rgb(uint8_t(rrggbb >> 16), uint8_t(rrggbb >> 8), uint8_t(rrggbb));
    }

    constexpr bool operator==(const Color&) const = default;
};

// A change to apply to cells. Unset members leave the cell's value as it is,
// so Style{} keeps a cell's colours (a border "in the cells' existing colours").
struct Style {
    std::optional<Color> fg;
    std::optional<Color> bg;
    std::optional<bool> bold;

    static Style fg_only(Color c) { return Style{c, std::nullopt, std::nullopt}; }
    static Style colors(Color fore, Color back) { return Style{fore, back, std::nullopt}; }

    Style with_fg(Color c) const {
        Style s = *this;
        s.fg = c;
        return s;
    }
    Style with_bg(Color c) const {
        Style s = *this;
        s.bg = c;
        return s;
    }
    Style with_bold(bool on = true) const {
        Style s = *this;
        s.bold = on;
        return s;
    }
    // `over`'s set members win.
    Style patched(const Style& over) const {
        Style s = *this;
        if (over.fg) s.fg = over.fg;
        if (over.bg) s.bg = over.bg;
        if (over.bold) s.bold = over.bold;
        return s;
    }

    bool operator==(const Style&) const = default;
};

}  // namespace orvane::term
