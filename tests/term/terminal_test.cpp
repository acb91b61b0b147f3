/*
 * Runs Terminal on one side of a pseudo-terminal while the test types and reads on the other. A
 * session starts with open, which sets raw mode and writes the enter sequence, and ends by undoing
 * both, be it through restore, the destructor, the emergency call or a fatal signal. Other tests
 * follow typed bytes to key events and signals to their flags. Only one session can be open in the
 * process, so each test has to end its own before the next begins.
 */
#include "app/term/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/util/wake.hpp"

using namespace orvane::term;
using namespace std::chrono_literals;

namespace {

// A pseudo-terminal: the program under test gets the slave side, the test
// plays the user and the screen on the master side.
class Pty {
public:
    // Stops at the first step that fails and leaves slave_ at -1, so a test must check ok() before
    // using the pair. O_NOCTTY keeps it from becoming the controlling terminal of the test
    // process.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    }
    // The tests declare the Pty before the Terminal, so it is destroyed after it and the
    // descriptors are still open when the Terminal restores them.
    ~Pty() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // The ASSERT leaves only this function when it fails; the calling test goes on.
    void type(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // What the program wrote, until `want` bytes came or nothing more arrives.
    std::string screen(size_t want, std::chrono::milliseconds quiet = 2000ms) const {
        std::string out;
        // A read can bring more than is still wanted, so the result may be longer than asked for.
        // What is returned is also used up: a test has to read the enter sequence before it can
        // check what follows.
        while (out.size() < want) {
            pollfd p{master_, POLLIN, 0};
            // The limit applies to each wait, not to the whole call.
            if (::poll(&p, 1, int(quiet.count())) <= 0) break;
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }

    termios settings() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// True only if line editing, echo, signal keys and the change of CR to LF are all off. A false
// result therefore shows that raw mode was left, not that every old setting is back.
bool raw(const termios& t) { return !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_iflag & ICRNL); }

}  // namespace

TEST(Terminal, TakesOverAndGivesBackThePty) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    termios before = pty.settings();
    // If the pair were raw from the start, the later checks for raw mode would prove nothing.
    ASSERT_FALSE(raw(before));
    {
        auto t = Terminal::open(pty.slave(), pty.slave());
        ASSERT_TRUE(t.ok()) << t.error().message;
        EXPECT_EQ(pty.screen(kEnterSequence.size()), kEnterSequence);
        EXPECT_TRUE(raw(pty.settings()));
        // The refused open must leave the first session alone, whose output and restore are still
        // checked below.
        EXPECT_FALSE(Terminal::open(pty.slave(), pty.slave()).ok()) << "only one at a time";

        winsize ws{};
        ws.ws_col = 123;
        ws.ws_row = 45;
        // Set from the master side after open, so size() has to give the present size and not the
        // one found at the start.
        ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &ws), 0);
        EXPECT_EQ((*t)->size(), (Size{123, 45}));

        ASSERT_TRUE((*t)->write("frame").ok());
        EXPECT_EQ(pty.screen(5), "frame");

        ASSERT_TRUE((*t)->restore().ok());
        EXPECT_EQ(pty.screen(kLeaveSequence.size()), kLeaveSequence);
        EXPECT_FALSE(raw(pty.settings()));
        EXPECT_TRUE((*t)->restore().ok());  // a second time does nothing
    }
    // The Terminal was restored by hand and has since been destroyed, so a second leave sequence
    // would show up here.
    EXPECT_EQ(pty.screen(1, 100ms), "") << "the destructor restores only once";

    // The destructor alone gives the terminal back too.
    {
        auto t = Terminal::open(pty.slave(), pty.slave());
        ASSERT_TRUE(t.ok());
        pty.screen(kEnterSequence.size());
    }
    EXPECT_EQ(pty.screen(kLeaveSequence.size()), kLeaveSequence);
    EXPECT_EQ(pty.settings().c_lflag, before.c_lflag);
}

