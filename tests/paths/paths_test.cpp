/*
 * Checks the order in which choose_data_dir picks a folder, from facts handed in as values, so no
 * row touches the real environment or disk. A non-empty ORVANE_DATA_DIR wins, then data/ beside
 * the program, then an absolute XDG_DATA_HOME, then HOME. With none of these usable the result is
 * an error.
 */
#include <gtest/gtest.h>

#include "core/paths/paths.hpp"

using orvane::paths::choose_data_dir;
using orvane::paths::DataDirFacts;

TEST(ChooseDataDir, Table) {
    struct Case {
        const char* what;
        DataDirFacts facts;
        const char* expect;  // the folder, or the start of the error
        bool ok = true;
    };
    const std::string exe = "/opt/orvane/bin";
    // An existing data/ is the user's own unless a row says otherwise.
    auto facts = [&](bool data_exists, bool writable, std::optional<std::string> own,
                     std::optional<std::string> xdg, std::optional<std::string> home) {
        // The fields are filled by position, with three bools in a row: a reordered DataDirFacts
        // could still compile and quietly change what the rows mean. The fixed false is
        // data_shared.
        return DataDirFacts{
            exe, data_exists, false, writable, std::move(own), std::move(xdg), std::move(home)};
    };
    // A shared data/ is passed over even when the folder is writable, so both rows land in
    // /xdg/orvane.
    auto shared_data = [&](bool writable) {
        DataDirFacts f = facts(true, writable, {}, "/xdg", "/home/u");
        f.data_shared = true;
        return f;
    };
    // In these rows {} is an unset variable and "" one set to nothing; both fall through to the
    // next choice. An existing data/ is used though its parent is read-only, while a missing one
    // needs a writable parent.
    const std::vector<Case> cases = {
        {"build tree: writable folder", facts(false, true, {}, "/x", "/home/u"),
         "/opt/orvane/bin/data"},
        {"data/ already there, folder read-only", facts(true, false, {}, "/x", "/home/u"),
         "/opt/orvane/bin/data"},
        {"data/ others may write in or someone else's, folder writable", shared_data(true),
         "/xdg/orvane"},
        {"data/ others may write in or someone else's, folder read-only", shared_data(false),
         "/xdg/orvane"},
        {"installed: XDG_DATA_HOME", facts(false, false, {}, "/xdg", "/home/u"), "/xdg/orvane"},
        {"installed: XDG_DATA_HOME unset", facts(false, false, {}, {}, "/home/u"),
         "/home/u/.local/share/orvane"},
        {"installed: XDG_DATA_HOME empty", facts(false, false, {}, "", "/home/u"),
         "/home/u/.local/share/orvane"},
        {"installed: XDG_DATA_HOME relative is ignored",
         facts(false, false, {}, "rel/dir", "/home/u"), "/home/u/.local/share/orvane"},
        {"ORVANE_DATA_DIR beats data/ beside", facts(true, true, "/mine", "/xdg", "/home/u"),
         "/mine"},
        {"ORVANE_DATA_DIR beats XDG", facts(false, false, "/mine", "/xdg", "/home/u"), "/mine"},
        {"ORVANE_DATA_DIR empty counts as unset", facts(false, false, "", "/xdg", "/home/u"),
         "/xdg/orvane"},
        {"no home at all", facts(false, false, {}, {}, {}), "cannot choose a data folder", false},
        {"no home, empty HOME", facts(false, false, {}, "", ""), "cannot choose a data folder",
         false},
        {"no home but XDG_DATA_HOME", facts(false, false, {}, "/xdg", {}), "/xdg/orvane"},
    };
    // The ASSERT ends the whole test at a wrong outcome, because the lines after it read either
    // the value or the error. rfind with position 0 matches only at the start, so the rest of an
    // error message may change freely.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = choose_data_dir(c.facts);
        ASSERT_EQ(got.ok(), c.ok);
        if (c.ok)
            EXPECT_EQ(got->string(), c.expect);
        else
            EXPECT_EQ(got.error().message.rfind(c.expect, 0), 0u) << got.error().message;
    }
}
