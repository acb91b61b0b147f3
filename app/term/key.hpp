#pragma once
// A key press (or a mouse report, or a paste) as the terminal layer decodes
// it from the input byte stream.

#include <cstdint>
#include <string>
#include <utility>

namespace orvane::term {

enum class KeyCode : uint8_t {
    Char,  // `ch` holds the character
    Enter,
    Esc,
    Tab,
    BackTab,  // Shift+Tab (CSI Z)
    Backspace,
    Up,
    Down,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    Delete,
    Insert,
    F,      // function key `fn` (1..12)
    Mouse,  // a mouse report: `mouse` holds it
    Paste,  // a bracketed paste; `text` holds the pasted bytes
};

// A mouse report (SGR form). Cells are 0-based from the top left.
struct MouseEvent {
    enum class Kind : uint8_t { Press, Release, Drag, WheelUp, WheelDown };
    Kind kind = Kind::Press;
    uint8_t button = 0;  // 0 left, 1 middle, 2 right (Press, Release, Drag)
    uint16_t col = 0;
    uint16_t row = 0;

    bool operator==(const MouseEvent&) const = default;
};

struct KeyEvent {
    KeyCode code = KeyCode::Char;
    char32_t ch = 0;  // for KeyCode::Char
    uint8_t fn = 0;   // for KeyCode::F
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    MouseEvent mouse{};  // for KeyCode::Mouse
    std::string text;    // for KeyCode::Paste: as pasted, unchecked

    bool operator==(const KeyEvent&) const = default;

    static KeyEvent chr(char32_t c, bool ctrl = false, bool shift = false, bool alt = false) {
        return KeyEvent{KeyCode::Char, c, 0, ctrl, shift, alt, {}, {}};
    }
    static KeyEvent key(KeyCode k, bool ctrl = false, bool shift = false, bool alt = false) {
        return KeyEvent{k, 0, 0, ctrl, shift, alt, {}, {}};
    }
    static KeyEvent mouse_report(MouseEvent m, bool ctrl = false, bool shift = false,
                                 bool alt = false) {
        return KeyEvent{KeyCode::Mouse, 0, 0, ctrl, shift, alt, m, {}};
    }
    static KeyEvent paste(std::string pasted) {
        return KeyEvent{KeyCode::Paste, 0, 0, false, false, false, {}, std::move(pasted)};
    }
};

}  // namespace orvane::term
