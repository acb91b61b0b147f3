// Station names from a slice of the real directory reply: many scripts,
// tabs and newlines inside names, odd country codes.

#include <gtest/gtest.h>

#include <map>

#include "app/term/grapheme.hpp"
#include "app/tui/view/frame.hpp"
#include "app/tui/view/station_list.hpp"
#include "core/catalog/station.hpp"
#include "core/text/text.hpp"
#include "tests/support/temp_dir.hpp"
#include "view_test_support.hpp"

using namespace orvane;
using namespace orvane::viewtest;
namespace sl = tui::view::station_list;

namespace {

// Decodes the fixture into rows as the list shows them. ASSERT cannot be used in a function that
// returns a value, so a decoding failure is recorded with EXPECT and gives an empty list.
std::vector<model::StationRow> sample_rows() {
    auto stations = catalog::decode_stations(orvane::testing::fixture("stations/sample.json"));
    EXPECT_TRUE(stations.ok());
    std::vector<model::StationRow> rows;
    if (!stations.ok()) return rows;
    for (const catalog::Station& s : stations.value())
        rows.push_back(model::station_to_row(s, false, false));
    return rows;
}

// Keeps only the clusters that take up cells. One of width zero has no cell of its own in the
// buffer, so keeping it would make the comparison with the drawn text fail.
std::string visible_clusters(std::string_view s) {
    std::string out;
    term::GraphemeReader reader(s);
    std::string_view cluster;
    int width = 0;
    while (reader.next(cluster, width))
        if (width > 0) out += cluster;
    return out;
}

// Compares the raw name, so a case has to spell out its tabs and newlines. The pointer leads into
// the caller's vector and is good only while that is alive and unchanged.
const model::StationRow* find_row(const std::vector<model::StationRow>& rows,
                                  const std::string& name) {
    for (const auto& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

}  // namespace

// Draws each row alone on a one-line buffer and checks that the name starts at cell 4 and that the
// country follows wherever the name really ends.
TEST(FixtureNames, EveryRowIsDrawnAsDataAndLinesUp) {
    const std::vector<model::StationRow> rows = sample_rows();
    ASSERT_EQ(rows.size(), 331u);
    model::Model m = make_model();
    const theme::Palette p = palette_of(m);
    for (const model::StationRow& row : rows) {
        SCOPED_TRACE(row.name);
        term::Buffer b(220, 1);
        term::draw_line(b, b.area(), sl::row_line(m, p, row, false, false, std::nullopt));
        expect_no_controls(b);
        // The name cell: 24 characters, blank controls shown as spaces and
        // the other control characters as U+FFFD.
        // (Zero-width characters count as characters but take no cell.)
        const std::string name = visible_clusters(text::sanitize(sl::name_cell(row.name)));
        // The name cell is padded by characters, not by cells, so its width varies: "TBN 교통방송" is
        // 8 characters and 16 spaces, but its four Hangul syllables take two cells each, which
        // makes 28 cells.
        const int name_w = term::cell_width(name);
        EXPECT_EQ(b.text(term::Rect{4, 0, uint16_t(name_w), 1}), name);
        // One space, then the flag (or two spaces) and the code.
        const uint16_t flag_x = uint16_t(4 + name_w + 1);
        // With a name 24 cells wide the blank is at cell 28 and the flag at 29. With the 28 cells
        // of the Hangul name they are at 32 and 33.
        EXPECT_EQ(b.at(uint16_t(flag_x - 1), 0).symbol, " ");
        EXPECT_EQ(b.text(term::Rect{flag_x, 0, 2, 1}), m.glyphs.country(row.country));
    }
}

TEST(FixtureNames, ManyScripts) {
    const std::vector<model::StationRow> rows = sample_rows();
    model::Model m = make_model();
    const theme::Palette p = palette_of(m);
    struct Case {
        const char* script;
        std::string name;
        std::string want;  // the drawn line, trailing blanks removed
    };
    // Each name and its padding make 24 characters: "Гора" is 4 and 20 spaces. The Thai name fills
    // all 24 by itself, its zero-width marks counted, so only the separating space follows. The
    // last name is too long and keeps 23 characters before the ellipsis.
    const std::vector<Case> cases = {
        {"Cyrillic, unstable codec", "Гора",
         "·   Гора" + std::string(20, ' ') +
             " 🇷🇺 RU  AAC+ 128k информационное · поп-музыка  unstable"},
        {"Hangul, two cells each", "TBN 교통방송",
         "·   TBN 교통방송" + std::string(16, ' ') + " 🇰🇷 KR  AAC 98k   news"},
        {"Han", "80后音悦台", "·   80后音悦台" + std::string(18, ' ') + " 🇨🇳 CN  MP3 0k    "},
        {"Greek", "Δρόμος 105.4",
         "·   Δρόμος 105.4" + std::string(12, ' ') + " 🇬🇷 GR  MP3 128k  greek music"},
        {"Thai", "90.5 Smart News มิติข่าว",
         "·   90.5 Smart News มิติข่าว"
         " 🇹🇭 TH  MP3 128k"},
        {"Ethiopic", "Tizta ትዝታ FM",
         "·   Tizta ትዝታ FM" + std::string(12, ' ') +
             " 🇪🇹 ET  MP3 0k    ambient · ethiopia · slow · tizta"},
        {"leading tab trimmed", "\tFun Radio",
         "·   Fun Radio" + std::string(15, ' ') + " 🇸🇰 SK  MP3 128k"},
        {"trailing tab trimmed", "MRC:-Radio plus\t",
         "·   MRC:-Radio plus" + std::string(9, ' ') + " 🇲🇦 MA  MP3 128k  country"},
        {"Arabic with trailing newlines trimmed", "إذاعة طريق السلف\n\n",
         "·   إذاعة طريق السلف" + std::string(8, ' ') + " 🇱🇾 LY  MP3 128k  classical"},
        {"newline inside shown as a space, cut", "WLVQ FM 96.3\nColumbus, Ohio",
         "·   WLVQ FM 96.3 Columbus, …"
         " 🇺🇸 US  AAC+ 32k  rock  unstable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const model::StationRow* row = find_row(rows, c.name);
        // The pointer is dereferenced below, so a name not in the fixture ends the test here.
        ASSERT_NE(row, nullptr);
        term::Buffer b(160, 1);
        term::draw_line(b, b.area(), sl::row_line(m, p, *row, false, false, std::nullopt));
        // Some expected lines end in padding, as the Han one does after "0k", which has to come
        // off before the comparison.
        std::string want = c.want;
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_EQ(text_at(b, 0, 0, 160), want);
    }
}

// Draws the whole frame with the full list at several scroll positions, to show that no name,
// however wide, spills over the box around it.
TEST(FixtureNames, WholeListScrollsWithinItsBox) {
    model::Model m = make_model();
    m.browse.rows = sample_rows();
    m.browse.derive_rows();
    // Row 7 is the playing one and is also among the selections below, so one round draws a row
    // that is both playing and selected.
    m.now_playing.uuid = m.browse.rows[7].uuid;
    m.status = audio::status::Playing{};
    // The first row, the playing one, one in the middle and the last of the 331.
    for (size_t selected : {size_t(0), size_t(7), size_t(165), size_t(330)}) {
        SCOPED_TRACE(selected);
        m.browse.selected = selected;
        term::Buffer b(120, 30);
        tui::view::draw_frame(m, b);
        expect_no_controls(b);
        // Columns 0 and 119 are the outer edges of the 120-cell frame. A row drawn too wide or out
        // of step would overwrite or shift the border there.
        for (uint16_t y = 5; y < 28; ++y) {
            EXPECT_EQ(b.at(0, y).symbol, "│") << y;
            EXPECT_EQ(b.at(119, y).symbol, "│") << y;
        }
    }
}
