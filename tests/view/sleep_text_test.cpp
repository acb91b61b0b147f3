// The sleep timer in the header: the time left, rounded up to whole
// seconds, beside the state word while the timer runs, and nothing when off.

#include <chrono>

#include "app/term/buffer.hpp"
#include "app/tui/view/frame.hpp"
#include "app/tui/view/header.hpp"
#include "view_test_support.hpp"

namespace orvane::viewtest {
namespace {

using namespace std::chrono_literals;
namespace header = tui::view::header;

TEST(HeaderSleep, TimeLeftRoundsUpAndShowsBesideTheState) {
    model::SleepTimer t;
    EXPECT_EQ(header::sleep_text(t), "");
    t.deadline = std::chrono::steady_clock::time_point(100s);
    struct Case {
        std::chrono::milliseconds left;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{{90min, "sleep 90:00"},
                                           {15min - 1ms, "sleep 15:00"},
                                           {61s, "sleep 1:01"},
                                           {1ms, "sleep 0:01"},
                                           {0ms, "sleep 0:00"}}) {
        t.left = c.left;
        EXPECT_EQ(header::sleep_text(t), c.want);
    }

    model::Model m = make_model();
    m.sleep = t;
    m.sleep.left = 29min + 59s;
    term::Buffer b(120, 10);
    tui::view::draw_frame(m, b);
    EXPECT_EQ(b.line_text(0).find("■ IDLE  sleep 29:59  — idle —") != std::string::npos, true)
        << b.line_text(0);
    m.sleep = model::SleepTimer{};
    tui::view::draw_frame(m, b);
    EXPECT_EQ(b.line_text(0).find("sleep"), std::string::npos);
}

}  // namespace
}  // namespace orvane::viewtest
