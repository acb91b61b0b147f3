/*
 * Drives the station directory client against local fake HTTP servers and checks both the request
 * targets it sends and how replies turn into stations or errors. RadioBrowser talks to one base
 * URL, so its tests pin query encoding and error texts. Directory holds several base URLs and
 * moves on from a failing one, so its tests watch which fakes were contacted and what current()
 * returns afterwards. The rules behind that movement are also checked as plain tables, without a
 * network. A fake keeps giving the reply last set with answer(), so one setting can serve several
 * requests.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/catalog/api.hpp"
#include "core/util/version.hpp"
#include "tests/support/catalog_directory.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;

using orvane::testing::FakeDirectory;

TEST(RadioBrowser, RequestAndReplies) {
    FakeDirectory dir;
    auto client = RadioBrowser::with_base_url(dir.base_url());

    // Relies on the fake's reply before any answer() call being an empty list. A query with no
    // field set adds no question mark to the target.
    auto empty = client.search({});
    ASSERT_TRUE(empty.ok()) << empty.error().message;
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(dir.targets().back(), "/json/stations/search");
    EXPECT_EQ(dir.last_user_agent(), std::string(orvane::kUserAgent));

    dir.answer(200, orvane::testing::fixture("catalog/reply_mixed.json"));
    // A zero bitrate is a set value and is sent, unlike an unset one. The space becomes + and the
    // ampersand %26, so the name cannot run on into a second parameter.
    auto found = client.search({.name = "Jazz & Blues", .countrycode = "DE", .bitrate_min = 0});
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found->size(), 19u);
    EXPECT_EQ(found->front().name, " SmoothJazz.com 64k aac+");  // the reply's order
    EXPECT_EQ(dir.targets().back(),
              "/json/stations/search?name=Jazz+%26+Blues&countrycode=DE&bitrateMin=0");

    // Set but empty differs from unset: the parameter goes out with no value after the equals
    // sign.
    auto empty_name = client.search({.name = ""});
    ASSERT_TRUE(empty_name.ok());
    EXPECT_EQ(dir.targets().back(), "/json/stations/search?name=");
}

TEST(RadioBrowser, FailuresAreErrors) {
    FakeDirectory dir;
    auto client = RadioBrowser::with_base_url(dir.base_url());
    const std::string url = dir.base_url() + "/json/stations/search?tag=x";

    // The body is a valid empty list, so the failure can come only from the status. Were the
    // status ignored, this search would succeed with no stations.
    dir.answer(503, "[]");
    auto unavailable = client.search({.tag = "x"});
    ASSERT_FALSE(unavailable.ok());
    EXPECT_EQ(unavailable.error().message, "HTTP status server error (503) for url (" + url + ")");

    dir.answer(404, "not here");
    auto missing = client.search({.tag = "x"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "HTTP status client error (404) for url (" + url + ")");

    // One incomplete station fails the whole reply, even though the first is complete. Column 44
    // is the closing brace of the second object, the point where the parser knows the field is
    // missing.
    dir.answer(200, R"([{"stationuuid":"a","name":"A"},{"name":"B"}])");
    auto partial = client.search({.tag = "x"});
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error().message, "error decoding response body");
    EXPECT_EQ(partial.error().causes,
              std::vector<std::string>{"missing field `stationuuid` at line 1 column 44"});

    dir.answer(200, "<html>busy</html>");
    auto html = client.search({.tag = "x"});
    ASSERT_FALSE(html.ok());
    // Stops the test before the index below reads from an empty list.
    ASSERT_EQ(html.error().causes.size(), 1u);
    EXPECT_NE(html.error().causes[0].find("syntax error"), std::string::npos);
}

TEST(RadioBrowser, TransportErrorCarriesItsCause) {
    int port = orvane::testing::free_port();  // nobody listens there
    auto client = RadioBrowser::with_base_url("http://127.0.0.1:" + std::to_string(port));
    auto r = client.search({.name = "a"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "error sending request for url (http://127.0.0.1:" +
                                     std::to_string(port) + "/json/stations/search?name=a)");
    // The cause's wording belongs to the transport layer, so the test asks only that there is
    // exactly one and that it has text.
    ASSERT_EQ(r.error().causes.size(), 1u);
    EXPECT_FALSE(r.error().causes[0].empty());
}

TEST(DirectoryServers, PinnedUrlsSkipTheLookup) {
    FakeDirectory good;
    // Listed first below, so the search has to fail here before it reaches the working server. The
    // list also carries stray blanks, an empty entry and trailing slashes.
    const std::string refused = "http://127.0.0.1:" + std::to_string(orvane::testing::free_port());
    ::setenv(kDirectoryUrlEnv, (" " + refused + "/ ,," + good.base_url() + "//").c_str(), 1);
    auto pinned = Directory::from_environment();
    auto found = pinned.search({.name = "x"});
    ::unsetenv(kDirectoryUrlEnv);
    ASSERT_TRUE(found.ok()) << found.error().message;
    // Equality with the bare base URL shows that both trailing slashes were cut and that the
    // refused server was left behind.
    EXPECT_EQ(pinned.current(), good.base_url());
}

TEST(DirectoryServers, CandidateListsAndAttemptOrder) {
    struct Split {
        const char* list;
        std::vector<std::string> want;
    };
    const std::vector<Split> splits = {
        {"", {}},
        {" , ,", {}},
        {"http://a", {"http://a"}},
        {"http://a/, http://b//,http://a", {"http://a", "http://b"}},
        {" http://a:1 ,http://b:2,http://c:3 ", {"http://a:1", "http://b:2", "http://c:3"}},
    };
    for (const Split& c : splits) EXPECT_EQ(split_base_urls(c.list), c.want) << c.list;

    EXPECT_EQ(server_bases({"de1.example", "", "nl1.example", "de1.example"}),
              (std::vector<std::string>{"https://de1.example", "https://nl1.example"}));
    // A name from the resolver that is no host name never becomes a URL.
    EXPECT_EQ(server_bases({"evil.example@other.example", "a/b", "a.example?x", "ok.example.",
                            "a..b", "x:443"}),
              (std::vector<std::string>{"https://ok.example."}));

    struct Order {
        size_t candidates, current;
        std::vector<size_t> want;
    };
    // The order starts at the current index, wraps round and stops after three. With five
    // candidates and current 3 it gives 3, 4, then 0.
    const std::vector<Order> orders = {
        {0, 0, {}},        {1, 0, {0}},       {2, 1, {1, 0}},    {3, 0, {0, 1, 2}},
        {3, 2, {2, 0, 1}}, {5, 3, {3, 4, 0}}, {4, 9, {0, 1, 2}},  // a stale index starts over
    };
    for (const Order& c : orders)
        EXPECT_EQ(attempt_order(c.candidates, c.current), c.want)
            << c.candidates << "/" << c.current;
}

TEST(DirectoryServers, WhichAttemptsMoveOn) {
    struct Case {
        const char* what;
        bool reached;
        long status;
        bool decoded;
        Verdict want;
    };
    // Without a connection the status is 0 and says nothing. A 5xx or an undecodable 200 is put
    // down to that one server, while a 4xx would be repeated by the others and ends the search.
    const std::vector<Case> cases = {
        {"connect error or time-out", false, 0, false, Verdict::TryNext},
        {"503", true, 503, false, Verdict::TryNext},
        {"500", true, 500, false, Verdict::TryNext},
        {"undecodable 200", true, 200, false, Verdict::TryNext},
        {"404: the request is wrong everywhere", true, 404, false, Verdict::GiveUp},
        {"400", true, 400, false, Verdict::GiveUp},
        {"decoded 200", true, 200, true, Verdict::Done},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_attempt(c.reached, c.status, c.decoded), c.want) << c.what;
}

TEST(DirectoryServers, FailingServersArePassedAndTheWorkingOneKept) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(orvane::testing::free_port());
    FakeDirectory busy, good;
    busy.answer(503, "[]");
    good.answer(200, R"([{"stationuuid":"a","name":"A"}])");
    // The order matters: a refused connection, then a 503, then the server that works, so one
    // search passes both kinds of failure.
    Directory directory({refused, busy.base_url(), good.base_url()});

    auto first = directory.search({.tag = "x"});
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(directory.current(), good.base_url());
    EXPECT_EQ(busy.targets().size(), 1u);

    auto second = directory.search({.tag = "y"});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(busy.targets().size(), 1u) << "the next search goes straight to the working server";
    EXPECT_EQ(good.targets(), (std::vector<std::string>{"/json/stations/search?tag=x",
                                                        "/json/stations/search?tag=y"}));

    // The click goes to the server the searches settled on, with the id as the last part of the
    // path.
    ASSERT_TRUE(directory.report_click("96062a7b-0601-11e8-ae97-52543be04c81").ok());
    EXPECT_EQ(good.targets().back(), "/json/url/96062a7b-0601-11e8-ae97-52543be04c81");
    // The busy server saw only a search and the good one saw a click last, so equality means both
    // requests carry the same user agent.
    EXPECT_EQ(good.last_user_agent(), busy.last_user_agent());
    EXPECT_FALSE(directory.report_click("../stations").ok());
    EXPECT_EQ(good.targets().size(), 3u) << "an id that is not a UUID never reaches the server";
}

TEST(DirectoryServers, ClientErrorsStopAndAtMostThreeServersAreTried) {
    FakeDirectory a, b, c, d;
    a.answer(404, "no");
    // This server would answer properly, so a search that wrongly moved on after the 404 would
    // succeed and fail the check below.
    b.answer(200, "[]");
    Directory wrong({a.base_url(), b.base_url()});
    EXPECT_FALSE(wrong.search({.name = "x"}).ok());
    EXPECT_TRUE(b.targets().empty()) << "a 404 is not the server's fault";

    // The first server already has a request from the search above, so only the counts of the
    // other three are checked.
    for (FakeDirectory* f : {&a, &b, &c, &d}) f->answer(200, "{not json");
    Directory broken({a.base_url(), b.base_url(), c.base_url(), d.base_url()});
    auto r = broken.search({.name = "x"});
    ASSERT_FALSE(r.ok());
    // When all attempts fail, the caller gets an attempt's own error, not a general one about the
    // list.
    EXPECT_EQ(r.error().message, "error decoding response body");
    EXPECT_EQ(b.targets().size(), 1u);
    EXPECT_EQ(c.targets().size(), 1u);
    EXPECT_TRUE(d.targets().empty());
    // The next request starts after the server that failed last.
    EXPECT_EQ(broken.current(), d.base_url());
}

// Compares the encoded text as a whole, so the order of the parameters is fixed along with their
// values.
TEST(SearchQueryParams, MostPlayedAsksForTheTopOfTheRanking) {
    EXPECT_EQ(form_urlencode(SearchQuery::most_played().to_params()),
              "order=clickcount&reverse=true&hidebroken=true&limit=500");
}
