#pragma once
// A key press as the terminal layer decodes it from the input byte stream.

#include <cstdint>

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
    F,  // function key `fn` (1..12)
};

struct KeyEvent {
    KeyCode code = KeyCode::Char;
    char32_t ch = 0;  // for KeyCode::Char
    uint8_t fn = 0;   // for KeyCode::F
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    bool operator==(const KeyEvent&) const = default;

    static KeyEvent chr(char32_t c, bool ctrl = false, bool shift = false, bool alt = false) {
        return KeyEvent{KeyCode::Char, c, 0, ctrl, shift, alt};
    }
    static KeyEvent key(KeyCode k, bool ctrl = false, bool shift = false, bool alt = false) {
        return KeyEvent{k, 0, 0, ctrl, shift, alt};
    }
};

}  // namespace orvane::term
