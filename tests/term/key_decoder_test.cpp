/*
 * Feeds terminal bytes to a KeyDecoder and compares the keys that come out, with the time passed
 * in by hand instead of read from a clock. A table of byte strings goes through feed and then a
 * late flush, first as one read and then cut into small pieces, and both ways must give the same
 * keys. The remaining tests move the time themselves to check the Esc and paste time-outs, the cap
 * on the size of a paste, and that random input leaves nothing pending.
 */
#include "app/term/key_decoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace orvane::term;
using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;

namespace {

// The epoch of the decoder's clock. The tests depend only on differences from it, so how long a
// run takes has no effect on them.
const Clock::time_point t0{};

// Shift is derived from the character: 'B' gets the flag, 'b' and U'é' do not.
KeyEvent chr(char32_t c) { return KeyEvent::chr(c, false, c >= U'A' && c <= U'Z'); }
// Control bytes are expected as the lower-case letter without shift: byte 0x03 is ctrl 'c'.
KeyEvent ctrl(char32_t c) { return KeyEvent::chr(c, true); }
KeyEvent alt(char32_t c) { return KeyEvent::chr(c, false, c >= U'A' && c <= U'Z', true); }
// The flags come in the order ctrl, shift, alt, so k(KeyCode::Up, false, true) is Shift+Up.
KeyEvent k(KeyCode code, bool c = false, bool s = false, bool a = false) {
    return KeyEvent::key(code, c, s, a);
}
using Kind = MouseEvent::Kind;
// Column and row count from zero here, while the reports count from one: a report at 10;5 is
// expected as 9, 4.
KeyEvent mouse(Kind kind, uint16_t col, uint16_t row, uint8_t button = 0, bool c = false,
               bool s = false, bool a = false) {
    return KeyEvent::mouse_report(MouseEvent{kind, button, col, row}, c, s, a);
}

KeyEvent paste(std::string text) { return KeyEvent::paste(std::move(text)); }
// Function keys share the code F, so the number has to be set apart, after the event is made.
KeyEvent fn(uint8_t n, bool c = false, bool s = false, bool a = false) {
    KeyEvent e = KeyEvent::key(KeyCode::F, c, s, a);
    e.fn = n;
    return e;
}

// Turns a key list into text, so that a failed comparison prints both lists in full. Mouse and
// paste details are added only for events of those codes. The table compares through this text, so
// a field that is not written here is not compared there.
std::string show(const std::vector<KeyEvent>& keys) {
    std::string out;
    for (const auto& e : keys) {
        out += "{code " + std::to_string(int(e.code)) + " ch " + std::to_string(uint32_t(e.ch)) +
               " fn " + std::to_string(e.fn) + (e.ctrl ? " ctrl" : "") + (e.shift ? " shift" : "") +
               (e.alt ? " alt" : "") +
               (e.code == KeyCode::Mouse
                    ? " mouse " + std::to_string(int(e.mouse.kind)) + " button " +
                          std::to_string(e.mouse.button) + " at " + std::to_string(e.mouse.col) +
                          "," + std::to_string(e.mouse.row)
                    : "") +
               (e.code == KeyCode::Paste ? " text [" + e.text + "]" : "") + "}";
    }
    return out;
}

// Decodes in one read, then lets every time-out pass.
std::vector<KeyEvent> decode_whole(std::string_view bytes) {
    KeyDecoder d;
    auto keys = d.feed(bytes, t0);
    // Brings out what feed held back, after the keys it had already given. For the single byte
    // Esc, feed returns nothing and this call gives the key.
    auto rest = d.flush(t0 + 2s);
    keys.insert(keys.end(), rest.begin(), rest.end());
    // Holds for input that gives no key as well, such as the UTF-8 character cut short at the end
    // of its row.
    EXPECT_FALSE(d.pending());
    return keys;
}

// Decodes with the reads cut at the given sizes (all at the same instant).
std::vector<KeyEvent> decode_split(std::string_view bytes, size_t piece) {
    // One decoder takes all the pieces, because the state it carries from one read to the next is
    // what is being tested.
    KeyDecoder d;
    std::vector<KeyEvent> keys;
    for (size_t pos = 0; pos < bytes.size(); pos += piece) {
        // substr shortens the last piece by itself: 5 bytes in pieces of 3 give 3 and 2. The time
        // stays at t0, so a cut after Esc cannot look like a pause.
        auto got = d.feed(bytes.substr(pos, piece), t0);
        keys.insert(keys.end(), got.begin(), got.end());
    }
    auto rest = d.flush(t0 + 2s);
    keys.insert(keys.end(), rest.begin(), rest.end());
    EXPECT_FALSE(d.pending());
    return keys;
}

// The bytes are a std::string so that a row can hold a zero byte, which needs an explicit length
// as in the ctrl space row.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyEvent> want;
};

