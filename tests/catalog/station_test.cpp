/*
 * Checks how a directory's JSON replies become Station values, and which replies are refused with
 * which message. A single object goes through decode_station, a whole reply through
 * decode_stations, where one bad element fails the lot. Below them are a fast and a strict reader,
 * which the last test runs side by side on the same input, with the strict one as the measure.
 * Most cases are tables of small JSON texts built around obj(), and two saved replies stand for
 * ordinary input. The codec check is a separate function with a table of its own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/catalog/station.hpp"
#include "core/catalog/station_decode.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;

namespace {

struct DecodeCase {
    const char* what;
    std::string json;   // one station object
    std::string error;  // empty: must decode
};

// What is added must start with a comma. The fixed part is 30 characters long, so it begins at
// column 31, which is how the columns in the expected messages are worked out.
std::string obj(const std::string& extra) {
    return R"({"stationuuid":"u1","name":"N")" + extra + "}";
}

}  // namespace

TEST(StationDecode, FieldRulesTable) {
    // The column is that of the last character read. In obj(,"codec":null) the comma is at 31, the
    // key ends at 38 and null takes 40 to 43, hence column 43. A missing field is reported at the
    // closing brace. "Name":5 passes because keys are compared with case: it is unknown and its
    // type does not matter. 4294967295 is the largest u32; one more is refused, and so is 128.0
    // although it is a whole number.
    const std::vector<DecodeCase> cases = {
        {"only the two required keys", obj(""), ""},
        {"unknown keys of any shape skipped",
         obj(R"(,"votes":3,"homepage":null,"x":{"a":[1,{"b":2}]},"y":[[]],"Name":5)"), ""},
        {"missing name", R"({"stationuuid":"u"})", "missing field `name` at line 1 column 19"},
        {"missing uuid", R"({"name":"n"})", "missing field `stationuuid` at line 1 column 12"},
        {"duplicate text key", obj(R"(,"name":"again")"),
         "duplicate field `name` at line 1 column 37"},
        {"duplicate optional key", obj(R"(,"geo_lat":1,"geo_lat":2)"), "duplicate field `geo_lat`"},
        {"null codec", obj(R"(,"codec":null)"),
         "invalid type: null, expected a string at line 1 column 43"},
        {"number as text", obj(R"(,"tags":5)"), "invalid type: integer `5`, expected a string"},
        {"object as text", obj(R"(,"language":{})"), "invalid type: map, expected a string"},
        {"bitrate max", obj(R"(,"bitrate":4294967295)"), ""},
        {"bitrate too large", obj(R"(,"bitrate":4294967296)"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 51"},
        {"bitrate negative", obj(R"(,"bitrate":-1)"), "invalid value: integer `-1`, expected u32"},
        {"bitrate fraction", obj(R"(,"bitrate":128.0)"),
         "invalid type: floating point `128.0`, expected u32 at line 1 column 46"},
        {"bitrate exponent", obj(R"(,"bitrate":1e2)"),
         "invalid type: floating point `1e2`, expected u32"},
        {"bitrate string", obj(R"(,"bitrate":"128")"),
         "invalid type: string \"128\", expected u32"},
        {"bitrate null", obj(R"(,"bitrate":null)"), "invalid type: null, expected u32"},
        {"geo as string", obj(R"(,"geo_long":"1.5")"),
         "invalid type: string \"1.5\", expected f64"},
        {"geo as bool", obj(R"(,"geo_lat":true)"), "invalid type: boolean `true`, expected f64"},
        {"key case matters", R"({"stationuuid":"u","NAME":"n"})", "missing field `name`"},
        {"syntax error", R"({"stationuuid":"u",)", "syntax error"},
        {"not an object", "[]", "expected struct Station"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = decode_station(c.json);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error().message;
        } else {
            ASSERT_FALSE(r.ok());
            // The expected text is looked for inside the message, so a case can leave out the
            // position where it does not matter.
            EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
        }
    }
}

TEST(StationDecode, ValuesAndDefaults) {
    auto bare = decode_station(obj(""));
    ASSERT_TRUE(bare.ok());
    // Absent texts are empty and an absent bitrate is 0, while absent coordinates have no value at
    // all, which keeps them apart from a real 0.
    EXPECT_EQ(*bare, (Station{"u1", "N", "", "", "", "", "", 0, std::nullopt, std::nullopt}));

    auto full = decode_station(
        R"({"changeuuid":"x","stationuuid":"id","name":" Jazz\tFM ","url_resolved":"http://h/s",)"
        R"("countrycode":"DE","language":"german","tags":"jazz,Blues","codec":"AAC+",)"
        R"("bitrate":4294967295,"geo_lat":52,"geo_long":-13.25e0,"has_extended_info":false})");
    ASSERT_TRUE(full.ok()) << full.error().message;
    // The name keeps its outer spaces, and the JSON escape in it has become a real tab. A
    // coordinate may be written as an integer or with an exponent.
    EXPECT_EQ(*full, (Station{"id", " Jazz\tFM ", "http://h/s", "DE", "german", "jazz,Blues",
                              "AAC+", 4294967295u, 52.0, -13.25}));

    // For coordinates null means the same as an absent key. The table above shows that a codec or
    // a bitrate does not allow it.
    auto null_geo = decode_station(obj(R"(,"geo_lat":null,"geo_long":null)"));
    ASSERT_TRUE(null_geo.ok());
    EXPECT_FALSE(null_geo->geo_lat.has_value());
    EXPECT_FALSE(null_geo->geo_long.has_value());
}

TEST(StationDecode, ReplyIsAllOrNothing) {
    // A directory that finds nothing sends an empty list, which is a success and not an error.
    auto empty = decode_stations("[]");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    // The second element lacks its uuid: the whole reply fails, and the
    // position points into the second line.
    auto bad = decode_stations("[{\"stationuuid\":\"a\",\"name\":\"A\"},\n {\"name\":\"B\"}]");
    ASSERT_FALSE(bad.ok());
    // The second line starts with a space, so its brace opens at column 2 and closes at 13, where
    // the missing field is noticed. The good first element is not returned.
    EXPECT_EQ(bad.error().message, "missing field `stationuuid` at line 2 column 13");

    // The NUL case passes its length, 4, to the string; without it the text would end at the NUL
    // and be a valid empty list. The other cases are wrong types at the two outer levels, text cut
    // short or left over, and a byte that is not UTF-8.
    const std::vector<std::pair<std::string, std::string>> malformed = {
        {"{}", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {"[1]", "invalid type: integer `1`, expected struct Station"},
        {"[[]]", "invalid type: sequence, expected struct Station"},
        {"", "syntax error"},
        {"[{\"stationuuid\":\"a\",\"name\":\"A\"}", "syntax error"},  // truncated
        {"[] x", "syntax error"},
        {std::string("[]\0x", 4), "unexpected NUL byte at line 1 column 3"},
        {"[{\"stationuuid\":\"a\",\"name\":\"\xff\"}]", "syntax error"},  // not UTF-8
    };
    for (const auto& [json, message] : malformed) {
        SCOPED_TRACE(json);
        auto r = decode_stations(json);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().message.find(message), std::string::npos) << r.error().message;
        // Each of these errors must also tell its position, even the one for empty input.
        EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
    }
}

TEST(StationDecode, RealDirectoryReplies) {
    auto sample = decode_stations(orvane::testing::fixture("stations/sample.json"));
    ASSERT_TRUE(sample.ok()) << sample.error().message;
    // The counts and values here belong to the saved fixture files, so replacing a file means
    // changing them too.
    ASSERT_EQ(sample->size(), 331u);
    EXPECT_EQ(sample->front().stationuuid, "9d69cc77-b698-40c0-8036-17cd1f09ca44");
    EXPECT_EQ(sample->front().name, "\tFun Radio");  // kept exactly as sent
    EXPECT_EQ(sample->front().bitrate, 128u);
    EXPECT_FALSE(sample->front().geo_lat.has_value());

    auto mixed = decode_stations(orvane::testing::fixture("catalog/reply_mixed.json"));
    ASSERT_TRUE(mixed.ok()) << mixed.error().message;
    EXPECT_EQ(mixed->size(), 19u);
    EXPECT_EQ((*mixed)[0].name, " SmoothJazz.com 64k aac+");
    ASSERT_TRUE((*mixed)[0].geo_lat.has_value());
    EXPECT_DOUBLE_EQ(*(*mixed)[0].geo_lat, 36.600682171913725);
}

TEST(CodecIsUnstable, Table) {
    // The text is split at commas and one unstable part is enough: "MP3,AACP" is unstable,
    // "AAC,H.264" is not. Parts are compared whole and without regard to case, so plain "AAC" does
    // not match "AAC+". The space around a part is cut off, including the Unicode spaces U+3000
    // and U+2003, but the one inside "HE AAC" stays and prevents a match.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"AAC+", true},     {"  HE-AAC \t", true},      {"aacp", true},       {"heaac", true},
        {"MP3,AACP", true}, {"\u3000AAC+\u2003", true}, {"AAC", false},       {"MP3", false},
        {"", false},        {"HE AAC", false},          {"AAC,H.264", false},
    };
    for (const auto& [codec, unstable] : cases) {
        EXPECT_EQ(codec_is_unstable(codec), unstable) << codec;
    }
}

// The fast reader may decline any reply (the strict one then decides), but
// what it accepts must be exactly what the strict reader returns; ordinary
// replies it must accept, or it would not make decoding any faster.
TEST(StationDecode, FastReaderAcceptsOnlyWhatTheStrictOneReturns) {
    using orvane::catalog::detail::decode_stations_fast;
    using orvane::catalog::detail::decode_stations_strict;
    auto reply = [](const std::string& extra) { return "[" + obj(extra) + "]"; };
    struct Case {
        std::string json;
        bool must_accept;  // otherwise the fast reader may decline
    };
    const std::vector<Case> cases = {
        {"[]", true},
        {" [ ] \n", true},
        {reply(R"(,"geo_lat":-0,"geo_long":-0.0,"bitrate":-0)"), true},
        {reply(R"(,"geo_lat":1e400)"), false},                 // out of range
        {reply(R"(,"geo_lat":18446744073709551615)"), false},  // beyond int64
        {reply(R"(,"geo_lat":123456789012345678901234567890)"), false},
        {reply(R"(,"geo_long":0.1,"geo_lat":-12.5e-3)"), true},
        {reply(R"(,"n\u0061me":"x")"), false},  // escaped key: the name twice
        {reply(R"(,"x":"a\u00e9\ud83c\udfb5\n")"), true},
        {reply(R"(,"x":"\ud800")"), false},               // lone surrogate
        {reply(std::string(",\"x\":\"a\x01\"")), false},  // raw control character
        {reply(R"(,"x":[1,,2])"), false},
        {reply(R"(,"x":[1,2,])"), false},
        {reply(R"(,"x":{"a":1,})"), false},
        {reply(R"(,"x":01)"), false},
        {reply(R"(,"x":1.)"), false},
        {reply(R"(,"x":tru)"), false},
        {reply(R"(,"x":nul)"), false},
        {reply(R"(,"x":truex)"), false},
        {reply(R"(,"x":{"a" 1})"), false},
        {reply(
             R"(,"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])"),
         false},
        {reply(R"(,"bitrate":4294967296)"), false},
        {reply(R"(,"x":1,"x":2)"), true},  // unknown keys may repeat
        {"\xEF\xBB\xBF[]", false},         // byte order mark
        {"[] []", false},
        {"[{}]", false},
        {obj(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto fast = decode_stations_fast(c.json);
        auto strict = decode_stations_strict(c.json);
        if (c.must_accept) {
            // Not fatal on purpose: when the fast reader declines, the failure is noted, the next
            // line skips the comparison and the remaining cases still run.
            EXPECT_TRUE(fast.has_value());
        }
        if (!fast) continue;
        // Whatever the fast reader took, the strict one must take as well, or bad input would get
        // in by the fast way.
        ASSERT_TRUE(strict.ok()) << strict.error().message;
        EXPECT_EQ(*fast, *strict);
        for (size_t i = 0; i < fast->size(); ++i) {
            for (auto [a, b] : {std::pair((*fast)[i].geo_lat, (*strict)[i].geo_lat),
                                std::pair((*fast)[i].geo_long, (*strict)[i].geo_long)}) {
                if (a && b) {
                    // -0.0 == 0.0 is true, so the comparison above cannot see a lost sign. In the
                    // first case with coordinates, "-0" is written as an integer, and a reader
                    // that goes through an integer type would turn it into +0.
                    EXPECT_EQ(std::signbit(*a), std::signbit(*b));
                }
            }
        }
    }
    for (const char* fixture : {"stations/sample.json", "catalog/reply_mixed.json"}) {
        std::string json = orvane::testing::fixture(fixture);
        auto fast = decode_stations_fast(json);
        // Both saved replies have to go the fast way, since they are what real directories send.
        ASSERT_TRUE(fast.has_value()) << fixture;
        EXPECT_EQ(*fast, *decode_stations_strict(json)) << fixture;
    }
}
