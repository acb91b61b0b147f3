#include <gtest/gtest.h>

#include "core/util/shared_library.hpp"

namespace orvane::dl {
namespace {

// A library or function that is not there is an error naming it, never a
// crash: a machine without libcurl or FFmpeg still searches its cache.
TEST(SharedLibrary, MissingLibraryOrFunctionIsANamedError) {
    auto missing = open_library("liborvane-not-here.so.9");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("cannot load liborvane-not-here.so.9"),
              std::string::npos)
        << missing.error().message;

    auto libc = open_library("libc.so.6");
    ASSERT_TRUE(libc) << libc.error().message;
    auto found = find_symbol(*libc, "libc.so.6", "strlen");
    ASSERT_TRUE(found) << found.error().message;
    auto strlen_fn = reinterpret_cast<size_t (*)(const char*)>(*found);
    EXPECT_EQ(strlen_fn("radio"), 5u);

    auto absent = find_symbol(*libc, "libc.so.6", "orvane_no_such_function");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message, "function orvane_no_such_function not found in libc.so.6");
}

// The table is filled by the first caller only, and a failure stays the
// answer for every later one instead of loading again.
TEST(SharedLibrary, ATableIsFilledOnceAndKeepsItsFailure) {
    struct Table {
        int filled = 0;
    };
    int calls = 0;
    auto fill = [&](Table& t) -> Result<void> {
        ++calls;
        t.filled = 1;
        return Error("cannot load libgone.so.1: not here");
    };
    for (int i = 0; i < 3; ++i) {
        const auto& loaded = Loaded<Table>::once(fill);
        auto table = loaded.table();
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().message, "cannot load libgone.so.1: not here");
    }
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orvane::dl