// Some literals are split in two because a hex escape takes in every hex digit after it: without
// the split, Esc followed by 'a' would read as the single value 0x1ba. An empty list of keys means
// that the bytes are swallowed without an event.
std::vector<Case> cases() {
    using std::string;
    // In the CSI rows the modifier is 1 plus 1 for shift, 2 for alt and 4 for ctrl, so 5 is ctrl
    // alone and 8 is all three. In the SGR mouse rows 4, 8 and 16 stand for shift, alt and ctrl,
    // 32 for movement and 64 for the wheel: 84 is 64 + 16 + 4, wheel up with ctrl and shift.
    return {
        {"ascii letter", "a", {chr('a')}},
        {"capital letter carries shift", "B", {KeyEvent::chr('B', false, true)}},
        {"digits and punctuation", "1/?", {chr('1'), chr('/'), chr('?')}},
        {"two-byte utf-8", "\xC3\xA9", {chr(U'é')}},
        {"three-byte utf-8", "\xE6\x97\xA5", {chr(U'日')}},
        {"four-byte utf-8", "\xF0\x9F\x8E\xB5", {chr(U'\U0001F3B5')}},
        {"enter as CR and LF", "\r\n", {k(KeyCode::Enter), k(KeyCode::Enter)}},
        {"tab", "\t", {k(KeyCode::Tab)}},
        {"backspace as DEL and BS", "\x7f\x08", {k(KeyCode::Backspace), k(KeyCode::Backspace)}},
        {"ctrl letters",
         string("\x01\x03\x15\x17\x1a", 5),
         {ctrl('a'), ctrl('c'), ctrl('u'), ctrl('w'), ctrl('z')}},
        {"ctrl space", string("\0", 1), {ctrl(' ')}},
        {"ctrl backslash", "\x1c", {ctrl('\\')}},
        {"arrows CSI",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {k(KeyCode::Up), k(KeyCode::Down), k(KeyCode::Right), k(KeyCode::Left)}},
        {"arrows SS3",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {k(KeyCode::Up), k(KeyCode::Down), k(KeyCode::Right), k(KeyCode::Left)}},
        {"shift up", "\x1b[1;2A", {k(KeyCode::Up, false, true)}},
        {"ctrl down", "\x1b[1;5B", {k(KeyCode::Down, true)}},
        {"alt right", "\x1b[1;3C", {k(KeyCode::Right, false, false, true)}},
        {"ctrl alt shift left", "\x1b[1;8D", {k(KeyCode::Left, true, true, true)}},
        {"modified SS3", "\x1bO2A", {k(KeyCode::Up, false, true)}},
        {"home and end",
         "\x1b[H\x1b[F\x1bOH\x1bOF",
         {k(KeyCode::Home), k(KeyCode::End), k(KeyCode::Home), k(KeyCode::End)}},
        {"home and end with tilde",
         "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {k(KeyCode::Home), k(KeyCode::End), k(KeyCode::Home), k(KeyCode::End)}},
        {"page keys",
         "\x1b[5~\x1b[6~\x1b[5;5~",
         {k(KeyCode::PageUp), k(KeyCode::PageDown), k(KeyCode::PageUp, true)}},
        {"insert and delete",
         "\x1b[2~\x1b[3~\x1b[3;2~",
         {k(KeyCode::Insert), k(KeyCode::Delete), k(KeyCode::Delete, false, true)}},
        {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {fn(1), fn(2), fn(3), fn(4)}},
        {"F1-F4 CSI with modifier", "\x1b[1;2P\x1b[1;5S", {fn(1, false, true), fn(4, true)}},
        {"F keys with tilde",
         "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~\x1b[24;5~",
         {fn(1), fn(5), fn(6), fn(10), fn(11), fn(12), fn(12, true)}},
        {"linux console F keys", "\x1b[[A\x1b[[E", {fn(1), fn(5)}},
        {"shift tab", "\x1b[Z", {k(KeyCode::BackTab, false, true)}},
        {"alt letter",
         "\x1b"
         "a",
         {alt('a')}},
        {"alt capital",
         "\x1b"
         "B",
         {alt('B')}},
        {"alt backspace and enter",
         "\x1b\x7f\x1b\r",
         {k(KeyCode::Backspace, false, false, true), k(KeyCode::Enter, false, false, true)}},
        {"alt utf-8", "\x1b\xC3\xA9", {alt(U'é')}},
        {"lone esc at the end", "\x1b", {k(KeyCode::Esc)}},
        {"esc esc", "\x1b\x1b", {k(KeyCode::Esc), k(KeyCode::Esc)}},
        {"esc before a CSI", "\x1b\x1b[A", {k(KeyCode::Esc), k(KeyCode::Up)}},
        {"esc [ alone is alt [", "\x1b[", {alt('[')}},
        {"esc O alone is alt O", "\x1bO", {alt('O')}},
        {"CSI u keys",
         "\x1b[97;5u\x1b[13u\x1b[65;2u",
         {ctrl('a'), k(KeyCode::Enter), KeyEvent::chr('A', false, true)}},
        {"xterm modifyOtherKeys", "\x1b[27;5;97~", {ctrl('a')}},
        {"bracketed paste is one event, bytes unchanged",
         "\x1b[200~hello q\r\x1b[A\x1b[201~x",
         {paste("hello q\r\x1b[A"), chr('x')}},
        {"paste between keys",
         "a\x1b[200~\xE6\x97\xA5 \x1b[201~b",
         {chr('a'), paste("\xE6\x97\xA5 "), chr('b')}},
        {"empty paste", "\x1b[200~\x1b[201~", {paste("")}},
        {"rxvt shift arrows",
         "\x1b[a\x1b[b\x1b[c\x1b[d",
         {k(KeyCode::Up, false, true), k(KeyCode::Down, false, true),
          k(KeyCode::Right, false, true), k(KeyCode::Left, false, true)}},
        {"stray paste end", "\x1b[201~a", {chr('a')}},
        {"SGR mouse press, and a wheel release means nothing",
         "\x1b[<0;10;5M\x1b[<64;3;4m"
         "a",
         {mouse(Kind::Press, 9, 4), chr('a')}},
        {"SGR mouse buttons, release and drag",
         "\x1b[<2;1;1M\x1b[<0;120;40m\x1b[<32;7;8M",
         {mouse(Kind::Press, 0, 0, 2), mouse(Kind::Release, 119, 39), mouse(Kind::Drag, 6, 7)}},
        {"SGR wheel with modifiers",
         "\x1b[<64;3;4M\x1b[<65;3;4M\x1b[<84;1;2M",
         {mouse(Kind::WheelUp, 2, 3), mouse(Kind::WheelDown, 2, 3),
          mouse(Kind::WheelUp, 0, 1, 0, true, true)}},
        {"SGR reports that carry nothing",
         "\x1b[<35;5;5M\x1b[<66;1;1M\x1b[<128;1;1M\x1b[<0;0;5M\x1b[<0;5M\x1b[<0;1;2;3M",
         {}},
        {"SGR mouse huge coordinates",
         "\x1b[<8;99999;2M",
         {mouse(Kind::Press, 65535, 1, 0, false, false, true)}},
        {"X10 mouse with raw bytes",
         "\x1b[M !~\x1b[M\x1b\x1b\x1b"
         "b",
         {chr('b')}},
        {"urxvt mouse", "\x1b[32;10;5M", {}},
        {"focus reports", "\x1b[I\x1b[O", {}},
        {"unknown sequences", "\x1b[99~\x1b[1;2X\x1b[>1;2c\x1bOx", {}},
        {"broken CSI restarts at the odd byte", "\x1b[1\x01", {ctrl('a')}},
        {"invalid utf-8 bytes are dropped", "\xFF\xC3(\x80", {chr('(')}},
        {"surrogate encoding is dropped",
         "\xED\xA0\x80"
         "a",
         {chr('a')}},
        {"C1 CSI as utf-8 carries no key",
         "\xC2\x9B"
         "A",
         {KeyEvent::chr('A', false, true)}},
        {"raw C1 byte",
         "\x9B"
         "A",
         {KeyEvent::chr('A', false, true)}},
        {"truncated utf-8 at the end", "a\xE6\x97", {chr('a')}},
        {"keys around a sequence", "ab\x1b[Ac", {chr('a'), chr('b'), k(KeyCode::Up), chr('c')}},
    };
}

}  // namespace

