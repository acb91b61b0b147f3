#include "app/tui/view/overlay_help.hpp"

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"

namespace orvane::tui::view::overlay_help {

// Fixed text: it shows the default keys even after the key map was changed.
const std::vector<std::string_view>& help_lines() {
    static const std::vector<std::string_view> lines = {
        "PLAYBACK & LIST",
        "  ↑↓ j k    move cursor",
        "  ⇕ J K     page (10 rows)",
        "  ↵         play station",
        "  r         shuffle (random station)",
        "  o         cycle sort (default/name/country/bitrate)",
        "  s         stop",
        "  f         toggle favorite",
        "  B         blacklist / block",
        "  [ ]       volume",
        "  z         sleep timer (off/15/30/60/90 min)",
        "",
        "FILTERS & STATUS",
        "  ⇥ tab     filter focus on/off",
        "  h l ←→    switch group (in filters)",
        "  c / C     clear group / all",
        "  /         search",
        "  h         hide dead + unstable (in list)",
        "  status: all · favorites · recent · blocked",
        "  ✗ dead   ⚠ unstable (he-aac / aac+)",
        "",
        "OVERLAYS",
        "  ,         settings (toggle)",
        "  ?         help (toggle)",
        "  esc / q   dismiss / quit",
    };
    return lines;
}

void render(const model::Model&, const theme::Palette& p, term::Buffer& buf, term::Rect area) {
    std::vector<term::Line> lines;
    lines.reserve(help_lines().size());
    for (std::string_view l : help_lines()) lines.emplace_back(std::string(l), fg(p.fg));
    draw_overlay_box(p, buf, area, "help · keybindings", lines);
}

}  // namespace orvane::tui::view::overlay_help
