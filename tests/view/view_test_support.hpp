#pragma once
// Small helpers for the view tests: a model with chosen tier and glyphs,
// station rows, buffer lines as text and the colours of single cells.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/term/buffer.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::viewtest {

namespace model = tui::model;
namespace theme = tui::theme;

inline const std::string fffd = "\xEF\xBF\xBD";

inline model::Model make_model(theme::Tier tier = theme::Tier::Truecolor, bool emoji = true) {
    theme::Glyphs g =
        tier == theme::Tier::Basic ? theme::Glyphs::ascii() : theme::Glyphs::unicode(emoji);
    if (tier == theme::Tier::Basic) g.emoji = emoji;
    return model::Model(theme::Theme{}, tier, g);
}

inline theme::Palette palette_of(const model::Model& m) {
    return theme::effective_palette(m.theme, m.tier);
}

inline model::StationRow station(std::string uuid, std::string name, std::string country = "DE",
                                 std::string codec = "MP3", uint32_t bitrate = 128,
                                 std::string tags = "") {
    model::StationRow r;
    r.uuid = std::move(uuid);
    r.name = std::move(name);
    r.url = "http://127.0.0.1/" + r.uuid;
    r.country = std::move(country);
    r.codec = std::move(codec);
    r.bitrate = bitrate;
    r.tags = std::move(tags);
    return r;
}

// Lines of the whole buffer, right-padded as drawn.
inline std::vector<std::string> lines_of(const term::Buffer& b) {
    std::vector<std::string> out;
    for (uint16_t y = 0; y < b.height(); ++y) out.push_back(b.line_text(y));
    return out;
}

// The text of line y, trailing spaces removed.
inline std::string trimmed_line(const term::Buffer& b, uint16_t y) {
    std::string s = b.line_text(y);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The text of `w` cells from (x, y), trailing spaces removed.
inline std::string text_at(const term::Buffer& b, uint16_t x, uint16_t y, uint16_t w) {
    std::string s = b.text(term::Rect{x, y, w, 1});
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline term::Color tc(const theme::Color& c) { return term::Color(c); }

// The colour and weight one cell should be drawn with; `what` names it in a failure.
struct CellStyle {
    const char* what;
    uint16_t x, y;
    theme::Color fg;
    bool bold;
};

inline void expect_styles(const term::Buffer& b, const std::vector<CellStyle>& cells) {
    for (const CellStyle& c : cells) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(b.at(c.x, c.y).fg, tc(c.fg));
        EXPECT_EQ(b.at(c.x, c.y).bold, c.bold);
    }
}

// Lines by index: (index, text) pairs, for checks that pick a few lines of many.
using LinesAt = std::vector<std::pair<size_t, std::string>>;

inline void expect_lines_at(const std::vector<std::string>& lines, const LinesAt& want) {
    for (const auto& [i, text] : want) {
        ASSERT_LT(i, lines.size()) << "line " << i;
        EXPECT_EQ(lines[i], text) << "line " << i;
    }
}

// Column of the first cell whose symbol starts `needle` on line y, or -1.
inline int find_cell(const term::Buffer& b, uint16_t y, const std::string& needle) {
    for (uint16_t x = 0; x < b.width(); ++x)
        if (b.at(x, y).symbol == needle) return x;
    return -1;
}

// No cell of the buffer holds a control character.
inline void expect_no_controls(const term::Buffer& b) {
    for (uint16_t y = 0; y < b.height(); ++y)
        for (uint16_t x = 0; x < b.width(); ++x) {
            const std::string& sym = b.at(x, y).symbol;
            for (size_t i = 0; i < sym.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(sym[i]);
                ASSERT_FALSE(c < 0x20 || c == 0x7f) << "C0/DEL at " << x << "," << y;
                bool c1 = c == 0xC2 && i + 1 < sym.size() &&
                          static_cast<unsigned char>(sym[i + 1]) < 0xA0;
                ASSERT_FALSE(c1) << "C1 control at " << x << "," << y;
            }
        }
}

}  // namespace orvane::viewtest
