/*
 * Turns raw terminal input into key, mouse and paste events, however the bytes are split between
 * reads. feed() appends to held_, and decode_held() parses from its front: a parser returns the
 * bytes it used and perhaps a key, or NeedMore, which leaves the rest held for the next feed.
 * flush() parses again with `final` set once the held bytes have waited too long, since only time
 * tells a lone Esc from the start of a sequence. A paste start marker switches to a mode that
 * gathers bytes as they are until the end marker comes.
 */
#include "app/term/key_decoder.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "core/text/text.hpp"

namespace orvane::term {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";
// Longest parameter part of a CSI sequence waited for; longer ones are
// garbage and dropped as far as they have come.
constexpr size_t kMaxCsiParams = 64;

// NeedMore means the bytes could still become a key; none are consumed, and they are parsed again
// from their start when more arrive.
enum class Status { Done, NeedMore };

// The outcome of decoding from the start of the held bytes.
struct Parsed {
    Status status = Status::Done;
    size_t used = 0;  // bytes consumed (Done)
    // Empty when bytes are consumed without giving an event, as with unknown sequences.
    std::optional<KeyEvent> key;
    bool paste_start = false;
};

Parsed need_more() { return Parsed{Status::NeedMore, 0, std::nullopt, false}; }
Parsed drop(size_t n) { return Parsed{Status::Done, n, std::nullopt, false}; }
Parsed key(size_t n, KeyEvent k) { return Parsed{Status::Done, n, k, false}; }

bool is_upper_ascii(char32_t c) { return c >= U'A' && c <= U'Z'; }

// A plain byte carries no modifiers, so Shift is inferred from an ASCII capital.
KeyEvent char_key(char32_t c) { return KeyEvent::chr(c, false, is_upper_ascii(c)); }

// The xterm modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4 | meta 8).
KeyEvent with_modifiers(KeyEvent k, int param) {
    // For example 6 gives bits 5, Shift and Ctrl. Flags already set on the key, such as Shift from
    // a capital, are kept.
    int bits = std::max(0, param - 1);
    k.shift = k.shift || (bits & 1);
    k.alt = k.alt || (bits & 2) || (bits & 8);
    k.ctrl = k.ctrl || (bits & 4);
    return k;
}

// Keys of the single bytes below 0x20 and DEL.
KeyEvent control_key(unsigned char c) {
    switch (c) {
        case '\r':
        case '\n': return KeyEvent::key(KeyCode::Enter);
        case '\t': return KeyEvent::key(KeyCode::Tab);
        case 0x7F:
        case 0x08: return KeyEvent::key(KeyCode::Backspace);
        case 0x00: return KeyEvent::chr(U' ', true);
        default: break;
    }
    // 0x03 becomes Ctrl+c: 'a' + 3 - 1.
    if (c <= 0x1A) return KeyEvent::chr(char32_t(U'a' + c - 1), true);
    static constexpr char32_t rest[] = {U'\\', U']', U'^', U'_'};  // 0x1c..0x1f
    // Esc (0x1b) must not get here, as the index would be negative; parse() and parse_escape()
    // take it before parse_plain() is called.
    return KeyEvent::chr(rest[c - 0x1C], true);
}

size_t utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Continuation bytes, C0, C1 and everything from F5 up cannot begin a valid character.
    return 0;
}

// One key that does not start with Esc.
Parsed parse_plain(std::string_view s, bool final) {
    auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x20 || c == 0x7F) return key(1, control_key(c));
    if (c < 0x80) return key(1, char_key(c));
    size_t len = utf8_length(c);
    if (len == 0) return drop(1);  // a stray continuation byte or an invalid lead
    // The bytes present are checked before any wait for missing ones, so a broken character is
    // given up at once. Only its lead is dropped: E2 followed by 'A' still gives the key A.
    for (size_t i = 1; i < std::min(len, s.size()); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80 || b > 0xBF) return drop(1);
    }
    if (s.size() < len) return final ? drop(1) : need_more();
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(len), &cp);
    if (n != static_cast<utf8proc_ssize_t>(len)) return drop(1);  // overlong or surrogate
    if (text::is_control(char32_t(cp))) return drop(len);         // C1 controls carry no key
    return key(len, char_key(char32_t(cp)));
}

// Numbers of a CSI parameter text "1;2" (sub-parameters after ':' ignored);
// an empty number is 0.
std::vector<int> numbers(std::string_view params) {
    // Starts with one number, so callers may read p[0] even for empty text. "1;5" gives {1, 5},
    // ";5" gives {0, 5} and "97:65;5" gives {97, 5}.
    std::vector<int> out{0};
    bool sub = false;
    for (char c : params) {
        if (c == ';') {
            out.push_back(0);
            sub = false;
        } else if (c == ':') {
            sub = true;
        } else if (c >= '0' && c <= '9' && !sub) {
            // The cap keeps a long run of digits from overflowing int: the largest value before
            // the cap is 10,000,009.
            out.back() = std::min(out.back() * 10 + (c - '0'), 1'000'000);
        }
    }
    return out;
}

