/*
 * Turns one terminal mouse event into a message by hit testing. Whatever is not a left press or a
 * wheel step drops out first, then an open overlay closes or swallows the event, and what remains
 * is matched against the body, volume bar, list and sidebar. Nothing is kept between calls, so the
 * model and screen passed in must be the ones last drawn, or the pointer is matched to the wrong
 * row.
 */
#include "app/tui/view/mouse.hpp"

#include "app/tui/view/frame.hpp"
#include "app/tui/view/header.hpp"
#include "app/tui/view/sidebar.hpp"
#include "app/tui/view/station_list.hpp"

namespace orvane::tui::view {
namespace {

namespace msg = message::msg;
using Kind = term::MouseEvent::Kind;
using MaybeMsg = std::optional<message::Msg>;

// The display row under the pointer, when the list shows one there.
std::optional<size_t> list_row(const model::Model& m, term::Rect list, int col, int line) {
    const term::Rect inside = list.inner();
    if (!inside.contains(col, line)) return std::nullopt;
    const model::BrowseState& b = m.browse;
    // scroll_offset takes the outer height, border included, while the line counts from the first
    // inner one. With an offset of 20, a click on the third inner line gives 20 + 2 = 22.
    const size_t index =
        station_list::scroll_offset(b.display_rows.size(), b.selected, list.height) +
        size_t(line - inside.y);
    // A short list leaves blank lines below its last row; a click there picks nothing.
    if (index >= b.display_rows.size()) return std::nullopt;
    return index;
}

MaybeMsg click(const model::Model& m, const FrameLayout& l, const term::MouseEvent& e,
               std::chrono::steady_clock::time_point at) {
    const int col = e.col, line = e.row;
    const term::Rect bar = header::volume_bar(l.header);
    // Each cell is a tenth and the + 1 makes the clicked cell count: the first gives 0.1, the
    // tenth 1.0, so no click gives 0.
    if (bar.contains(col, line)) return msg::SetVolume{float(col - bar.x + 1) / 10.0f};
    if (auto row = list_row(m, l.list, col, line)) return msg::ClickRow{*row, at};
    const term::Rect side = l.sidebar.inner();
    if (side.contains(col, line)) {
        if (auto pick = sidebar::option_at(m.browse, size_t(line - side.y)))
            return msg::FilterPick{pick->first, pick->second};
    }
    return std::nullopt;
}

}  // namespace

std::optional<message::Msg> mouse_to_msg(const model::Model& m, term::Rect screen,
                                         const term::MouseEvent& e,
                                         std::chrono::steady_clock::time_point at) {
    const bool left_press = e.kind == Kind::Press && e.button == 0;
    const bool wheel = e.kind == Kind::WheelUp || e.kind == Kind::WheelDown;
    if (!left_press && !wheel) return std::nullopt;
    const FrameLayout l = frame_layout(m, screen);
    // A click beside the form must not throw away what was typed.
    if (m.overlay == model::Overlay::StationForm) return std::nullopt;
    // The wheel is swallowed here too, so the list cannot scroll behind an overlay.
    if (m.overlay != model::Overlay::None) {
        if (left_press && !l.overlay.contains(e.col, e.row)) return msg::CloseOverlay{};
        return std::nullopt;
    }
    if (wheel) {
        if (!l.body.contains(e.col, e.row)) return std::nullopt;
        return msg::ScrollList{e.kind == Kind::WheelUp ? -kWheelRows : kWheelRows};
    }
    return click(m, l, e, at);
}

}  // namespace orvane::tui::view
