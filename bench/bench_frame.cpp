// Frame cost at 200 x 60: drawing a screen full of styled text into the cell
// buffer and diffing it against the previous frame. Reports the time per
// frame, the bytes of an unchanged frame (must be 0), of a one-row scroll and
// of a full redraw. Target for one full frame of the interface: 2 ms.
//
//   bench_frame [stations-55k.json.gz]
// The rows here are station names from the test fixture (many scripts); the
// full interface frame over the 55k directory is measured by the views'
// part of this program when present.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/term/layout.hpp"
#include "app/term/renderer.hpp"
#include "app/term/widgets.hpp"

using Clock = std::chrono::steady_clock;
using namespace orvane::term;

namespace {

std::vector<std::string> fixture_names() {
    std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/fixtures/stations/sample.json");
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> names;
    auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
    if (doc.is_array())
        for (const auto& s : doc)
            if (s.is_object() && s.contains("name") && s["name"].is_string())
                names.push_back(s["name"].get<std::string>() + "  " + s.value("tags", std::string()));
    if (names.empty()) names.push_back("Radio 日本語 Радио 📻 station with a longer name for the width");
    return names;
}

// A list screen: a box with a title, one styled line per row, the cursor row
// highlighted, a hint line.
void draw_screen(Buffer& buf, const std::vector<std::string>& names, size_t offset) {
    const Color bg = Color::hex(0x15100b), fg = Color::hex(0xd49a3a), accent = Color::hex(0xffc457),
                dim = Color::hex(0x6e5430);
    paint(buf, buf.area(), Style::colors(fg, bg));
    auto rows = split_vertical(buf.area(), {Constraint::length(4), Constraint::min(0), Constraint::length(1)});
    draw_text(buf, rows[0], "▌OV · ORVANE  ● LIVE  some station", Style::fg_only(accent).with_bold());
    Rect inner = draw_box(buf, rows[1], "SEARCH     55052 results · sort: default");
    std::vector<Line> lines;
    lines.reserve(inner.height);
    for (size_t i = 0; i < inner.height; ++i) {
        const std::string& name = names[(offset + i) % names.size()];
        Line l;
        l.add("· ", Style::fg_only(dim)).add("  ").add(name, Style::fg_only(fg)).add("  DE  MP3 128k", Style::fg_only(dim));
        lines.push_back(std::move(l));
    }
    draw_list(buf, inner, lines, inner.height / 2, Style::colors(bg, accent).with_bold());
    draw_text(buf, rows[2], "↑↓ select   ↵ play   / search   q quit", Style::fg_only(dim));
}

struct Timing {
    double median_us;
    double mean_us;
    double max_us;
};

// The machine is shared, so the median is the figure to read.
template <class F>
Timing time_frames(int n, F&& frame) {
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto start = Clock::now();
        frame(i);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    double total = 0;
    for (double u : us) total += u;
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], total / n, us.back()};
}

}  // namespace

int main() {
    const auto names = fixture_names();
    Screen screen;
    std::string out;
    auto frame = [&](size_t offset) {
        Buffer& b = screen.begin(200, 60);
        draw_screen(b, names, offset);
        out.clear();
        screen.finish(out);
        return out.size();
    };
    size_t full = frame(0);
    size_t unchanged = frame(0);
    size_t scrolled = frame(1);

    Timing same = time_frames(500, [&](int) { frame(1); });
    Timing scroll = time_frames(500, [&](int i) { frame(size_t(i)); });
    std::printf("200x60 buffer + diff: full redraw %zu bytes, unchanged frame %zu bytes, one-row scroll %zu bytes\n",
                full, unchanged, scrolled);
    std::printf("unchanged frames: median %.0f us (mean %.0f, max %.0f); scrolling frames: median %.0f us (mean %.0f, max %.0f)\n",
                same.median_us, same.mean_us, same.max_us, scroll.median_us, scroll.mean_us, scroll.max_us);
    return unchanged == 0 ? 0 : 1;
}