int param(const std::vector<int>& p, size_t i, int fallback) {
    // A missing number and a written 0 both mean the default.
    return i < p.size() && p[i] != 0 ? p[i] : fallback;
}

std::optional<KeyCode> cursor_key(char final) {
    switch (final) {
        case 'A': return KeyCode::Up;
        case 'B': return KeyCode::Down;
        case 'C': return KeyCode::Right;
        case 'D': return KeyCode::Left;
        case 'H': return KeyCode::Home;
        case 'F': return KeyCode::End;
        default: return std::nullopt;
    }
}

// rxvt's Shift+arrows: CSI a, b, c, d.
std::optional<KeyCode> rxvt_shift_key(char final) {
    switch (final) {
        case 'a': return KeyCode::Up;
        case 'b': return KeyCode::Down;
        case 'c': return KeyCode::Right;
        case 'd': return KeyCode::Left;
        default: return std::nullopt;
    }
}

std::optional<uint8_t> pf_key(char final) {  // F1..F4 as P, Q, R, S
    if (final >= 'P' && final <= 'S') return uint8_t(final - 'P' + 1);
    return std::nullopt;
}

KeyEvent function_key(uint8_t n) {
    KeyEvent k = KeyEvent::key(KeyCode::F);
    k.fn = n;
    return k;
}

// CSI n ~ keys.
std::optional<KeyEvent> tilde_key(int n) {
    switch (n) {
        case 1:
        case 7: return KeyEvent::key(KeyCode::Home);
        case 2: return KeyEvent::key(KeyCode::Insert);
        case 3: return KeyEvent::key(KeyCode::Delete);
        case 4:
        case 8: return KeyEvent::key(KeyCode::End);
        case 5: return KeyEvent::key(KeyCode::PageUp);
        case 6: return KeyEvent::key(KeyCode::PageDown);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return function_key(uint8_t(n - 10));
        // The numbering skips 16 and 22, hence the changing offset: 15 is F5, 17 is F6, 21 is F10
        // and 23 is F11.
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return function_key(uint8_t(n - 11));
        case 23:
        case 24: return function_key(uint8_t(n - 12));
        default: return std::nullopt;
    }
}

// A key given by its code point (CSI u and xterm's CSI 27;m;c~).
std::optional<KeyEvent> codepoint_key(int cp) {
    // Named keys come first, because the test below turns control characters away.
    switch (cp) {
        case 13: return KeyEvent::key(KeyCode::Enter);
        case 9: return KeyEvent::key(KeyCode::Tab);
        case 27: return KeyEvent::key(KeyCode::Esc);
        case 127:
        case 8: return KeyEvent::key(KeyCode::Backspace);
        default: break;
    }
    if (cp <= 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
        text::is_control(char32_t(cp)))
        return std::nullopt;
    return char_key(char32_t(cp));
}