TEST(Terminal, MouseReportsAreSwitchedOffBeforeLeaving) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    {
        auto t = Terminal::open(pty.slave(), pty.slave());
        ASSERT_TRUE(t.ok());
        pty.screen(kEnterSequence.size());
        ASSERT_TRUE((*t)->enable_mouse().ok());
        EXPECT_EQ(pty.screen(kMouseOnSequence.size()), kMouseOnSequence);
        ASSERT_TRUE((*t)->restore().ok());
        // Both sequences are read in one go, so their order is checked along with their content.
        EXPECT_EQ(pty.screen(kMouseOffSequence.size() + kLeaveSequence.size()),
                  std::string(kMouseOffSequence) + std::string(kLeaveSequence));
    }
    // The next session without the mouse leaves as before.
    {
        auto t = Terminal::open(pty.slave(), pty.slave());
        ASSERT_TRUE(t.ok());
        pty.screen(kEnterSequence.size());
    }
    EXPECT_EQ(pty.screen(kLeaveSequence.size()), kLeaveSequence);
    EXPECT_EQ(pty.screen(1, 100ms), "");
}

TEST(Terminal, OpenFailsOnSomethingThatIsNotATerminal) {
    int fds[2];
    // Both descriptors are valid, so open has to fail because a pipe is no terminal and not
    // because of a bad number.
    ASSERT_EQ(::pipe(fds), 0);
    auto t = Terminal::open(fds[0], fds[1]);
    EXPECT_FALSE(t.ok());
    ::close(fds[0]);
    ::close(fds[1]);
    // Nothing was taken over, so the next open works.
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // The result is a temporary, so this session ends with the statement, before pty is destroyed.
    EXPECT_TRUE(Terminal::open(pty.slave(), pty.slave()).ok());
}

TEST(Terminal, PollKeyReadsTypedKeysOneAtATime) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto t = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(t.ok());
    Terminal& term = **t;

    // Running out of time is a success with an empty optional, not an error.
    auto nothing = term.poll_key(10ms);
    ASSERT_TRUE(nothing.ok());
    EXPECT_FALSE(nothing->has_value());

    // One write carries three keys and poll_key hands out one per call, so the others must be kept
    // for the calls that follow.
    pty.type("\x1b[1;2Aq\r");
    std::vector<KeyEvent> want = {KeyEvent::key(KeyCode::Up, false, true), KeyEvent::chr('q'),
                                  KeyEvent::key(KeyCode::Enter)};
    for (const KeyEvent& w : want) {
        auto got = term.poll_key(2000ms);
        ASSERT_TRUE(got.ok());
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ(**got, w);
    }
    // A lone Esc arrives once its short wait is over, within the poll.
    pty.type("\x1b");
    auto esc = term.poll_key(2000ms);
    ASSERT_TRUE(esc.ok());
    ASSERT_TRUE(esc->has_value());
    EXPECT_EQ(**esc, KeyEvent::key(KeyCode::Esc));
    // Ctrl+C is a key in raw mode, not a signal.
    pty.type("\x03");
    auto ctrl_c = term.poll_key(2000ms);
    ASSERT_TRUE(ctrl_c.ok() && ctrl_c->has_value());
    EXPECT_EQ(**ctrl_c, KeyEvent::chr('c', true));
}

TEST(Terminal, SignalFlags) {
    install_signal_flags();
    // The take_ functions clear what they report, so a second call gives false. raise returns only
    // after the handler has run in this thread, so no wait is needed before a check.
    EXPECT_FALSE(take_resized());
    ::raise(SIGWINCH);
    EXPECT_TRUE(take_resized());
    EXPECT_FALSE(take_resized());
    // 0 means that no ending signal has come; the resize above does not count as one.
    EXPECT_EQ(termination_signal(), 0);
    ::raise(SIGHUP);
    EXPECT_EQ(termination_signal(), SIGHUP);
    EXPECT_FALSE(take_stop_request());
    ::raise(SIGTSTP);  // a flag only: the loop suspends
    EXPECT_TRUE(take_stop_request());
    EXPECT_FALSE(take_stop_request());
    ::raise(SIGCONT);
    EXPECT_TRUE(take_continued());
    EXPECT_FALSE(take_continued());
    // Gives all six signals their default action back, otherwise the handlers would stay in place
    // for the tests that run later in this process.
    reset_signal_flags();
    for (int sig : {SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT}) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
    }
}

