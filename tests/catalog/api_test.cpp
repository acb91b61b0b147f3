#include <gtest/gtest.h>

#include <cstdlib>

#include "core/util/version.hpp"
#include "core/catalog/api.hpp"
#include "tests/support/catalog_directory.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;

using orvane::testing::FakeDirectory;

TEST(RadioBrowser, RequestAndReplies) {
    FakeDirectory dir;
    auto client = RadioBrowser::with_base_url(dir.base_url());

    auto empty = client.search({});
    ASSERT_TRUE(empty.ok()) << empty.error().message;
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(dir.targets().back(), "/json/stations/search");
    EXPECT_EQ(dir.last_user_agent(), std::string(orvane::kUserAgent));

    dir.answer(200, orvane::testing::fixture("catalog/reply_mixed.json"));
    auto found = client.search({.name = "Jazz & Blues", .countrycode = "DE", .bitrate_min = 0});
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found->size(), 19u);
    EXPECT_EQ(found->front().name, " SmoothJazz.com 64k aac+");  // the reply's order
    EXPECT_EQ(dir.targets().back(), "/json/stations/search?name=Jazz+%26+Blues&countrycode=DE&bitrateMin=0");

    auto empty_name = client.search({.name = ""});
    ASSERT_TRUE(empty_name.ok());
    EXPECT_EQ(dir.targets().back(), "/json/stations/search?name=");
}

TEST(RadioBrowser, FailuresAreErrors) {
    FakeDirectory dir;
    auto client = RadioBrowser::with_base_url(dir.base_url());
    const std::string url = dir.base_url() + "/json/stations/search?tag=x";

    dir.answer(503, "[]");
    auto unavailable = client.search({.tag = "x"});
    ASSERT_FALSE(unavailable.ok());
    EXPECT_EQ(unavailable.error().message, "HTTP status server error (503) for url (" + url + ")");

    dir.answer(404, "not here");
    auto missing = client.search({.tag = "x"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "HTTP status client error (404) for url (" + url + ")");

    dir.answer(200, R"([{"stationuuid":"a","name":"A"},{"name":"B"}])");
    auto partial = client.search({.tag = "x"});
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error().message, "error decoding response body");
    EXPECT_EQ(partial.error().causes,
              std::vector<std::string>{"missing field `stationuuid` at line 1 column 44"});

    dir.answer(200, "<html>busy</html>");
    auto html = client.search({.tag = "x"});
    ASSERT_FALSE(html.ok());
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
    ASSERT_EQ(r.error().causes.size(), 1u);
    EXPECT_FALSE(r.error().causes[0].empty());
}

TEST(ResolveMirror, PinnedUrlSkipsTheLookup) {
    ::setenv(kDirectoryUrlEnv, "http://127.0.0.1:9/", 1);
    auto pinned = resolve_mirror();
    ::unsetenv(kDirectoryUrlEnv);
    ASSERT_TRUE(pinned.ok());
    EXPECT_EQ(*pinned, "http://127.0.0.1:9");
}
