/*
 * Draws one 80 by 24 frame of a newly built model and prints its lines, to show that drawing
 * completes.
 */
#include <gtest/gtest.h>
#include "app/tui/view/frame.hpp"
TEST(Smoke, Draws) {
    orvane::tui::model::Model m(orvane::tui::theme::Theme{}, orvane::tui::theme::Tier::Truecolor,
                                orvane::tui::theme::Glyphs::unicode(true));
    orvane::term::Buffer b(80, 24);
    orvane::tui::view::draw_frame(m, b);
    for (int y = 0; y < 24; ++y) printf("%s\n", b.line_text(uint16_t(y)).c_str());
}
