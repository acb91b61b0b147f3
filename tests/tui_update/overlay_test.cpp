// Overlays, the settings overlay and the key-binding editor.

#include "cases.hpp"

namespace orvane::tui::testing {
namespace {

using keybind::Action;
using keybind::KeyChord;
using keybind::SpecialKey;
using model::Overlay;
using model::SpectrumStyle;

// Runs messages for the settings, help and key-binding overlays through tables of cases and checks
// the model that comes out. Each case has a name, a setup that edits a Model (or nullptr), one
// message, a check on the resulting Model and the effects expected, with {} for none. The at_
// helpers return closures that open an overlay and place its cursor, so they serve as a whole
// setup or as the first step of a longer one. In the settings cases the row decides what a message
// changes, and the crossfade and leveling rows also expect an effect for the engine.
auto at_settings_row(size_t row) {
    return [row](Model& m) {
        m.overlay = Overlay::Settings;
        m.settings_row = row;
    };
}

// Rows run from 0 to 7, as the wrapping moves show: down from 7 gives 0, up from 0 gives 7.
// Activate works on rows 0 to 4 and 6, adjust on rows 5 and 7, and the crossed cases pin that the
// wrong message for a row changes nothing. The row numbers are literals, so inserting a settings
// row means renumbering them.
TEST(UpdateOverlays, OpenCloseAndSettings) {
    run_cases({
        {"quit sets the flag",
         nullptr,
         msg::Quit{},
         [](const Model& m) { EXPECT_TRUE(m.quit); },
         {}},
        {"open settings keeps its cursor",
         [](Model& m) { m.settings_row = 3; },
         msg::OpenSettings{},
         [](const Model& m) {
             EXPECT_EQ(m.overlay, Overlay::Settings);
             // Row 3 was set before opening, so putting the cursor back to 0 on opening would fail
             // here.
             EXPECT_EQ(m.settings_row, 3u);
         },
         {}},
        {"open help",
         nullptr,
         msg::OpenHelp{},
         [](const Model& m) { EXPECT_EQ(m.overlay, Overlay::Help); },
         {}},
        {"close any overlay",
         [](Model& m) { m.overlay = Overlay::Keybind; },
         msg::CloseOverlay{},
         [](const Model& m) { EXPECT_EQ(m.overlay, Overlay::None); },
         {}},
        {"settings move down wraps the last row to 0",
         at_settings_row(7),
         msg::SettingsMove{true},
         [](const Model& m) { EXPECT_EQ(m.settings_row, 0u); },
         {}},
        {"settings move up wraps 0 to the last row",
         at_settings_row(0),
         msg::SettingsMove{false},
         [](const Model& m) { EXPECT_EQ(m.settings_row, 7u); },
         {}},
        {"settings move down",
         at_settings_row(2),
         msg::SettingsMove{true},
         [](const Model& m) { EXPECT_EQ(m.settings_row, 3u); },
         {}},
        {"theme cycles forward",
         at_settings_row(0),
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_EQ(m.theme, theme::Theme::TubeGlow); },
         {}},
        {"theme after the last is the first",
         [](Model& m) {
             // The helper only returns a closure, so it is called on m at once. The theme is then
             // set to the last one, from which a step must come round to the first.
             at_settings_row(0)(m);
             m.theme = theme::Theme::Monokai;
         },
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_EQ(m.theme, theme::Theme::AmberCrt); },
         {}},
        {"glyph emoji flag flips",
         at_settings_row(1),
         msg::SettingsActivate{},
         [](const Model& m) {
             EXPECT_FALSE(m.glyphs.emoji);
             // The glyph is compared as well as the flag, because the activation must also bring
             // in the matching glyph set, here the one unicode(true) builds.
             EXPECT_EQ(m.glyphs.play, theme::Glyphs::unicode(true).play);
         },
         {}},
        {"crossfade flips and tells the engine",
         at_settings_row(2),
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_FALSE(m.crossfade); },
         {effect::SetCrossfade{false}}},
        {"crossfade back on",
         [](Model& m) {
             at_settings_row(2)(m);
             // The case before starts with crossfade on, so it is turned off by hand to test the
             // other direction. The effect carries the new value, not a request to toggle.
             m.crossfade = false;
         },
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_TRUE(m.crossfade); },
         {effect::SetCrossfade{true}}},
        {"spectrum style steps",
         at_settings_row(3),
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_EQ(m.spectrum_style, SpectrumStyle::Mirror); },
         {}},
        {"spectrum style wave back to bars",
         [](Model& m) {
             at_settings_row(3)(m);
             // Wave is the last style, so one step must wrap to Bars instead of running past the
             // end.
             m.spectrum_style = SpectrumStyle::Wave;
         },
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_EQ(m.spectrum_style, SpectrumStyle::Bars); },
         {}},
        {"key bindings row opens the editor fresh",
         [](Model& m) {
             at_settings_row(4)(m);
             // These three fields hold leftovers of an earlier visit, each unlike what a fresh
             // editor has, so forgetting any one of the resets fails its own check below.
             m.keybind_row = 7;
             m.capturing = true;
             m.keybind_message = "already bound to stop";
         },
         msg::SettingsActivate{},
         [](const Model& m) {
             EXPECT_EQ(m.overlay, Overlay::Keybind);
             EXPECT_EQ(m.keybind_row, 0u);
             EXPECT_FALSE(m.capturing);
             EXPECT_FALSE(m.keybind_message);
         },
         {}},
        {"fft row is not activated",
         at_settings_row(5),
         msg::SettingsActivate{},
         [](const Model& m) {
             // Compares the whole model with a fresh one on the same row, so a stray change to
             // another field fails the case too, not just one to fft_divisor.
             Model expected = fresh_model();
             at_settings_row(5)(expected);
             EXPECT_TRUE(m == expected);
         },
         {}},
        {"fft divisor up",
         at_settings_row(5),
         msg::SettingsAdjust{true},
         [](const Model& m) { EXPECT_EQ(m.fft_divisor, 13.0f); },
         {}},
        {"fft divisor down",
         at_settings_row(5),
         msg::SettingsAdjust{false},
         [](const Model& m) { EXPECT_EQ(m.fft_divisor, 11.0f); },
         {}},
        {"fft divisor stays at 24 going up",
         [](Model& m) {
             at_settings_row(5)(m);
             // One step is 1, as 12 to 13 above shows, so the sum here would be 25 and must be
             // held at 24. Exact float comparison works because small whole numbers have exact
             // float values.
             m.fft_divisor = 24.0f;
         },
         msg::SettingsAdjust{true},
         [](const Model& m) { EXPECT_EQ(m.fft_divisor, 24.0f); },
         {}},
        {"fft divisor stays at 2 going down",
         [](Model& m) {
             at_settings_row(5)(m);
             // The lower bound also keeps the divisor away from zero: 2 less 1 would be 1, and the
             // result must stay 2.
             m.fft_divisor = 2.0f;
         },
         msg::SettingsAdjust{false},
         [](const Model& m) { EXPECT_EQ(m.fft_divisor, 2.0f); },
         {}},
        {"adjust on another row does nothing",
         at_settings_row(4),
         msg::SettingsAdjust{true},
         [](const Model& m) { EXPECT_EQ(m.fft_divisor, 12.0f); },
         {}},
        {"leveling turns off and tells the engine",
         at_settings_row(6),
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_EQ(m.leveling.mode, audio::LoudnessMode::Off); },
         {effect::SetLeveling{{audio::LoudnessMode::Off, -18.0f}}}},
        {"leveling back on keeps its target",
         [](Model& m) {
             at_settings_row(6)(m);
             // The target differs from the -18 of the case before, so turning leveling on with a
             // default target would show up in the effect.
             m.leveling = {audio::LoudnessMode::Off, -23.0f};
         },
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_EQ(m.leveling.mode, audio::LoudnessMode::Station); },
         {effect::SetLeveling{{audio::LoudnessMode::Station, -23.0f}}}},
        {"target up a LU",
         at_settings_row(7),
         msg::SettingsAdjust{true},
         [](const Model& m) { EXPECT_EQ(m.leveling.target_lufs, -17.0f); },
         {effect::SetLeveling{{audio::LoudnessMode::Station, -17.0f}}}},
        {"target stays at -10 going up",
         [](Model& m) {
             at_settings_row(7)(m);
             // A step up would give -9, which is held at -10. The effect is expected even though
             // the value did not change, so skipping it as needless would fail here.
             m.leveling.target_lufs = -10.0f;
         },
         msg::SettingsAdjust{true},
         [](const Model& m) { EXPECT_EQ(m.leveling.target_lufs, -10.0f); },
         {effect::SetLeveling{{audio::LoudnessMode::Station, -10.0f}}}},
        {"target stays at -30 going down",
         [](Model& m) {
             at_settings_row(7)(m);
             // A step down would give -31. The effect must carry the held value, -30, so the
             // engine and the model agree.
             m.leveling.target_lufs = -30.0f;
         },
         msg::SettingsAdjust{false},
         [](const Model& m) { EXPECT_EQ(m.leveling.target_lufs, -30.0f); },
         {effect::SetLeveling{{audio::LoudnessMode::Station, -30.0f}}}},
        {"target row is not activated",
         at_settings_row(7),
         msg::SettingsActivate{},
         [](const Model& m) { EXPECT_EQ(m.leveling, audio::Leveling{}); },
         {}},
    });
}

