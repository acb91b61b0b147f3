/*
 * Pins the exact text of result lines, summary lines and error reports by comparing whole strings.
 * Each table pairs an input with its full expected output, so padding, newlines and replaced
 * control characters all count.
 */
#include <gtest/gtest.h>

#include "app/cli/report.hpp"

using namespace orvane;
using namespace orvane::cli;

TEST(ResultLine, WidthsCountCharacters) {
    auto station = [](std::string name, std::string cc, uint32_t bitrate, std::string codec) {
        catalog::Station s;
        s.stationuuid = "u";
        s.name = std::move(name);
        s.countrycode = std::move(cc);
        s.bitrate = bitrate;
        s.codec = std::move(codec);
        return s;
    };
    // The name is padded to 40 characters, the country right-aligned in 3 and the bitrate in 4;
    // longer values push the line out instead of being cut. Padding counts code points, not bytes:
    // the five Japanese characters take 15 bytes and get 35 spaces.
    const std::vector<std::pair<catalog::Station, std::string>> cases = {
        {station("Jazz FM", "DE", 128, "MP3"),
         "Jazz FM                                   DE  128kbps MP3\n"},
        {station("", "", 0, ""), std::string(40, ' ') + "        0kbps \n"},
        {station("Радио Ёлка", "RU", 64, "AAC+"),
         "Радио Ёлка                                RU   64kbps AAC+\n"},
        {station("東京ジャズ", "JP", 32000, "AAC,H.264"),
         "東京ジャズ" + std::string(35, ' ') + "  JP 32000kbps AAC,H.264\n"},
        {station(std::string(45, 'x'), "USA1", 1, "ogg"),
         std::string(45, 'x') + " USA1    1kbps ogg\n"},
        // Controls become U+FFFD and still count as one character each.
        {station("\x1b[31mRed\tFM\x7f", "D\xc2\x85", 1, "MP3\r\n"),
         "\xEF\xBF\xBD[31mRed\xEF\xBF\xBD"
         "FM\xEF\xBF\xBD" +
             std::string(28, ' ') + "  D\xEF\xBF\xBD    1kbps MP3\xEF\xBF\xBD\xEF\xBF\xBD\n"},
    };
    for (const auto& [s, line] : cases) EXPECT_EQ(result_line(s), line) << s.name;
}

TEST(ResultLine, Summary) {
    EXPECT_EQ(summary_line(0, "/opt/orvane/data"), "\n0 stations (cached to /opt/orvane/data)\n");
    EXPECT_EQ(summary_line(1234, "/x y/data"), "\n1234 stations (cached to /x y/data)\n");
}

TEST(ErrorReport, CausesChain) {
    // A single cause is indented without a number, while two or more are numbered from 0. Further
    // lines of a numbered cause align under its text. Newlines inside causes stay, but other
    // controls become U+FFFD.
    const std::vector<std::pair<Error, std::string>> cases = {
        {Error("no radio-browser mirror found"), "Error: no radio-browser mirror found\n"},
        {Error("error sending request for url (http://h/)", {"Connection refused"}),
         "Error: error sending request for url (http://h/)\n\nCaused by:\n    Connection "
         "refused\n"},
        {Error("outer", {"middle", "inner"}),
         "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n"},
        {Error("outer", {"two\nlines"}), "Error: outer\n\nCaused by:\n    two\n    lines\n"},
        {Error("outer", {"a\nb", "c"}),
         "Error: outer\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
        {Error("bad \x1b]0;title\x07 name"), "Error: bad \xEF\xBF\xBD]0;title\xEF\xBF\xBD name\n"},
    };
    for (const auto& [err, report] : cases) EXPECT_EQ(error_report(err), report);

    // Eleven causes end at index 10, the first with two digits, which takes one space of the
    // indent so the colons stay aligned.
    std::vector<std::string> eleven(11, "c");
    std::string report = error_report(Error("e", eleven));
    EXPECT_NE(report.find("\n   10: c\n"), std::string::npos) << report;
}
