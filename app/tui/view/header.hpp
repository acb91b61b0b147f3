#pragma once
// The four lines at the top of the screen: brand, playback state, the
// station last started with its details, the stream title, the volume bar
// and, below, the spectrum.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/term/buffer.hpp"
#include "app/term/widgets.hpp"
#include "app/tui/model.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view::header {

// The coloured state word for the engine status ("■ IDLE", "● LIVE", ...);
// a station heard behind live shows how far ("▶ −01:23", "⏸ PAUSED −00:42").
term::Span state_word(const model::Model& m, const theme::Palette& palette);

// The volume as ten cells and a percentage, e.g. "██████░░░░  60%".
std::string volume_text(float volume);

// The ten cells of the volume bar within the header `area` (a click on
// cell i sets the volume to (i + 1) * 10%).
term::Rect volume_bar(term::Rect area);

// A length as "MM:SS", or "H:MM:SS" from an hour on, after `sign`; whole
// seconds, cut down; a negative length counts as none.
std::string clock_text(int64_t ms, std::string_view sign = {});

// "sleep 14:59" while the sleep timer runs (time left, seconds rounded up),
// else empty.
std::string sleep_text(const model::SleepTimer& timer);

// An error's text as the header shows it: as any outside text (controls
// blanked or replaced), cut to 48 characters.
std::string error_text(std::string_view message);

// The first text line: brand, state, what a long pause lost while behind
// live, "● REC" while recording, the sleep timer, after an error its text,
// the station's name and details.
term::Line first_line(const model::Model& m, const theme::Palette& palette);

void render(const model::Model& m, const theme::Palette& palette, term::Buffer& buf,
            term::Rect area);

}  // namespace orvane::tui::view::header