// Row and flag are captured by value, since the closure runs after this function has returned.
// With capturing true the editor is waiting for a chord, the state the KeybindCaptured cases start
// from.
auto at_keybind_row(size_t row, bool capturing = false) {
    return [row, capturing](Model& m) {
        m.overlay = Overlay::Keybind;
        m.keybind_row = row;
        m.capturing = capturing;
    };
}

auto at_help_top(size_t top) {
    return [top](Model& m) {
        m.overlay = Overlay::Help;
        // Scrolling is bounded by this count. With 46 lines the top can be 0 to 45: 40 plus 10
        // would be 50 and stops at 45, and 4 minus 10 stops at 0.
        m.help_lines = 46;
        m.help_top = top;
    };
}

// The step from 45 back to 44 shows that surplus scrolling is not stored: a top that had silently
// run on past 45 would need several steps up before the text moved.
TEST(UpdateHelp, ScrollsWithinTheTextAndOpensAtItsTop) {
    auto top_is = [](size_t want) {
        return [want](const Model& m) { EXPECT_EQ(m.help_top, want); };
    };
    run_cases({
        {"a line down", at_help_top(0), msg::HelpScroll{1}, top_is(1), {}},
        {"a page down", at_help_top(3), msg::HelpScroll{10}, top_is(13), {}},
        {"never above the first line", at_help_top(4), msg::HelpScroll{-10}, top_is(0), {}},
        {"down as far as the last line at the top",
         at_help_top(40),
         msg::HelpScroll{10},
         top_is(45),
         {}},
        {"and no further", at_help_top(45), msg::HelpScroll{1}, top_is(45), {}},
        {"back from there moves at once", at_help_top(45), msg::HelpScroll{-1}, top_is(44), {}},
        {"opening shows the top again",
         [](Model& m) {
             at_help_top(20)(m);
             // Must follow the helper, which sets Overlay::Help. The case needs help closed with
             // its old position of 20 still there, so that opening has something to reset.
             m.overlay = Overlay::None;
         },
         msg::OpenHelp{},
         top_is(0),
         {}},
    });
}

