/*
 * Composes the top of the screen and the small texts in it. render() reserves a strip at the right
 * for the volume, puts first_line() and, when there is one, the stream title to the left of it,
 * and gives the lines left over to the spectrum. first_line() strings together the state word, the
 * notes that apply at the moment and the station's name and details. Nothing is kept between
 * calls, and volume_bar() gives render() the same geometry that clicks on the bar are tested
 * against.
 */
#include "app/tui/view/header.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/spectrum_render.hpp"
#include "core/text/text.hpp"
#include "core/util/overloaded.hpp"

namespace orvane::tui::view::header {
namespace {

constexpr std::string_view brand = "▌OV · ORVANE";
// Room for the ten cells, a space and a four-character percentage, 15 in all, plus one spare
// column.
constexpr uint16_t volume_width = 16;
// The error's text is cut here, so the station's name still shows after it.
constexpr size_t error_text_chars = 48;

// The word of a station that plays: live, behind live, or paused.
term::Span playing_word(const model::Model& m, const theme::Palette& p) {
    const audio::TimeshiftView& ts = m.timeshift;
    const std::string behind = clock_text(ts.behind_ms, m.glyphs.minus);
    // Paused is tested first, so a pause shows as such however far behind live it is.
    if (ts.paused) return {std::string(m.glyphs.pause) + " PAUSED " + behind, fg(p.info, true)};
    if (model::time_shifted(ts))
        return {std::string(m.glyphs.play) + " " + behind, fg(p.info, true)};
    return {std::string(m.glyphs.live) + " LIVE", fg(p.hot)};
}

std::string details_text(const model::Model& m) {
    const model::NowPlaying& np = m.now_playing;
    return m.glyphs.country(np.country) + " " + text::display_text(np.country) + " · " +
           text::display_text(np.codec) + " " + std::to_string(np.bitrate) + "k";
}

}  // namespace

term::Span state_word(const model::Model& m, const theme::Palette& palette) {
    const theme::Palette& p = palette;
    // There is no catch-all handler, so a new status alternative does not compile until it gets a
    // word here.
    return std::visit(Overloaded{
                          [&](const audio::status::Idle&) {
                              return term::Span{"■ IDLE", fg(p.dim)};
                          },
                          [&](const audio::status::Buffering&) {
                              return term::Span{"◐ BUFFERING", fg(p.info)};
                          },
                          [&](const audio::status::Playing&) { return playing_word(m, p); },
                          [&](const audio::status::Error&) {
                              return term::Span{"✗ ERROR", fg(p.bad)};
                          },
                          [&](const audio::status::Reconnecting&) {
                              return term::Span{std::string(m.glyphs.reconnecting) + " " +
                                                    m.glyphs.spinner_frame(m.tick_count),
                                                fg(p.info)};
                          },
                      },
                      m.status);
}

std::string volume_text(float volume) {
    // A volume that is not a number shows as silence rather than as an
    // undefined integer conversion.
    float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    int p = std::min(int(v * 100.0f), 100);
    // Rounded down to whole cells: 65% fills six, 9% none and 100% all ten.
    int filled = std::min(p / 10, 10);
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d%%", p);
    return repeat("█", size_t(filled)) + repeat("░", size_t(10 - filled)) + " " + pct;
}

term::Rect volume_bar(term::Rect area) {
    // An 80-column area leaves 64 for the text and starts the bar 64 columns in; at 16 columns or
    // fewer the bar starts at the left edge, and below 10 it shrinks to the width there is.
    const uint16_t info_w = area.width > volume_width ? uint16_t(area.width - volume_width) : 0;
    const uint16_t bar_w = std::min<uint16_t>(10, uint16_t(area.width - info_w));
    return term::Rect{uint16_t(area.x + info_w), area.y, bar_w, std::min<uint16_t>(area.height, 1)};
}

std::string clock_text(int64_t ms, std::string_view sign) {
    // Integer division drops the part second: 83999 ms gives 01:23, 3725000 ms gives 1:02:05.
    const long long s = std::max<int64_t>(ms, 0) / 1000;
    char out[48];
    if (s >= 3600)
        std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(out, sizeof out, "%02lld:%02lld", s / 60, s % 60);
    return std::string(sign) + out;
}

std::string sleep_text(const model::SleepTimer& timer) {
    if (!timer.on()) return "";
    // Rounding up keeps 0:00 from showing while time is left: 899.2 s reads 15:00. Minutes are not
    // carried into hours, so 90 minutes read 90:00.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(timer.left).count();
    char out[32];
    std::snprintf(out, sizeof out, "sleep %lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return out;
}

std::string error_text(std::string_view message) {
    // Cleaned before counting, so the limit applies to the characters shown.
    std::string clean = text::display_text(message);
    if (text::char_count(clean) <= error_text_chars) return clean;
    // 47 characters and the ellipsis make up the limit of 48.
    return std::string(first_chars(clean, error_text_chars - 1)) + "…";
}

term::Line first_line(const model::Model& m, const theme::Palette& palette) {
    term::Line line;
    line.add(std::string(brand), fg(palette.bright, true));
    line.add("  ");
    line.spans.push_back(state_word(m, palette));
    line.add("  ");
    const audio::TimeshiftView& ts = m.timeshift;
    // What a pause longer than the buffer dropped, while it matters: until
    // the listener is back at live.
    if (ts.lost_ms > 0 && model::time_shifted(ts))
        line.add(clock_text(ts.lost_ms) + " lost  ", fg(palette.bad));
    if (ts.recording) line.add(std::string(m.glyphs.live) + " REC  ", fg(palette.bad, true));
    if (m.sleep.on()) line.add(sleep_text(m.sleep) + "  ", fg(palette.info));
    // The status holds one alternative at a time, so at most one of the two texts below is added.
    if (const auto* failed = std::get_if<audio::status::Error>(&m.status)) {
        line.add(error_text(failed->message), fg(palette.bad));
        line.add("  ");
    }
    if (const auto* idle = std::get_if<audio::status::Idle>(&m.status);
        idle && !idle->reason.empty()) {
        line.add(error_text(idle->reason), fg(palette.dim));
        line.add("  ");
    }
    line.add(m.now_playing.name ? text::display_text(*m.now_playing.name) : "— idle —",
             fg(palette.fg, true));
    line.add("  ");
    line.add(details_text(m), fg(palette.dim));
    return line;
}

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area) {
    const bool has_title = m.now_playing.title.has_value();
    // Without a title the spectrum gains its line: of 4 header lines it gets 3 instead of 2. The
    // cap by the height keeps the subtraction below from wrapping.
    const uint16_t text_h = std::min<uint16_t>(has_title ? 2 : 1, area.height);
    const term::Rect text{area.x, area.y, area.width, text_h};
    const term::Rect spectrum{area.x, uint16_t(area.y + text_h), area.width,
                              uint16_t(area.height - text_h)};

    const term::Rect bar = volume_bar(area);
    // Everything left of the bar belongs to the text, so both blocks follow volume_bar() if its
    // width rule changes.
    const uint16_t info_w = uint16_t(bar.x - area.x);
    const term::Rect info{text.x, text.y, info_w, text.height};
    const term::Rect volume{bar.x, text.y, uint16_t(area.width - info_w), text.height};

    std::vector<term::Line> lines{first_line(m, palette)};
    if (has_title)
        lines.emplace_back(
            (m.songs.heard_liked ? "♥ " : "♪ ") + text::display_text(*m.now_playing.title),
            fg(palette.fg));
    term::draw_lines(buf, info, lines);
    term::draw_text(buf, volume.row(0), volume_text(m.volume), fg(palette.accent, true));

    if (!spectrum.empty() && !m.spectrum_bars.empty())
        spectrum_render::render(m.spectrum_bars, m.spectrum_style, palette, buf, spectrum);
}

}  // namespace orvane::tui::view::header
