#pragma once
// Push decoder from terminal input bytes to KeyEvents.
//
// Recognised: UTF-8 characters (ASCII capitals also carry Shift), Ctrl+letter
// (0x01..0x1a), Ctrl+Space (0x00), Enter (CR or LF), Tab, Shift+Tab (CSI Z),
// Backspace (0x7f and 0x08), Esc, Alt+key as an Esc prefix, arrows, Home, End,
// PageUp, PageDown, Insert, Delete and F1..F12 in their CSI and SS3 forms
// with the xterm modifier parameter (CSI 1;2A is Shift+Up), rxvt's
// Shift+arrows (CSI a..d), the Linux console F1..F5 (CSI [ A..E) and CSI u
// key reports; SGR mouse reports (CSI < b;x;y M or m) as KeyCode::Mouse
// events. A bracketed paste (the text between CSI 200~ and CSI 201~)
// becomes one Paste event holding the pasted bytes unchanged, the first
// `kMaxPaste` of them; the rest of a longer paste is dropped.
//
// Consumed without producing keys: mouse reports in the X10 and urxvt forms,
// focus reports, unknown escape sequences and invalid UTF-8 bytes.
//
// Time: an Esc byte may start a sequence, so a lone Esc (or an unfinished
// sequence or character) is held until more bytes arrive or `kEscTimeout`
// passes without input. The caller passes the current time with every call,
// and calls flush() when its wait for input timed out; tests never sleep.
// An unfinished paste is abandoned after `kPasteTimeout` without input, so a
// stray paste start cannot swallow keys for ever. After flush() at a time
// past both time-outs nothing is pending: every byte is consumed.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/term/key.hpp"

namespace orvane::term {

class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kEscTimeout{50};
    static constexpr std::chrono::milliseconds kPasteTimeout{1000};
    static constexpr size_t kMaxPaste = 4096;

    // Decodes `bytes`, read at `now`. Returns the keys completed by them
    // (a held Esc whose time-out had passed comes first).
    std::vector<KeyEvent> feed(std::string_view bytes, Clock::time_point now);

    // Releases what has waited for its time-out at `now`: a lone Esc becomes
    // the Esc key, Esc + "[" or "O" become Alt+"[" / Alt+"O", an unfinished
    // sequence, character or paste is dropped.
    std::vector<KeyEvent> flush(Clock::time_point now);

    // When flush() will next have something to release (nullopt: nothing
    // is held). The input wait should not last beyond it.
    std::optional<Clock::time_point> deadline() const;

    // True while bytes are held (an unfinished sequence or a paste).
    bool pending() const { return !held_.empty() || in_paste_; }

private:
    void decode_held(std::vector<KeyEvent>& out, bool final);
    void add_pasted(std::string_view bytes);

    std::string held_;                // bytes not yet decoded
    bool in_paste_ = false;           // inside a bracketed paste
    std::string pasted_;              // the paste so far (at most kMaxPaste bytes)
    Clock::time_point last_input_{};  // when the last bytes arrived
};

}  // namespace orvane::term