TEST(Terminal, SignalsWakeTheInputWait) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto t = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(t.ok());
    orvane::Wake wake;
    install_signal_flags(wake.fd());
    // Sent to the process from another thread: this thread's wait is not
    // interrupted by it, only woken through the descriptor.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGWINCH);
    // The new thread inherits this mask and then clears its own, which leaves the signal to it
    // while this thread stays blocked.
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    std::thread other([] {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        // Gives the main thread time to enter its wait before the signal is sent.
        std::this_thread::sleep_for(50ms);
        ::kill(::getpid(), SIGWINCH);
        std::this_thread::sleep_for(200ms);  // the signal is taken by this thread
    });
    auto start = std::chrono::steady_clock::now();
    auto keys = (*t)->read_keys(start + 5s, wake.fd(), 10);
    other.join();
    // The mask belongs to the thread and would otherwise last beyond this test.
    pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
    ASSERT_TRUE(keys.ok());
    EXPECT_TRUE(keys->empty());
    // Without a wake-up the wait would last its full 5 s, so ending within 3 s shows that the
    // signal cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(take_resized());
    EXPECT_TRUE(wake.drain());
    // The handlers were given the descriptor of wake, so they have to go before it is destroyed at
    // the end of the test.
    reset_signal_flags();
}

TEST(Terminal, KeysTypedBeforeTheTakeOverAreKept) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // Sent without a line end while line editing is still on. The switch to raw mode must keep the
    // waiting bytes, which a change that flushes the input queue would throw away.
    pty.type("jk");
    std::this_thread::sleep_for(50ms);
    auto t = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(t.ok());
    auto keys = (*t)->read_keys(std::chrono::steady_clock::now() + 2s, -1, 10);
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0], KeyEvent::chr('j'));
    EXPECT_EQ((*keys)[1], KeyEvent::chr('k'));
}

TEST(Terminal, ReadKeysTakesEveryWaitingKeyAtOnce) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto t = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(t.ok());
    pty.type(std::string(300, 'j'));
    std::this_thread::sleep_for(50ms);
    auto until = std::chrono::steady_clock::now() + 2s;
    auto first = (*t)->read_keys(until, -1, 256);
    ASSERT_TRUE(first.ok());
    // The limit holds back 300 - 256 = 44 keys, which the next call has to give although nothing
    // more is typed.
    EXPECT_EQ(first->size(), 256u);
    auto rest = (*t)->read_keys(until, -1, 256);
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(rest->size(), 44u) << "the rest without a wait";
}

TEST(Terminal, ACrashOrAnEndingSignalGivesTheTerminalBack) {
    for (int sig : {SIGABRT, SIGSEGV, SIGQUIT, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(sig);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        // The signal has to end a process, so each one is raised in a child of its own.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto t = Terminal::open(pty.slave(), pty.slave());
            // _exit skips destructors, so a leave sequence can only come from the signal path.
            // Status 3 means that open failed and 4 that the child outlived the signal.
            if (!t.ok()) ::_exit(3);
            install_crash_restore();
            ::raise(sig);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig) << "the signal still does its default work";
        std::string all = std::string(kEnterSequence) + std::string(kLeaveSequence);
        // The parent has not read anything yet, so both sequences are still waiting, in the order
        // they were written.
        EXPECT_EQ(pty.screen(all.size()), all);
        EXPECT_FALSE(raw(pty.settings()));
    }
}

TEST(Terminal, EmergencyRestoreIsOnceOnly) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto t = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(t.ok());
    pty.screen(kEnterSequence.size());
    emergency_restore();
    emergency_restore();
    // Asks for one byte more than a single leave sequence, so a second one from the repeated call
    // would be noticed.
    EXPECT_EQ(pty.screen(kLeaveSequence.size() + 1, 200ms), kLeaveSequence);
    EXPECT_FALSE(raw(pty.settings()));
    // The ordinary restore still reports success after the emergency one, but must write nothing
    // more.
    EXPECT_TRUE((*t)->restore().ok());
    EXPECT_EQ(pty.screen(1, 100ms), "");
}
