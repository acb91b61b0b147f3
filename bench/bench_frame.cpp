// Frame cost at 200 x 60: drawing a screen full of styled text into the cell
// buffer and diffing it against the previous frame. Reports the time per
// frame, the bytes of an unchanged frame (must be 0), of a one-row scroll and
// of a full redraw. Target for one full frame of the interface: 2 ms.
//
//   bench_frame [stations-55k.json.gz]
// The first half draws plain widgets with station names from the test fixture (many
// scripts). The second half, given the dump, loads all its stations into the model and
// draws the whole interface (header with spectrum, list, hint line) with the
// views, as the main loop does every frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/term/layout.hpp"
#include "app/term/renderer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/view/frame.hpp"
#include "core/catalog/station.hpp"

extern char** environ;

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
                names.push_back(s["name"].get<std::string>() + "  " +
                                s.value("tags", std::string()));
    if (names.empty())
        names.push_back("Radio 日本語 Радио 📻 station with a longer name for the width");
    return names;
}

// A list screen: a box with a title, one styled line per row, the cursor row
// highlighted, a hint line.
void draw_screen(Buffer& buf, const std::vector<std::string>& names, size_t offset) {
    const Color bg = Color::hex(0x15100b), fg = Color::hex(0xd49a3a), accent = Color::hex(0xffc457),
                dim = Color::hex(0x6e5430);
    paint(buf, buf.area(), Style::colors(fg, bg));
    auto rows = split_vertical(buf.area(),
                               {Constraint::length(4), Constraint::min(0), Constraint::length(1)});
    draw_text(buf, rows[0], "▌OV · ORVANE  ● LIVE  some station",
              Style::fg_only(accent).with_bold());
    Rect inner = draw_box(buf, rows[1], "SEARCH     55052 results · sort: default");
    std::vector<Line> lines;
    lines.reserve(inner.height);
    for (size_t i = 0; i < inner.height; ++i) {
        const std::string& name = names[(offset + i) % names.size()];
        Line l;
        l.add("· ", Style::fg_only(dim))
            .add("  ")
            .add(name, Style::fg_only(fg))
            .add("  DE  MP3 128k", Style::fg_only(dim));
        lines.push_back(std::move(l));
    }
    draw_list(buf, inner, lines, inner.height / 2, Style::colors(bg, accent).with_bold());
    draw_text(buf, rows[2], "↑↓ select   ↵ play   / search   q quit", Style::fg_only(dim));
}

struct Timing {
    double median_us;
    double mean_us;
    double max_us;
    double cpu_us;  // this thread's CPU time per frame, on average
};

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// The machine is shared, so the median wall time and the CPU time are the
// figures to read.
template <class F>
Timing time_frames(int n, F&& frame) {
    std::vector<double> us;
    us.reserve(size_t(n));
    const double cpu_start = thread_cpu_us();
    for (int i = 0; i < n; ++i) {
        auto start = Clock::now();
        frame(i);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const double cpu = (thread_cpu_us() - cpu_start) / n;
    double total = 0;
    for (double u : us) total += u;
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], total / n, us.back(), cpu};
}

