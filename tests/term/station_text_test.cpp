// Real station names and tags from the directory dump (many scripts, odd
// values) drawn into narrow cells: widths are respected, wide characters are
// never split and nothing but printable text reaches the terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/term/grapheme.hpp"
#include "app/term/renderer.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::term;

namespace {

std::vector<std::string> fixture_texts() {
    auto doc = nlohmann::json::parse(orvane::testing::fixture("stations/sample.json"));
    std::vector<std::string> out;
    for (const auto& s : doc)
        for (const char* key : {"name", "tags", "country", "codec"})
            if (s.contains(key) && s[key].is_string()) out.push_back(s[key].get<std::string>());
    return out;
}

// Bytes of the writer's output that are not its own escape sequences.
bool has_stray_control(const std::string& out) {
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c == 0x1b) {  // the writer's CSI ... final byte
            if (i + 1 >= out.size() || out[i + 1] != '[') return true;
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7e)) ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(out[i + 1]) <= 0x9f)
            return true;  // an encoded C1 control
    }
    return false;
}

}  // namespace

TEST(StationText, RealNamesFitTheirCellsAndStayData) {
    auto texts = fixture_texts();
    ASSERT_GT(texts.size(), 300u);
    for (uint16_t width : {1, 2, 7, 24, 60}) {
        Screen screen;
        Buffer& buf = screen.begin(width, uint16_t(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            uint16_t used = buf.put_str(0, uint16_t(i), texts[i], {});
            int full = cell_width(texts[i]);
            EXPECT_LE(used, width);
            // Only a wide character at the edge may leave one cell free.
            EXPECT_GE(used, std::min(full, int(width)) - 1);
            for (uint16_t x = 0; x < width; ++x) {
                const Cell& c = buf.at(x, uint16_t(i));
                if (c.is_continuation()) {
                    ASSERT_GT(x, 0);
                    EXPECT_EQ(cell_width(buf.at(uint16_t(x - 1), uint16_t(i)).symbol), 2);
                } else {
                    int w = cell_width(c.symbol);
                    EXPECT_EQ(w == 2, x + 1 < width &&
                                          buf.at(uint16_t(x + 1), uint16_t(i)).is_continuation());
                }
            }
        }
        std::string out;
        screen.finish(out);
        EXPECT_FALSE(has_stray_control(out)) << "width " << width;
    }
}