std::optional<KeyEvent> csi_key(std::string_view params, std::string_view inter, char final) {
    if (!inter.empty()) return std::nullopt;
    // Private parameters: SGR mouse ("<"), replies to queries.
    if (!params.empty() && params[0] >= '<' && params[0] <= '?') return std::nullopt;
    auto p = numbers(params);
    // The modifiers are the second number: "1;5" with final A is Ctrl+Up. A bare CSI A has none
    // and falls back to 1, no modifiers.
    int mods = param(p, 1, 1);
    if (auto code = cursor_key(final)) return with_modifiers(KeyEvent::key(*code), mods);
    if (auto code = rxvt_shift_key(final); code && params.empty())
        return KeyEvent::key(*code, false, true);
    if (auto fn = pf_key(final)) return with_modifiers(function_key(*fn), mods);
    if (final == 'Z') return with_modifiers(KeyEvent::key(KeyCode::BackTab, false, true), mods);
    if (final == 'u') {
        auto k = codepoint_key(p[0]);
        return k ? std::optional(with_modifiers(*k, mods)) : std::nullopt;
    }
    if (final == '~') {
        // Here the code point is the third number: "27;5;13~" is Ctrl+Enter. If it is missing, the
        // 0 passed on gives no key.
        if (p[0] == 27) {
            auto k = codepoint_key(param(p, 2, 0));
            return k ? std::optional(with_modifiers(*k, mods)) : std::nullopt;
        }
        auto k = tilde_key(p[0]);
        return k ? std::optional(with_modifiers(*k, mods)) : std::nullopt;
    }
    return std::nullopt;  // mouse (urxvt), focus and everything unknown
}

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// An SGR mouse report: CSI < button ; column ; line M (press, drag, wheel)
// or m (release). The button number carries Shift 4, Alt 8, Ctrl 16,
// motion 32 and wheel 64. Motion without a button, horizontal wheels and
// the extra buttons give nothing.
std::optional<KeyEvent> sgr_mouse(std::string_view params, bool pressed) {
    auto p = numbers(params);
    // Columns and lines count from 1, so 0 is refused before the subtraction below.
    if (p.size() != 3 || p[1] < 1 || p[2] < 1 || p[0] >= 128) return std::nullopt;
    const int b = p[0];
    MouseEvent m;
    m.col = uint16_t(std::min(p[1] - 1, 0xFFFF));
    m.row = uint16_t(std::min(p[2] - 1, 0xFFFF));
    if (b & 64) {
        // Low bits 0 and 1 are wheel up and down; 2 and 3 are the horizontal wheel.
        if ((b & 3) > 1 || !pressed) return std::nullopt;
        m.kind = (b & 3) == 0 ? MouseEvent::Kind::WheelUp : MouseEvent::Kind::WheelDown;
    } else {
        m.button = uint8_t(b & 3);
        // 3 stands for no button, so 35 (32 + 3) is bare motion. 36 (32 + 4) is a left drag with
        // Shift.
        if (m.button == 3) return std::nullopt;
        m.kind = !pressed   ? MouseEvent::Kind::Release
                 : (b & 32) ? MouseEvent::Kind::Drag
                            : MouseEvent::Kind::Press;
    }
    return KeyEvent::mouse_report(m, (b & 16) != 0, (b & 4) != 0, (b & 8) != 0);
}

// s starts with Esc "[".
Parsed parse_csi(std::string_view s, bool final) {
    // This is either Alt+[ or the start of a sequence; it counts as the key only once the wait is
    // over.
    if (s.size() == 2) return final ? key(2, KeyEvent::chr(U'[', false, false, true)) : need_more();
    if (s[2] == '[') {  // Linux console F1..F5: Esc [ [ A..E
        if (s.size() == 3) return final ? drop(3) : need_more();
        if (in(static_cast<unsigned char>(s[3]), 'A', 'E'))
            return key(4, function_key(uint8_t(s[3] - 'A' + 1)));
        return drop(3);
    }
    if (s[2] == 'M') {  // X10 mouse: Esc [ M and three raw bytes
        // The raw bytes are waited for and thrown away together, as they would otherwise come out
        // as typed characters.
        if (s.size() < 6) return final ? drop(s.size()) : need_more();
        return drop(6);
    }
    // Parameter bytes come first, then intermediate bytes, then one final byte that ends the
    // sequence.
    size_t i = 2;
    while (i < s.size() && in(static_cast<unsigned char>(s[i]), 0x30, 0x3F)) ++i;
    size_t params_end = i;
    while (i < s.size() && in(static_cast<unsigned char>(s[i]), 0x20, 0x2F)) ++i;
    if (i == s.size()) {
        if (final || i - 2 > kMaxCsiParams) return drop(i);
        return need_more();
    }
    auto f = static_cast<unsigned char>(s[i]);
    // With Esc [ 1 Esc [ A, the first three bytes go and the second Esc still leads to Up.
    if (!in(f, 0x40, 0x7E)) return drop(i);  // broken off: the byte starts afresh
    std::string_view params = s.substr(2, params_end - 2);
    std::string_view inter = s.substr(params_end, i - params_end);
    if (f == '~' && inter.empty() && params == "200")
        return Parsed{Status::Done, i + 1, std::nullopt, true};
    Parsed p = drop(i + 1);
    // Has to come before csi_key(), which refuses private parameters.
    if (inter.empty() && params.starts_with('<') && (f == 'M' || f == 'm')) {
        p.key = sgr_mouse(params.substr(1), f == 'M');
        return p;
    }
    p.key = csi_key(params, inter, char(f));
    return p;
}

// s starts with Esc "O".
Parsed parse_ss3(std::string_view s, bool final) {
    if (s.size() == 2) return final ? key(2, KeyEvent::chr(U'O', false, true, true)) : need_more();
    // A modifier may stand between the O and the letter: Esc O 5 A is Ctrl+Up. At most four digits
    // are read.
    size_t i = 2;
    while (i < s.size() && i < 6 && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == s.size()) return final ? drop(i) : need_more();
    auto f = static_cast<unsigned char>(s[i]);
    if (!in(f, 0x40, 0x7E)) return drop(i);
    int mods = i > 2 ? numbers(s.substr(2, i - 2))[0] : 1;
    Parsed p = drop(i + 1);
    if (auto code = cursor_key(char(f)))
        p.key = with_modifiers(KeyEvent::key(*code), mods);
    else if (auto fn = pf_key(char(f)))
        p.key = with_modifiers(function_key(*fn), mods);
    else if (f == 'M')
        p.key = with_modifiers(KeyEvent::key(KeyCode::Enter), mods);  // keypad Enter
    return p;
}

