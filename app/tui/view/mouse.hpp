#pragma once
// Mouse translation: a click or a wheel turn becomes at most one message,
// found by testing the pointer against the rectangles of the frame as
// draw_frame lays it out for the same model and screen.

#include <chrono>
#include <optional>

#include "app/term/key.hpp"
#include "app/term/rect.hpp"
#include "app/tui/message.hpp"
#include "app/tui/model.hpp"

namespace orvane::tui::view {

// Rows the list cursor moves per wheel step.
inline constexpr int kWheelRows = 3;

// With an overlay open, a left click outside it closes it (nothing else
// reaches the screen below). Otherwise a left click on a list row, a sidebar
// option or the volume bar, or the wheel over the body. Other buttons,
// releases and drags mean nothing. `at` is when the click was read.
std::optional<message::Msg> mouse_to_msg(const model::Model& m, term::Rect screen,
                                         const term::MouseEvent& e,
                                         std::chrono::steady_clock::time_point at);

}  // namespace orvane::tui::view