TEST(KeyDecoder, DecodesTableInOneReadAndInSplitReads) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(decode_whole(c.bytes)), show(c.want));
        // Pieces of one byte cut every sequence at every place, and the other sizes move the cuts
        // around. With 3, the bytes of Shift+Up arrive as Esc [ 1 and then ; 2 A.
        for (size_t piece : {1, 2, 3, 5})
            EXPECT_EQ(show(decode_split(c.bytes, piece)), show(c.want))
                << "reads of " << piece << " bytes";
    }
}

// An Esc byte may be the key itself or the start of a sequence, so the decoder holds it and offers
// a deadline that the caller can wait for.
TEST(KeyDecoder, LoneEscWaitsForItsTimeOut) {
    KeyDecoder d;
    EXPECT_TRUE(d.feed("\x1b", t0).empty());
    EXPECT_TRUE(d.pending());
    // An ASSERT, because the next line reads the optional and must not do so when it is empty.
    ASSERT_TRUE(d.deadline().has_value());
    EXPECT_EQ(*d.deadline(), t0 + KeyDecoder::kEscTimeout);
    // One millisecond early gives nothing and the exact deadline gives the key, so the limit
    // itself counts as passed. The early flush must not use up the held Esc.
    EXPECT_TRUE(d.flush(t0 + KeyDecoder::kEscTimeout - 1ms).empty());
    EXPECT_EQ(show(d.flush(t0 + KeyDecoder::kEscTimeout)), show({k(KeyCode::Esc)}));
    EXPECT_FALSE(d.pending());
    EXPECT_FALSE(d.deadline().has_value());
}

