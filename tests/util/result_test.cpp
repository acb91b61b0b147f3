/*
 * Checks that ORVANE_TRY and ORVANE_TRY_ASSIGN hand a value on when a step succeeds and return its
 * error from the enclosing function when it fails. Small functions chain steps that log their
 * names in a shared Steps object, and the tests compare both the outcome and that log, which shows
 * that nothing after the failing step ran.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/util/result.hpp"

using namespace orvane;

namespace {

// Each step records that it ran, so a test sees where propagation stopped.
struct Steps {
    std::vector<std::string> ran;

    // The name is logged before the failure is decided, so a failing step is in the log too.
    Result<void> step(const std::string& name, bool fail) {
        ran.push_back(name);
        if (fail) return Error(name + " failed", {"cause of " + name});
        return {};
    }
    Result<std::unique_ptr<int>> make(int v, bool fail) {
        ran.push_back("make " + std::to_string(v));
        if (fail) return Error("no value");
        return std::make_unique<int>(v);
    }
};

// Two steps then a move-only value, in a function returning a value type.
Result<int> sum(Steps& s, bool fail_first, bool fail_make) {
    ORVANE_TRY(s.step("first", fail_first));
    ORVANE_TRY_ASSIGN(auto a, s.make(2, false));
    // The unique_ptr cannot be copied, so this compiles only if the macro moves the value out of
    // the result.
    ORVANE_TRY_ASSIGN(std::unique_ptr<int> b, s.make(3, fail_make));
    int total = 0;
    ORVANE_TRY_ASSIGN(total, Result<int>(*a + *b));  // into an existing variable
    return total;
}

// The same macros in a function returning Result<void>.
Result<void> chain(Steps& s, bool fail_second) {
    ORVANE_TRY(s.step("one", false));
    ORVANE_TRY(s.step("two", fail_second));
    ORVANE_TRY(s.step("three", false));
    return {};
}

}  // namespace

TEST(Try, PassesValuesOnAndStopsAtTheFirstErrorWithItsCauses) {
    {
        Steps s;
        auto r = sum(s, false, false);
        ASSERT_TRUE(r);
        // 2 + 3, from the two made values.
        EXPECT_EQ(*r, 5);
        EXPECT_EQ(s.ran, (std::vector<std::string>{"first", "make 2", "make 3"}));
    }
    {
        Steps s;
        auto r = sum(s, true, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "first failed");
        EXPECT_EQ(r.error().causes, std::vector<std::string>{"cause of first"});
        EXPECT_EQ(s.ran, std::vector<std::string>{"first"});
    }
    {
        Steps s;
        auto r = sum(s, false, true);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "no value");
        // "first", "make 2" and "make 3": the last one logged itself and then failed.
        EXPECT_EQ(s.ran.size(), 3u);
    }
    {
        Steps s;
        EXPECT_TRUE(chain(s, false));
        EXPECT_EQ(s.ran.size(), 3u);
    }
    {
        Steps s;
        auto r = chain(s, true);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "two failed");
        EXPECT_EQ(s.ran, (std::vector<std::string>{"one", "two"}));
    }
}