// The dump unpacked by gzip, run without a shell so the path is only ever an
// argument. Empty on failure.
std::string gunzip(const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string arg = path;
    char gzip[] = "gzip", dc[] = "-dc";
    char* argv[] = {gzip, dc, arg.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char chunk[1 << 16];
        ssize_t n;
        while ((n = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
    }
    close(fds[0]);
    return out;
}

namespace model = orvane::tui::model;
namespace theme = orvane::tui::theme;

// The interface as it looks while a station plays: every station of the dump
// listed, a stream title, a 200-band spectrum, the cursor in mid-list.
model::Model playing_model(std::vector<orvane::catalog::Station> stations) {
    model::Model m(theme::Theme{}, theme::Tier::Truecolor, theme::Glyphs::unicode(true));
    m.browse.rows.reserve(stations.size());
    for (const auto& s : stations) m.browse.rows.push_back(model::station_to_row(s, false, false));
    m.browse.derive_rows();
    m.browse.selected = m.browse.display_rows.size() / 2;
    m.browse.facets.countries = {{"US", 9000}, {"DE", 5000}, {"RU", 3000}};
    m.browse.facets.tags = {{"pop", 4000}, {"rock", 3000}, {"news", 2000}};
    m.browse.facets.codecs = {{"MP3", 30000}, {"AAC", 15000}, {"AAC+", 5000}};
    const model::StationRow& playing = m.browse.display_rows[m.browse.selected + 3];
    m.now_playing.uuid = playing.uuid;
    m.now_playing.name = playing.name;
    m.now_playing.country = playing.country;
    m.now_playing.codec = playing.codec;
    m.now_playing.bitrate = playing.bitrate;
    m.now_playing.title = "Artist - Song";
    m.status = orvane::audio::status::Playing{44100, 2, std::nullopt};
    m.spectrum_bars.assign(200, 0.0f);
    return m;
}

// New bar heights, as after one analysis of moving audio.
void move_spectrum(model::Model& m, size_t frame) {
    for (size_t i = 0; i < m.spectrum_bars.size(); ++i)
        m.spectrum_bars[i] = float((i * 7 + frame * 13) % 100) / 100.0f;
}

int bench_interface(const std::string& dump) {
    std::string json = gunzip(dump);
    auto stations = orvane::catalog::decode_stations(json);
    if (!stations.ok()) {
        std::fprintf(stderr, "cannot read %s: %s\n", dump.c_str(),
                     json.empty() ? "gzip failed" : stations.error().message.c_str());
        return 1;
    }
    model::Model m = playing_model(std::move(stations.value()));
    Screen screen;
    std::string out;
    orvane::tui::view::FrameMemo memo;  // kept between frames, as the main loop does
    auto frame = [&] {
        orvane::tui::view::draw_frame(m, screen.begin_uncleared(200, 60), memo);
        out.clear();
        screen.finish(out);
        return out.size();
    };
    size_t full = frame();
    size_t unchanged = frame();
    m.browse.selected += 1;
    size_t scrolled = frame();
    move_spectrum(m, 1);
    size_t spectrum_only = frame();

    const size_t start = m.browse.selected;
    Timing same = time_frames(500, [&](int) { frame(); });
    // A station playing with the analyzer at 30 frames a second and nobody
    // at the keys: the bars are all that moves.
    Timing playing = time_frames(500, [&](int i) {
        move_spectrum(m, size_t(i));
        frame();
    });
    // The same frames drawn from nothing each time (no memo).
    Timing playing_fresh = time_frames(500, [&](int i) {
        move_spectrum(m, size_t(i));
        orvane::tui::view::draw_frame(m, screen.begin(200, 60));
        out.clear();
        screen.finish(out);
    });
    Timing scroll = time_frames(500, [&](int i) {
        m.browse.selected = start + size_t(i);
        move_spectrum(m, size_t(i));
        frame();
    });
    m.browse.focus = model::focus::Sidebar{1, 2};
    Timing sidebar = time_frames(500, [&](int i) {
        m.browse.selected = start + size_t(i);
        move_spectrum(m, size_t(i));
        frame();
    });
    std::printf(
        "interface 200x60, %zu rows: full redraw %zu bytes, unchanged frame %zu bytes, "
        "one-row scroll %zu bytes, spectrum change %zu bytes\n",
        m.browse.display_rows.size(), full, unchanged, scrolled, spectrum_only);
    std::printf(
        "interface frames (draw + diff): unchanged median %.0f us (max %.0f); "
        "scroll + spectrum median %.0f us (mean %.0f, max %.0f); with sidebar median %.0f us\n",
        same.median_us, same.max_us, scroll.median_us, scroll.mean_us, scroll.max_us,
        sidebar.median_us);
    std::printf(
        "interface CPU per frame: unchanged %.0f us, spectrum only %.0f us (wall median %.0f; "
        "without the memo %.0f us), scroll + spectrum %.0f us, with sidebar %.0f us\n",
        same.cpu_us, playing.cpu_us, playing.median_us, playing_fresh.cpu_us, scroll.cpu_us,
        sidebar.cpu_us);
    return unchanged == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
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
    std::printf(
        "200x60 buffer + diff: full redraw %zu bytes, unchanged frame %zu bytes, one-row scroll "
        "%zu bytes\n",
        full, unchanged, scrolled);
    std::printf(
        "unchanged frames: median %.0f us (mean %.0f, max %.0f); scrolling frames: median %.0f us "
        "(mean %.0f, max %.0f)\n",
        same.median_us, same.mean_us, same.max_us, scroll.median_us, scroll.mean_us, scroll.max_us);
    if (unchanged != 0) return 1;
    if (argc > 1) return bench_interface(argv[1]);
    std::printf("(give the path of stations-55k.json.gz to measure the whole interface)\n");
    return 0;
}