TEST(KeyDecoder, EscFollowedInTimeIsAltAndLateIsTwoKeys) {
    KeyDecoder quick;
    EXPECT_TRUE(quick.feed("\x1b", t0).empty());
    EXPECT_EQ(show(quick.feed("a", t0 + 10ms)), show({alt('a')}));

    KeyDecoder slow;
    EXPECT_TRUE(slow.feed("\x1b", t0).empty());
    // No flush comes between the reads, so feed itself has to notice that the Esc is overdue, give
    // it first and leave the letter without alt.
    EXPECT_EQ(show(slow.feed("a", t0 + 200ms)), show({k(KeyCode::Esc), chr('a')}));

    // A sequence split over two reads close together stays one key.
    KeyDecoder split;
    // The held part ends in the middle of the parameters, and the two bytes of the next read
    // complete the same Shift+Up as in the table.
    EXPECT_TRUE(split.feed("\x1b[1;", t0).empty());
    EXPECT_EQ(show(split.feed("2A", t0 + 20ms)), show({k(KeyCode::Up, false, true)}));
}

TEST(KeyDecoder, UnfinishedPasteIsAbandonedAfterItsTimeOut) {
    KeyDecoder d;
    EXPECT_TRUE(d.feed("\x1b[200~some text q", t0).empty());
    // The shorter Esc time-out passes here without ending the paste or letting its text out as
    // keys.
    EXPECT_TRUE(d.flush(t0 + KeyDecoder::kEscTimeout).empty());
    EXPECT_TRUE(d.pending());  // a paste may pause longer than an Esc
    EXPECT_EQ(*d.deadline(), t0 + KeyDecoder::kPasteTimeout);
    // This read stops inside the end mark. Its last three bytes have to be kept apart from the
    // text until 01~ completes the mark, otherwise they would turn up in the paste.
    EXPECT_TRUE(d.feed("more\x1b[2", t0 + 500ms).empty());
    EXPECT_EQ(show(d.feed("01~q", t0 + 600ms)), show({paste("some text qmore"), chr('q')}));

    KeyDecoder lost;
    EXPECT_TRUE(lost.feed("\x1b[200~abc", t0).empty());
    // A paste that never ends gives no event at all: abc is dropped, neither delivered as a paste
    // nor typed as keys.
    EXPECT_TRUE(lost.flush(t0 + KeyDecoder::kPasteTimeout).empty());
    EXPECT_FALSE(lost.pending());
    // The q is a plain key again, which shows that the time-out also ended the paste state.
    EXPECT_EQ(show(lost.feed("q", t0 + 2s)), show({chr('q')}));
}

