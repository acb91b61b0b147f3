// Stations of the user's own and votes in the real program: the add form in
// a tmux pane, the vote key against the local directory.

#include <gtest/gtest.h>

#include "core/catalog/cache.hpp"
#include "tests/interactive/program_test.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

class OwnStationProgram : public ProgramTest {};

int votes_sent(const FakeDirectory& directory) {
    int n = 0;
    for (const std::string& t : directory.targets()) n += t.rfind("/json/vote/", 0) == 0;
    return n;
}

TEST_F(OwnStationProgram, AddFormSavesACheckedStationAndVotesGoOutOnceADay) {
    directory->answer(200, directory_reply(stations("http://127.0.0.1:9")));
    install.fill_cache(directory->base_url(), "tone");
    pane = std::make_unique<TmuxPane>(install.dir(), env(directory->base_url()));
    start();
    ASSERT_TRUE(pane->wait_text("4 results")) << pane->capture();

    // The form takes every key, q included; a bad address is refused there.
    pane->keys("a");
    ASSERT_TRUE(pane->wait_text("add station")) << pane->capture();
    pane->type("Zulu Quiz");
    pane->keys("Tab");
    pane->type("ftp://127.0.0.1/zulu");
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("the URL must be an http:// or https:// address"))
        << pane->capture();
    EXPECT_TRUE(contains(pane->capture(), "Zulu Quiz"));
    pane->keys("C-u");
    pane->type("http://127.0.0.1:9/zulu");
    pane->keys("Tab");
    pane->type("fr");
    pane->keys("Enter");
    ASSERT_TRUE(pane->wait_text("5 results")) << pane->capture();
    ASSERT_TRUE(pane->wait_text("added Zulu Quiz")) << pane->capture();
    EXPECT_FALSE(contains(pane->capture(), "add station"));

    // A vote for the first (directory) station, once; none for the own one.
    pane->keys("v");
    ASSERT_TRUE(pane->wait_text("voted for Alpha Gone: voted for station successfully"))
        << pane->capture();
    pane->keys("v");
    ASSERT_TRUE(pane->wait_text("you voted for Alpha Gone today already")) << pane->capture();
    for (int i = 0; i < 4; ++i) pane->keys("Down");
    ASSERT_TRUE(pane->wait_for([](const std::string& s) {
        return contains(line_containing(s, "Zulu Quiz"), "▸");
    })) << pane->capture();
    pane->keys("v");
    ASSERT_TRUE(pane->wait_text("your own stations get none")) << pane->capture();
    EXPECT_EQ(votes_sent(*directory), 1);

    pane->keys("q");
    ASSERT_NO_FATAL_FAILURE(back_in_shell());
    auto cache = catalog::Cache::open(install.data("stations.db"));
    ASSERT_TRUE(cache.ok());
    auto found = cache->search_name(catalog::name_prefix_query("zulu"));
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().url, "http://127.0.0.1:9/zulu");
    EXPECT_EQ(found->front().countrycode, "FR");
    EXPECT_EQ(found->front().own, 1u);
    EXPECT_TRUE(cache->vote_day("st-alpha")->has_value());
}

}  // namespace
}  // namespace orvane::testing
