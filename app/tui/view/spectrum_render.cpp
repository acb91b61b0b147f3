/*
 * Turns bar heights into a grid of characters and prints it line by line in colours that depend on
 * the line alone. grid works column by column: column_value picks and clamps one bar, the fill
 * function of the chosen style writes symbols into a scratch column, and that column is appended
 * to the output lines. The fill functions count lines from the top and rely on a height of at
 * least 1 and a value within 0..1.
 */
#include "app/tui/view/spectrum_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "app/tui/view/draw.hpp"

namespace orvane::tui::view::spectrum_render {
namespace {

using model::SpectrumStyle;

constexpr std::array<std::string_view, 8> kEighths = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr std::string_view kFullBlock = "█";
constexpr std::string_view kMirrorAxis = "━";
constexpr std::string_view kWaveLow = "▁";
constexpr std::string_view kWaveMid = "▄";
constexpr std::string_view kWaveHigh = "▀";

// The bar height of column `c`, clamped to 0..1; a value that is not a
// number counts as silence (it would otherwise turn into a line index).
float column_value(std::span<const float> bars, size_t c, size_t width) {
    // Bars are stretched or skipped, not averaged: with 32 bars over 64 columns, column 10 shows
    // bar 5. The bars must not be empty, which grid checks first.
    size_t j = width >= 2 ? std::min(c * bars.size() / width, bars.size() - 1) : 0;
    float v = bars[j];
    // Must come before the clamp, which lets a NaN through.
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

// Line index of a height measured in lines from the bottom, never above the top.
size_t line_from_bottom(float lines_up, size_t height) {
    long up = std::lround(lines_up);
    // In a grid 8 lines high, 3.4 lines up rounds to 3 and gives index 4.
    return up >= long(height - 1) ? 0 : height - 1 - size_t(up);
}

// One column of the grid, as the symbol of each line (null = space).
using Column = std::vector<std::string_view>;

void fill_bars(Column& col, float v) {
    const size_t h = col.size();
    // The height is counted in eighths of a line. With 4 lines and a value of 0.4 that is 12.8:
    // the bottom line is full, the next has 4.8 left, rounded up to five eighths, and the upper
    // two stay blank.
    const float e = v * float(h) * 8.0f;
    for (size_t r = 0; r < h; ++r) {
        float f = e - 8.0f * float(h - 1 - r);
        if (f <= 0.0f) continue;
        size_t idx = std::min<size_t>(size_t(std::ceil(std::min(f, 8.0f))), 8) - 1;
        col[r] = kEighths[idx];
    }
}

void fill_mirror(Column& col, float v) {
    const size_t h = col.size();
    const float m = float(h - 1) / 2.0f;
    const float reach = v * (m + 0.5f);
    for (size_t r = 0; r < h; ++r)
        if (std::fabs(float(r) - m) <= reach) col[r] = kFullBlock;
    if (v > 0.0f) col[std::min<size_t>(size_t(std::lround(m)), h - 1)] = kMirrorAxis;
}

void fill_dots(Column& col, float v) {
    if (v <= 0.0f) return;
    const size_t h = col.size();
    std::string_view dot = v > 0.66f ? "●" : v > 0.33f ? "•" : "·";
    // With 8 lines, 0.5 is 3.5 lines up, which rounds to 4 and lands on index 3.
    col[line_from_bottom(v * float(h - 1), h)] = dot;
}

// Unlike the dots, the wave also draws silence, as the low symbol on the bottom line. The fraction
// of a line picks the symbol.
void fill_wave(Column& col, float v) {
    const size_t h = col.size();
    const float a = v * float(h - 1);
    const float frac = a - std::floor(a);
    std::string_view sym = frac < 0.34f ? kWaveLow : frac < 0.67f ? kWaveMid : kWaveHigh;
    col[line_from_bottom(a, h)] = sym;
}

void fill_column(Column& col, SpectrumStyle style, float v) {
    switch (style) {
        case SpectrumStyle::Bars: fill_bars(col, v); break;
        case SpectrumStyle::Mirror: fill_mirror(col, v); break;
        case SpectrumStyle::Dots: fill_dots(col, v); break;
        case SpectrumStyle::Wave: fill_wave(col, v); break;
    }
}

}  // namespace

std::vector<std::string> grid(std::span<const float> bars, SpectrumStyle style, uint16_t width,
                              uint16_t height) {
    if (width == 0 || height == 0 || bars.empty()) return {};
    std::vector<std::string> lines(height);
    // The symbols take at most three bytes each in UTF-8.
    for (std::string& l : lines) l.reserve(size_t(width) * 3);
    Column col(height);
    for (size_t c = 0; c < width; ++c) {
        // The fill functions write just the cells they light, so the previous column has to be
        // wiped.
        std::fill(col.begin(), col.end(), std::string_view{});
        fill_column(col, style, column_value(bars, c, width));
        for (size_t r = 0; r < height; ++r) {
            if (col[r].empty())
                lines[r] += ' ';
            else
                lines[r] += col[r];
        }
    }
    return lines;
}

theme::Color line_color(const theme::Palette& palette, uint16_t line, uint16_t height) {
    // The lower limit of 1 avoids dividing by zero for a single line, which comes out hot. With 8
    // lines each of the four colours covers two.
    const float s = float(std::max<int>(int(height) - 1, 1));
    const float t = 1.0f - float(line) / s;
    if (t > 0.75f) return palette.hot;
    if (t > 0.45f) return palette.accent;
    if (t > 0.15f) return palette.info;
    return palette.good;
}

void render(std::span<const float> bars, SpectrumStyle style, const theme::Palette& palette,
            term::Buffer& buf, term::Rect area) {
    const std::vector<std::string> lines = grid(bars, style, area.width, area.height);
    for (size_t r = 0; r < lines.size(); ++r) {
        uint16_t y = uint16_t(area.y + r);
        buf.put_str(area.x, y, lines[r], fg(line_color(palette, uint16_t(r), area.height)),
                    area.width);
    }
}

}  // namespace orvane::tui::view::spectrum_render