TEST(KeyDecoder, LongPasteKeepsItsStartAndTheKeysAfterIt) {
    // Three times the cap, so two thirds of the text must be dropped while it comes in.
    std::string big(3 * KeyDecoder::kMaxPaste, 'x');
    // The single 'a' at the front tells a kept start from a kept end, which would be all 'x'.
    big[0] = 'a';
    KeyDecoder d;
    std::vector<KeyEvent> got;
    std::string bytes = "\x1b[200~" + big + "\x1b[201~q";
    for (size_t pos = 0; pos < bytes.size(); pos += 1000) {
        auto keys = d.feed(std::string_view(bytes).substr(pos, 1000), t0);
        got.insert(got.end(), keys.begin(), keys.end());
    }
    // Exactly the paste and the q. The part over the cap must not start a second paste or leak out
    // as 'x' keys, and the end mark must still be found after it.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, KeyCode::Paste);
    EXPECT_EQ(got[0].text, big.substr(0, KeyDecoder::kMaxPaste));
    EXPECT_EQ(got[1], chr('q'));
    EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, GarbageNeverStaysPending) {
    // The fixed seed gives the same input on every run, so a failing round can be repeated.
    std::mt19937 rng(7);
    // Made of bytes that open, continue or end sequences, along with pieces of UTF-8 and the
    // invalid 0xFF, so that random picks often leave something half finished.
    std::string alphabet =
        "\x1b[O;0123456789~<MABZu\xC3\xA9\xE6\x80\xFF\r"
        "a";
    for (int round = 0; round < 300; ++round) {
        KeyDecoder d;
        auto now = t0;
        int len = int(rng() % 80);
        std::string chunk;
        for (int i = 0; i < len; ++i) {
            chunk += alphabet[rng() % alphabet.size()];
            // About one pick in four ends a read and moves the time on by 0 to 79 ms, so sequences
            // are cut at random places and after random pauses.
            if (rng() % 4 == 0) {
                (void)d.feed(chunk, now);
                chunk.clear();
                now += std::chrono::milliseconds(rng() % 80);
            }
        }
        (void)d.feed(chunk, now);
        (void)d.flush(now + 5s);
        EXPECT_FALSE(d.pending()) << "round " << round;
    }
    // An endless CSI parameter list is dropped rather than held for ever.
    KeyDecoder d;
    (void)d.feed("\x1b[" + std::string(500, '1'), t0);
    // Either the 500 digits have been given up already or they are held with a deadline. Held
    // without one, they would give the caller no time at which to flush them.
    EXPECT_TRUE(d.pending() == false || d.deadline().has_value());
    (void)d.flush(t0 + 1s);
    EXPECT_FALSE(d.pending());
}
