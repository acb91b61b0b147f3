#pragma once
// Taking over the terminal and always giving it back.
//
// Terminal::open puts the input in raw mode and switches to the alternate
// screen with the cursor hidden and bracketed paste on; restore() (also run
// by the destructor) undoes all of it. While a Terminal is open its saved
// settings are also kept in static storage, so emergency_restore() can give
// the terminal back from a signal handler or a fatal-error hook.
//
// Signals: install_signal_flags() makes SIGWINCH set a "resized" flag,
// SIGTERM, SIGHUP and SIGINT a "terminate" flag, SIGTSTP a "stop" flag and
// SIGCONT a "continued" flag, each also poking the given wake descriptor, for
// the main loop to act on (suspending is the loop's work: suspend()).
// install_crash_restore() restores the terminal on the signals whose default
// action ends the process (crashes, SIGQUIT, SIGUSR1, ...) before the signal
// does its default work.
//
// Ending for good: release_for_good() gives the terminal back for the fatal
// path, from any thread; after it write() draws nothing, so no thread can
// paint over the error text.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/term/key.hpp"
#include "app/term/key_decoder.hpp"
#include "core/util/result.hpp"

namespace orvane::term {

struct Size {
    uint16_t cols = 0;
    uint16_t rows = 0;
    bool operator==(const Size&) const = default;
};

// Bytes written when taking over and when giving back the terminal.
inline constexpr std::string_view kEnterSequence = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
inline constexpr std::string_view kLeaveSequence = "\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l";
// Mouse reports on (clicks and the wheel, SGR form) and off. Only written
// when the mouse is used, so the leaving sequence above stays as it was.
inline constexpr std::string_view kMouseOnSequence = "\x1b[?1000h\x1b[?1006h";
inline constexpr std::string_view kMouseOffSequence = "\x1b[?1006l\x1b[?1000l";

class Terminal {
public:
    // Takes over the terminal on `in_fd` (must be a terminal) and `out_fd`.
    // Only one Terminal may be open at a time.
    static Result<std::unique_ptr<Terminal>> open(int in_fd = 0, int out_fd = 1);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Gives the terminal back: bracketed paste off, attributes reset, cursor
    // shown, alternate screen left, then the saved input settings. Every step
    // is tried; the first failure is returned. Later calls do nothing.
    Result<void> restore();

    // Asks the terminal for mouse reports until the terminal is given back
    // (restore and emergency_restore switch them off first).
    Result<void> enable_mouse();

    // Columns and lines of the terminal, nullopt when they cannot be read.
    std::optional<Size> size() const;

    // Writes all bytes to the output.
    Result<void> write(std::string_view bytes);

    // Gives the terminal back for a while and stops the process (as Ctrl+Z
    // does in a shell); returns once the process is continued, with raw mode
    // and the alternate screen back. The caller redraws the whole frame.
    Result<void> suspend();

    // Raw mode and the alternate screen once more, from the settings the
    // terminal has now (after a stop and continue, whoever stopped us may
    // have changed them).
    Result<void> reenter();

    using Clock = KeyDecoder::Clock;

    // Waits until keys come, `wake_fd` (-1: none) becomes readable, a signal
    // arrives or `until` passes, then returns every key decoded by then: all
    // input already waiting is read at once, so a burst of keys comes in one
    // call. At most `max` are returned; the rest wait for the next call,
    // which then returns at once.
    Result<std::vector<KeyEvent>> read_keys(Clock::time_point until, int wake_fd, size_t max);

    // Waits at most `timeout` for one key; nullopt when none came (time-out,
    // or a signal interrupted the wait).
    Result<std::optional<KeyEvent>> poll_key(std::chrono::milliseconds timeout);

private:
    Terminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

    Result<void> enter();
    Result<void> give_back();
    std::vector<KeyEvent> take_queued(size_t max);
    Result<bool> read_waiting();

    int in_fd_;
    int out_fd_;
    bool restored_ = false;
    KeyDecoder decoder_;
    std::vector<KeyEvent> queued_;  // decoded, not yet returned (oldest first)
    size_t next_ = 0;               // index of the next queued key
};

// Async-signal-safe: gives back the terminal of the open Terminal (if any):
// writes kLeaveSequence and restores the saved input settings. Does nothing
// when no Terminal is open or it was restored already.
void emergency_restore() noexcept;

// Gives the terminal of the open Terminal back (as emergency_restore) and
// makes every later Terminal::write do nothing. Waits for a write in
// progress on another thread to finish first. For the fatal path, from any
// thread but not from a signal handler.
void release_for_good() noexcept;

// Async-signal-safe flags set by the handlers of install_signal_flags(); each
// handler also pokes `wake_fd` (-1: none).
void install_signal_flags(int wake_fd = -1);
// The default action again for every signal install_signal_flags() took, so
// that, once the terminal is given back, a second Ctrl+C ends the process.
void reset_signal_flags();
// True once after each SIGWINCH (reading clears it).
bool take_resized() noexcept;
// The termination signal received (SIGTERM, SIGHUP, SIGINT), or 0.
int termination_signal() noexcept;
// True once after each SIGTSTP (a request to suspend).
bool take_stop_request() noexcept;
// True once after each SIGCONT.
bool take_continued() noexcept;

// Restores the terminal on the signals whose default action ends the process
// (crashes, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, ...), then lets the signal end
// the process as it would have (the handler is reset and the signal raised
// again).
void install_crash_restore();

}  // namespace orvane::term