// The cases take row 0 as play and row 1 as the action that has plain s by default, so reordering
// the actions breaks them. Esc, a free chord and a refused chord all end the capture.
TEST(UpdateKeybindEditor, MoveCaptureBindAndReset) {
    run_cases({
        {"move down wraps the last row to 0",
         at_keybind_row(keybind::kActionCount - 1),
         msg::KeybindMove{true},
         [](const Model& m) { EXPECT_EQ(m.keybind_row, 0u); },
         {}},
        {"move up wraps 0 to the last row",
         at_keybind_row(0),
         msg::KeybindMove{false},
         [](const Model& m) { EXPECT_EQ(m.keybind_row, keybind::kActionCount - 1); },
         {}},
        {"start capture clears the message",
         [](Model& m) {
             at_keybind_row(2)(m);
             m.keybind_message = "already bound to stop";
         },
         msg::KeybindStartCapture{},
         [](const Model& m) {
             EXPECT_TRUE(m.capturing);
             EXPECT_FALSE(m.keybind_message);
         },
         {}},
        {"esc cancels the capture and binds nothing",
         at_keybind_row(0, true),
         msg::KeybindCaptured{KeyChord::key(SpecialKey::Esc)},
         [](const Model& m) {
             EXPECT_FALSE(m.capturing);
             // Comparing with a whole default keymap shows that Esc was not stored for any action,
             // though it arrives as a chord like the others.
             EXPECT_TRUE(m.keymap == keybind::Keymap());
         },
         {}},
        {"a free chord replaces the binding",
         at_keybind_row(0, true),
         msg::KeybindCaptured{KeyChord::chr(U'p', true)},
         [](const Model& m) {
             EXPECT_FALSE(m.capturing);
             EXPECT_EQ(m.keymap.chord_for(Action::Play), KeyChord::chr(U'p', true));
             EXPECT_FALSE(m.keybind_message);
         },
         {}},
        {"rebinding an action to its own chord is no conflict",
         at_keybind_row(1, true),
         msg::KeybindCaptured{KeyChord::chr(U's')},
         [](const Model& m) {
             // This row holds s already, so the search for a conflict has to skip the action being
             // edited. Otherwise it would be refused just as s is on row 0 below.
             EXPECT_TRUE(m.keymap == keybind::Keymap());
             EXPECT_FALSE(m.keybind_message);
         },
         {}},
        {"the chord of stop on play is refused",
         at_keybind_row(0, true),
         msg::KeybindCaptured{KeyChord::chr(U's')},
         [](const Model& m) {
             EXPECT_FALSE(m.capturing);
             // A refusal leaves the whole map alone: stop keeps s and play keeps its old chord, so
             // no action loses its key.
             EXPECT_TRUE(m.keymap == keybind::Keymap());
             EXPECT_EQ(m.keybind_message, "already bound to stop");
         },
         {}},
        {"conflict message uses the label",
         at_keybind_row(12, true),
         msg::KeybindCaptured{KeyChord::key(SpecialKey::Enter)},
         [](const Model& m) { EXPECT_EQ(m.keybind_message, "already bound to play station"); },
         {}},
        {"rows past the last bind the last action",
         at_keybind_row(40, true),
         msg::KeybindCaptured{KeyChord::chr(U'x')},
         [](const Model& m) {
             // Row 40 lies past the last action and must be held to it, not used as an index as it
             // stands.
             EXPECT_EQ(m.keymap.chord_for(keybind::kAllActions.back()), KeyChord::chr(U'x'));
         },
         {}},
        {"reset restores the defaults",
         [](Model& m) {
             at_keybind_row(3)(m);
             // Changes one binding first, since without it the comparison with a default Keymap
             // would hold even if the reset did nothing.
             m.keymap.set(Action::Quit, KeyChord::chr(U'x'));
             m.keybind_message = "already bound to stop";
         },
         msg::KeybindReset{},
         [](const Model& m) {
             EXPECT_TRUE(m.keymap == keybind::Keymap());
             EXPECT_FALSE(m.keybind_message);
         },
         {}},
    });
}

}  // namespace
}  // namespace orvane::tui::testing
