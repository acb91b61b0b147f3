// Overlays, settings and the key-binding editor.

#include <algorithm>

#include "app/tui/update_areas.hpp"

namespace orvane::tui::update::rules {
namespace {

constexpr float kFftDivisorMin = 2.0f;
constexpr float kFftDivisorMax = 24.0f;

}  // namespace

Effects OverlayRules::operator()(msg::Quit) {
    // Only raises a flag in the model; no effect is returned to stop playback or save anything.
    m_.quit = true;
    return {};
}
Effects OverlayRules::operator()(msg::OpenSettings) { return open(model::Overlay::Settings); }
Effects OverlayRules::operator()(msg::OpenHelp) {
    // Help opens at its first line each time, wherever it was scrolled to before.
    m_.help_top = 0;
    return open(model::Overlay::Help);
}
Effects OverlayRules::operator()(msg::HelpScroll s) {
    // Down as far as the last line at the top, so every key press moves
    // the text whatever the screen's height.
    const auto last = static_cast<int64_t>(m_.help_lines > 0 ? m_.help_lines - 1 : 0);
    // Signed, so scrolling up past the start gives a negative number that clamps to 0. With 40
    // lines, the highest top is 39.
    const int64_t top = static_cast<int64_t>(m_.help_top) + s.lines;
    m_.help_top = static_cast<size_t>(std::clamp<int64_t>(top, 0, last));
    return {};
}
Effects OverlayRules::operator()(msg::CloseOverlay) { return open(model::Overlay::None); }
Effects OverlayRules::operator()(msg::SettingsMove mv) {
    m_.settings_row = step(m_.settings_row, mv.down, model::kSettingsRows.size());
    return {};
}
Effects OverlayRules::operator()(msg::SettingsActivate) { return activate_setting(); }
// Only two settings react to an adjustment, each in steps of 1; on the other rows it does nothing.
Effects OverlayRules::operator()(msg::SettingsAdjust adj) {
    if (current_setting() == model::Setting::LoudnessTarget) {
        float next = m_.leveling.target_lufs + (adj.increase ? 1.0f : -1.0f);
        // Clamped before it is stored, so the model and the effect sent below carry the same
        // allowed value.
        m_.leveling.target_lufs = audio::clamp_loudness_target(next);
        return {effect::SetLeveling{m_.leveling}};
    }
    if (current_setting() == model::Setting::FftDivisor) {
        float next = m_.fft_divisor + (adj.increase ? 1.0f : -1.0f);
        // At 24 a further increase gives 25, which is cut back to 24. No effect is returned: the
        // value lives in the model alone.
        m_.fft_divisor = std::clamp(next, kFftDivisorMin, kFftDivisorMax);
    }
    return {};
}

Effects OverlayRules::operator()(msg::KeybindMove mv) {
    m_.keybind_row = step(m_.keybind_row, mv.down, keybind::kActionCount);
    return {};
}
Effects OverlayRules::operator()(msg::KeybindStartCapture) {
    // Stays set until bind receives a chord or the editor is opened again from the settings. The
    // message of an earlier attempt goes away here.
    m_.capturing = true;
    m_.keybind_message.reset();
    return {};
}
Effects OverlayRules::operator()(msg::KeybindCaptured c) { return bind(c.chord); }
Effects OverlayRules::operator()(msg::KeybindReset) {
    // Puts back the whole default keymap, not just the binding under the cursor.
    m_.keymap = keybind::Keymap();
    m_.keybind_message.reset();
    return {};
}
Effects OverlayRules::operator()(msg::Notice n) { return notice(m_, clock_(), std::move(n.text)); }

Effects OverlayRules::open(model::Overlay o) {
    // The model holds a single overlay, so opening one replaces the other. CloseOverlay passes
    // None, which means that leaving the key-binding editor this way does not lead back to the
    // settings.
    m_.overlay = o;
    return {};
}

Effects OverlayRules::activate_setting() {
    // Crossfade and leveling return from inside the switch, because their change must also be sent
    // out as an effect. The other cases change only the model and fall through to the empty
    // result.
    switch (current_setting()) {
        case model::Setting::Theme: m_.theme = m_.theme.next(); break;
        case model::Setting::Glyphs: m_.glyphs.emoji = !m_.glyphs.emoji; break;
        case model::Setting::Crossfade:
            m_.crossfade = !m_.crossfade;
            return {effect::SetCrossfade{m_.crossfade}};
        case model::Setting::Leveling:
            // A switch between two modes: Station turns Off, and whatever else is set becomes
            // Station.
            m_.leveling.mode = m_.leveling.mode == audio::LoudnessMode::Station
                                   ? audio::LoudnessMode::Off
                                   : audio::LoudnessMode::Station;
            return {effect::SetLeveling{m_.leveling}};
        case model::Setting::LoudnessTarget: break;  // adjusted, not activated
        case model::Setting::Spectrum: m_.spectrum_style = model::next(m_.spectrum_style); break;
        case model::Setting::Keybindings:
            m_.keybind_row = 0;
            // A capture or message left from an earlier visit must not carry over into the editor,
            // so both are cleared along with the row.
            m_.capturing = false;
            m_.overlay = model::Overlay::Keybind;
            m_.keybind_message.reset();
            break;
        case model::Setting::FftDivisor: break;  // adjusted, not activated
    }
    return {};
}

// The setting under the settings cursor (kept in range by SettingsMove; a
// stray value counts as the last row).
model::Setting OverlayRules::current_setting() const {
    return model::kSettingsRows[std::min(m_.settings_row, model::kSettingsRows.size() - 1)].setting;
}

Effects OverlayRules::bind(const keybind::KeyChord& chord) {
    // Capture ends whatever the outcome, so after a conflict the user has to start it again to try
    // another chord.
    m_.capturing = false;
    // Esc cancels and leaves the keymap as it was. Only the key code is compared, so Esc with a
    // modifier cancels too, and Esc cannot be bound here.
    if (chord.code == keybind::ChordCode::special(keybind::SpecialKey::Esc)) return {};
    size_t row = std::min(m_.keybind_row, keybind::kActionCount - 1);
    keybind::Action action = keybind::kAllActions[row];
    // A chord that another action holds is refused rather than taken from it; the message names
    // that action, and the old binding stays.
    if (auto other = m_.keymap.conflict(chord, action)) {
        m_.keybind_message = "already bound to " + std::string(keybind::label(*other));
    } else {
        m_.keymap.set(action, chord);
        m_.keybind_message.reset();
    }
    return {};
}

}  // namespace orvane::tui::update::rules
