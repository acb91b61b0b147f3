#pragma once
// The four lines at the top of the screen: brand, playback state, the
// station last started with its details, the stream title, the volume bar
// and, below, the spectrum.

#include <string>
#include <string_view>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::header {

// The coloured state word for the engine status ("■ IDLE", "● LIVE", ...).
term::Span state_word(const model::Model& m, const theme::Palette& palette);

// The volume as ten cells and a percentage, e.g. "██████░░░░  60%".
std::string volume_text(float volume);

// The ten cells of the volume bar within the header `area` (a click on
// cell i sets the volume to (i + 1) * 10%).
term::Rect volume_bar(term::Rect area);

// "sleep 14:59" while the sleep timer runs (time left, seconds rounded up),
// else empty.
std::string sleep_text(const model::SleepTimer& timer);

// An error's text as the header shows it: as any outside text (controls
// blanked or replaced), cut to 48 characters.
std::string error_text(std::string_view message);

// The first text line: brand, state (after an error, its text), station
// name and details.
term::Line first_line(const model::Model& m, const theme::Palette& palette);

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::header
