// The one fatal path, as the interactive mode sets it up: from any thread the
// terminal is given back first (and no frame follows), then one "Error: "
// line, then status 1.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/term/terminal.hpp"
#include "app/interactive/fatal_hook.hpp"
#include "core/util/fatal.hpp"

namespace orvane::tui {
namespace {

using namespace std::chrono_literals;

// Everything the pseudo-terminal shows until it stays quiet for `quiet`.
std::string read_all(int master, std::chrono::milliseconds quiet) {
    std::string out;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, int(quiet.count())) <= 0) break;
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

TEST(FatalPath, TerminalFirstThenOneErrorLineFromAnyThread) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slave_name = ::ptsname(master);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) ::_exit(3);
        ::dup2(slave, 2);  // the error text lands on the same screen, in order
        auto t = term::Terminal::open(slave, slave);
        if (!t.ok()) ::_exit(4);
        install_fatal_hook();
        term::Terminal* terminal = t->get();
        // The interface thread keeps drawing while another thread fails.
        std::thread drawer([terminal] {
            for (;;) {
                (void)terminal->write("frame;");
                std::this_thread::sleep_for(1ms);
            }
        });
        drawer.detach();
        std::thread([] {
            std::this_thread::sleep_for(50ms);
            fatal("the worker cannot go on");
        }).join();
        ::_exit(5);  // not reached
    }
    std::string screen = read_all(master, 1500ms);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);

    ASSERT_EQ(screen.rfind(term::kEnterSequence, 0), 0u) << screen;
    EXPECT_NE(screen.find("frame;"), std::string::npos) << "it was drawing";
    size_t leave = screen.find(term::kLeaveSequence);
    ASSERT_NE(leave, std::string::npos) << screen;
    // After the terminal is given back: the one error line and nothing else
    // (output processing is back on, so the line ends in CR LF).
    EXPECT_EQ(screen.substr(leave + term::kLeaveSequence.size()),
              "Error: the worker cannot go on\r\n");
}

}  // namespace
}  // namespace orvane::tui
