/*
 * Checks how a SearchQuery becomes name and value pairs in a fixed order, and how form_urlencode
 * joins such pairs into one string of the form-encoding kind.
 */
#include <gtest/gtest.h>

#include "core/catalog/filter.hpp"

using namespace orvane::catalog;

TEST(SearchQuery, ParamsInFieldOrder) {
    struct Case {
        SearchQuery query;
        QueryParams params;
        std::string encoded;
    };
    // A field left unset gives no pair, but one set to an empty string or to 0 is still sent. The
    // largest 32-bit value must come out in full.
    const std::vector<Case> cases = {
        {{}, {}, ""},
        {{.countrycode = "DE", .bitrate_min = 128},
         {{"countrycode", "DE"}, {"bitrateMin", "128"}},
         "countrycode=DE&bitrateMin=128"},
        {{.name = ""}, {{"name", ""}}, "name="},
        {{.bitrate_min = 0}, {{"bitrateMin", "0"}}, "bitrateMin=0"},
        {{.name = "Rock & Roll",
          .countrycode = "",
          .language = "german",
          .tag = "80s",
          .codec = "AAC+",
          .bitrate_min = 4294967295u},
         {{"name", "Rock & Roll"},
          {"countrycode", ""},
          {"language", "german"},
          {"tag", "80s"},
          {"codec", "AAC+"},
          {"bitrateMin", "4294967295"}},
         "name=Rock+%26+Roll&countrycode=&language=german&tag=80s&codec=AAC%2B&bitrateMin="
         "4294967295"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.query.to_params(), c.params);
        EXPECT_EQ(form_urlencode(c.query.to_params()), c.encoded);
    }
}

TEST(FormUrlencode, KeepsOnlyTheUnreservedBytes) {
    // A space turns into "+" and a real plus into "%2B", so the two stay distinct.
    EXPECT_EQ(form_urlencode({{"q", "aZ09*-._ ~!'()/?=&+%\"#"}}),
              "q=aZ09*-._+%7E%21%27%28%29%2F%3F%3D%26%2B%25%22%23");
    // Every non-ASCII byte separately, upper-case hex.
    EXPECT_EQ(form_urlencode({{"name", "Радио é"}}), "name=%D0%A0%D0%B0%D0%B4%D0%B8%D0%BE+%C3%A9");
    // Names are encoded like values, and an empty pair still leaves its "=".
    EXPECT_EQ(form_urlencode({{"a b", "\n"}, {"", ""}}), "a+b=%0A&=");
}