// s starts with Esc.
Parsed parse_escape(std::string_view s, bool final) {
    if (s.size() == 1) return final ? key(1, KeyEvent::key(KeyCode::Esc)) : need_more();
    if (s[1] == '[') return parse_csi(s, final);
    if (s[1] == 'O') return parse_ss3(s, final);
    // Only the first Esc is used, so the second can open a sequence: Esc Esc [ A gives Esc, then
    // Up.
    if (s[1] == kEsc) return key(1, KeyEvent::key(KeyCode::Esc));
    Parsed inner = parse_plain(s.substr(1), final);
    // The leading Esc stays held too, so Alt is not lost when a multi-byte character arrives in
    // pieces.
    if (inner.status == Status::NeedMore) return inner;
    if (!inner.key) return key(1, KeyEvent::key(KeyCode::Esc));  // Esc, then an invalid byte
    inner.key->alt = true;
    // Counts the Esc, which parse_plain() did not see.
    inner.used += 1;
    return inner;
}

Parsed parse(std::string_view s, bool final) {
    // s must not be empty; decode_held() checks that first.
    return s[0] == kEsc ? parse_escape(s, final) : parse_plain(s, final);
}

}  // namespace

// Outside a paste, `final` makes each parser settle for a key or a drop, so nothing stays held
// afterwards.
void KeyDecoder::decode_held(std::vector<KeyEvent>& out, bool final) {
    size_t pos = 0;
    while (true) {
        if (in_paste_) {
            size_t end = held_.find(kPasteEnd, pos);
            if (end == std::string::npos) {
                // Keep only what may be the start of the end marker.
                size_t keep = std::max(
                    pos, held_.size() - std::min(held_.size() - pos, kPasteEnd.size() - 1));
                // The marker has 6 bytes, so up to 5 at the end are held back in case it is split
                // between reads: of 10 bytes, 5 are added and 5 kept.
                add_pasted(std::string_view(held_).substr(pos, keep - pos));
                pos = keep;
                break;
            }
            add_pasted(std::string_view(held_).substr(pos, end - pos));
            pos = end + kPasteEnd.size();
            in_paste_ = false;
            out.push_back(KeyEvent::paste(std::move(pasted_)));
            // A moved-from string has no certain content, so it is emptied for the next paste.
            pasted_.clear();
            // Bytes after the marker are ordinary keys again, even in the same read.
            continue;
        }
        if (pos >= held_.size()) break;
        Parsed p = parse(std::string_view(held_).substr(pos), final);
        if (p.status == Status::NeedMore) break;
        // At least one byte goes each time, so the loop cannot stand still.
        pos += std::max<size_t>(p.used, 1);
        if (p.key) out.push_back(*p.key);
        if (p.paste_start) in_paste_ = true;
    }
    // Erased once at the end, as the views parsed above point into held_.
    held_.erase(0, pos);
}

void KeyDecoder::add_pasted(std::string_view bytes) {
    // Bytes beyond kMaxPaste are discarded, but the caller still searches them for the end marker,
    // so a long paste ends normally. The inner min keeps the unsigned subtraction from wrapping.
    size_t room = kMaxPaste - std::min(kMaxPaste, pasted_.size());
    pasted_.append(bytes.substr(0, room));
}

std::vector<KeyEvent> KeyDecoder::flush(Clock::time_point now) {
    std::vector<KeyEvent> out;
    if (!in_paste_ && !held_.empty() && now - last_input_ >= kEscTimeout) decode_held(out, true);
    // A paste whose end marker never comes is given up without an event; otherwise later typing
    // would be swallowed as pasted text.
    if (in_paste_ && now - last_input_ >= kPasteTimeout) {
        in_paste_ = false;
        held_.clear();
        pasted_.clear();
    }
    return out;
}

std::vector<KeyEvent> KeyDecoder::feed(std::string_view bytes, Clock::time_point now) {
    // Runs before the new bytes are added and last_input_ moves: an Esc that has waited long
    // enough becomes a key of its own instead of joining them.
    std::vector<KeyEvent> out = flush(now);
    if (bytes.empty()) return out;
    last_input_ = now;
    held_.append(bytes);
    decode_held(out, false);
    return out;
}

// The time at which the caller should call flush() if no input comes first. flush() compares with
// >=, so calling it exactly then is enough.
std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
    if (in_paste_) return last_input_ + kPasteTimeout;
    if (!held_.empty()) return last_input_ + kEscTimeout;
    return std::nullopt;
}

}  // namespace orvane::term
