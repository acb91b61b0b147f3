// The song log's share of `update`: which changes of the engine's status and
// the station tell the log of a new song, the song view's list and search,
// copying a title and liking the song heard.

#include "app/tui/songs.hpp"
#include "cases.hpp"

namespace orvane::tui::testing {
namespace {

namespace status = audio::status;
using catalog::HeardSong;
using catalog::Song;

// Statuses made here differ by title alone. The cases use both nullopt, no title at all, and "",
// an empty title; neither counts as a song.
audio::Status playing(std::optional<std::string> title) {
    return status::Playing{44100, 2, std::move(title)};
}

// The station fields must match the first row of rows_abc, since the cases compare these with
// songs worked out from the station being played. A and B differ in title only, so going from one
// to the other is a new song on the same station.
const HeardSong kSongA{"a", "Station a", "http://127.0.0.1/a", "Artist - A"};
const HeardSong kSongB{"a", "Station a", "http://127.0.0.1/a", "Artist - B"};

// Station a started, playing `title`, and the log told of it.
auto heard(const std::string& title) {
    // Replaces the whole model, so it has to run first in a setup; anything set before it is lost.
    // The effects of play_row are dropped, which leaves a case to compare only what its own
    // message gives.
    return [title](Model& m) {
        m = with_rows(rows_abc(3));
        (void)update::play_row(m, m.browse.display_rows[0]);
        m.click_pending = false;
        m.status = playing(title);
        m.now_playing.title = title;
        // Worked out from the model, so the status and the title must be set before it. It makes
        // the log's view agree with the player, and a later message then reports a song only if it
        // changes something.
        m.songs.heard = songs::heard_of(m);
    };
}

// The start time grows by one second per id, so a higher id is a later song: id 3 starts two
// seconds after id 1.
Song logged(int64_t id, const HeardSong& h, bool liked = false) {
    Song s;
    s.id = id;
    s.heard = h;
    s.started = catalog::song_log::Time(std::chrono::seconds(1700000000 + id));
    s.liked = liked;
    return s;
}

// The song view open on rows 1, 2, 3 (the newest first) for `query`.
auto view_open(const std::string& query = "", size_t selected = 0) {
    // Calls heard() first because that replaces the model. The rows are put in directly without a
    // load, and `selected` is not checked against them.
    return [query, selected](Model& m) {
        heard("Artist - A")(m);
        m.overlay = model::Overlay::Songs;
        m.songs.query = query;
        // Each row serves some case: index 0 is the song being heard, index 1 is already liked and
        // gives kSongB to play, and index 2 has no station id or name but still has a title to
        // copy.
        m.songs.rows = {logged(3, kSongA), logged(2, kSongB, true),
                        logged(1, HeardSong{"", "", "http://127.0.0.1:9/x", "Loose"})};
        m.songs.selected = selected;
    };
}

// A message leads to SongHeard only when the song worked out from the model differs from the one
// last told; nullopt means that the song ended. It comes after the message's own effects, and a
// reload of the open view comes after it.
TEST(UpdateSongs, TheLogIsToldWhenTheSongHeardChanges) {
    const StationRow a = rows_abc(3)[0];
    const StationRow b = rows_abc(3)[1];
    // Starting b ends a's song at once, as b has no title yet. The error case expects the same
    // tail: the failure of a is recorded, the next row b is started, and then the song ends.
    Effects new_station = start_effects(b);
    new_station.push_back(effect::SongHeard{std::nullopt});
    run_cases({
        {"the first title of a station",
         [](Model& m) {
             // Undoes the title parts of heard(""), leaving station a playing with no title
             // received and nothing told to the log.
             heard("")(m);
             m.status = playing(std::nullopt);
             m.now_playing.title.reset();
             m.songs.heard.reset();
         },
         msg::AudioStatus{playing("Artist - A")},
         [](const Model& m) { EXPECT_EQ(m.songs.heard, kSongA); },
         {effect::SongHeard{kSongA}}},
        {"the same title again tells nothing",
         heard("Artist - A"),
         msg::AudioStatus{playing("Artist - A")},
         nullptr,
         {}},
        {"a new title, and the like mark goes",
         [](Model& m) {
             // The mark is turned on first so that its clearing can be seen; it belongs to the
             // song, not to the station.
             heard("Artist - A")(m);
             m.songs.heard_liked = true;
         },
         msg::AudioStatus{playing("Artist - B")},
         [](const Model& m) {
             EXPECT_EQ(m.songs.heard, kSongB);
             EXPECT_FALSE(m.songs.heard_liked);
         },
         {effect::SongHeard{kSongB}}},
        {"a drop being mended keeps the song",
         heard("Artist - A"),
         msg::AudioStatus{status::Reconnecting{1, "drop"}},
         nullptr,
         {}},
        {"stop ends it",
         heard("Artist - A"),
         msg::Stop{},
         [](const Model& m) { EXPECT_FALSE(m.songs.heard); },
         {effect::Stop{}, effect::SongHeard{std::nullopt}}},
        {"an error ends it",
         heard("Artist - A"),
         msg::AudioStatus{status::Error{"gone", false}},
         nullptr,
         {effect::RecordFailure{a.uuid}, start_effects(b)[0], start_effects(b)[1],
          start_effects(b)[2], effect::SongHeard{std::nullopt}}},
        {"another station started ends it",
         [](Model& m) {
             // Moves the cursor to row b while a is still playing, so PlaySelected changes
             // station.
             heard("Artist - A")(m);
             m.browse.selected = 1;
         },
         msg::PlaySelected{}, nullptr, new_station},
        {"a station without a title is no song",
         [](Model& m) {
             // Nothing has been told to the log, so if "" counted as a song this status would give
             // a SongHeard effect.
             heard("")(m);
             m.songs.heard.reset();
         },
         msg::AudioStatus{playing("")},
         nullptr,
         {}},
        {"with the song view open its rows are asked for again",
         [](Model& m) { view_open("art")(m); },
         msg::AudioStatus{playing("Artist - B")},
         nullptr,
         {effect::SongHeard{kSongB}, effect::LoadSongs{"art", false}}},
    });
}

// While the view is open it takes cursor moves, typing and Enter for itself. Stop still does its
// usual work, and since that ends the song the view asks for its rows again.
TEST(UpdateSongs, TheViewListsSearchesAndPlays) {
    // SongsLoaded carries the search text and the liked switch it was asked with. Rows are taken
    // only if both still match the view, so a late answer for "b" can't replace the rows once "bo"
    // has been typed.
    run_cases({
        {"the action opens the view and asks for its rows",
         [](Model& m) {
             // Opening keeps the search text but puts the cursor at the top and removes the old
             // notice. All three get values other than their defaults so that each outcome shows.
             m.songs.query = "kept";
             m.songs.selected = 2;
             m.songs.notice = "old";
         },
         msg::ToggleSongLog{},
         [](const Model& m) {
             EXPECT_EQ(m.overlay, model::Overlay::Songs);
             EXPECT_EQ(m.songs.selected, 0u);
             EXPECT_TRUE(m.songs.loading);
             EXPECT_FALSE(m.songs.notice);
         },
         {effect::LoadSongs{"kept", false}}},
        {"and closes it",
         view_open(),
         msg::ToggleSongLog{},
         [](const Model& m) { EXPECT_EQ(m.overlay, model::Overlay::None); },
         {}},
        {"rows for the search typed are taken, the cursor kept in them",
         [](Model& m) {
             // The cursor is on index 2 and the answer has one row, so it must be pulled back to
             // index 0 to stay within the rows.
             view_open("b", 2)(m);
             m.songs.loading = true;
         },
         msg::SongsLoaded{"b", false, {logged(2, kSongB)}},
         [](const Model& m) {
             ASSERT_EQ(m.songs.rows.size(), 1u);
             EXPECT_EQ(m.songs.selected, 0u);
             EXPECT_FALSE(m.songs.loading);
         },
         {}},
        {"rows for an older search are dropped",
         view_open("bo"),
         msg::SongsLoaded{"b", false, {logged(2, kSongB)}},
         [](const Model& m) { EXPECT_EQ(m.songs.rows.size(), 3u); },
         {}},
        {"rows for the other switch are dropped",
         view_open(),
         msg::SongsLoaded{"", true, {}},
         [](const Model& m) { EXPECT_EQ(m.songs.rows.size(), 3u); },
         {}},
        {"the cursor moves in the view, not in the station list",
         view_open("", 2),
         msg::SelectNext{},
         [](const Model& m) {
             // With three rows, next from index 2 wraps to 0, whereas a page down stops at the
             // last row. The station cursor is checked because it would have moved if the message
             // had reached that list.
             EXPECT_EQ(m.songs.selected, 0u);
             EXPECT_EQ(m.browse.selected, 0u);
         },
         {}},
        {"a page down stops at the last row",
         view_open(),
         msg::PageDown{},
         [](const Model& m) { EXPECT_EQ(m.songs.selected, 2u); },
         {}},
        {"typing needs the search line",
         view_open(),
         msg::SearchInput{U'x'},
         [](const Model& m) { EXPECT_EQ(m.songs.query, ""); },
         {}},
        {"typed text searches at once, from the top",
         [](Model& m) {
             // The typed character is one code point but two bytes in UTF-8, so it has to be
             // encoded when added to "bj". The cursor starts at 1 to show that a new search
             // returns it to 0.
             view_open("bj", 1)(m);
             m.songs.search_active = true;
         },
         msg::SearchInput{U'ö'},
         [](const Model& m) {
             EXPECT_EQ(m.songs.query, "bjö");
             EXPECT_EQ(m.songs.selected, 0u);
             EXPECT_EQ(m.browse.query, "") << "the station search is left alone";
         },
         {effect::LoadSongs{"bjö", false}}},
        {"a paste loses its control characters",
         [](Model& m) {
             // Only the control characters themselves go, here escape and newline. The printable
             // rest of the sequence, "[31m", stays as text, which gives "a[31mb".
             view_open()(m);
             m.songs.search_active = true;
         },
         msg::Paste{"a\x1b[31m\nb"},
         [](const Model& m) { EXPECT_EQ(m.songs.query, "a[31mb"); },
         {effect::LoadSongs{"a[31mb", false}}},
        {"Enter ends typing",
         [](Model& m) {
             // No load is expected, since each change of the text has already searched.
             view_open("x")(m);
             m.songs.search_active = true;
         },
         msg::SearchSubmit{},
         [](const Model& m) {
             EXPECT_FALSE(m.songs.search_active);
             EXPECT_EQ(m.overlay, model::Overlay::Songs);
         },
         {}},
        {"the switch lists the liked songs only",
         view_open("q", 2),
         msg::SongsToggleLiked{},
         [](const Model& m) {
             // The cursor goes from 2 back to 0 because the list is about to change; the search
             // text "q" is kept and sent with the switch.
             EXPECT_TRUE(m.songs.liked_only);
             EXPECT_EQ(m.songs.selected, 0u);
         },
         {effect::LoadSongs{"q", true}}},
        {"Enter plays the song's station and closes the view",
         view_open("", 1),
         msg::PlaySelected{},
         [](const Model& m) { EXPECT_EQ(m.overlay, model::Overlay::None); },
         {effect::PlaySongStation{kSongB}}},
        {"Enter on no row does nothing",
         [](Model& m) {
             // The cursor is 0 but there is no row 0, so Enter must check the row exists before
             // reading its station.
             view_open()(m);
             m.songs.rows.clear();
         },
         msg::PlaySelected{},
         nullptr,
         {}},
        {"closing ends typing too",
         [](Model& m) {
             // Typing is switched on first, so the check shows that closing turns it off.
             view_open()(m);
             m.songs.search_active = true;
         },
         msg::CloseOverlay{},
         [](const Model& m) {
             EXPECT_EQ(m.overlay, model::Overlay::None);
             EXPECT_FALSE(m.songs.search_active);
         },
         {}},
        {"other messages go on as without the view, which shows the change",
         view_open(),
         msg::Stop{},
         [](const Model& m) { EXPECT_EQ(m.overlay, model::Overlay::Songs); },
         {effect::Stop{}, effect::SongHeard{std::nullopt}, effect::LoadSongs{"", false}}},
    });
}

// Liking takes two steps: LikeSong only asks the log, and the marks and the notice change when the
// SongLiked answer arrives.
TEST(UpdateSongs, CopyAndLike) {
    run_cases({
        {"copy in the view takes the row under the cursor",
         view_open("", 2),
         msg::CopyTitle{},
         [](const Model& m) { EXPECT_EQ(m.songs.notice, "copied: Loose"); },
         {effect::CopyToClipboard{"Loose"}}},
        {"copy elsewhere takes the title heard",
         heard("Artist - A"),
         msg::CopyTitle{},
         nullptr,
         {effect::CopyToClipboard{"Artist - A"}}},
        {"nothing to copy", nullptr, msg::CopyTitle{}, nullptr, {}},
        {"like with no song heard says so",
         nullptr,
         msg::LikeSong{},
         [](const Model& m) { EXPECT_EQ(m.songs.notice, "no song is playing"); },
         {}},
        {"like asks the log", heard("Artist - A"), msg::LikeSong{}, nullptr, {effect::LikeSong{}}},
        {"the answer marks the song heard and its row",
         [](Model& m) { view_open()(m); },
         msg::SongLiked{catalog::LikeMark{3, kSongA, true}},
         [](const Model& m) {
             // The answer names both a log id and a song. Id 3 finds the row, and kSongA equals
             // the song being heard, so both get the mark.
             EXPECT_TRUE(m.songs.heard_liked);
             EXPECT_TRUE(m.songs.rows[0].liked);
             EXPECT_EQ(m.songs.notice, "♥ liked: Artist - A");
         },
         {}},
        {"an answer about a song that has ended marks only its row",
         [](Model& m) {
             // The title and the song told to the log change together. If they disagreed, the
             // update would see a new song and add an effect, while this case expects none. Id 3
             // still finds its row although B is now playing.
             view_open()(m);
             m.now_playing.title = kSongB.title;
             m.songs.heard = kSongB;
         },
         msg::SongLiked{catalog::LikeMark{3, kSongA, true}},
         [](const Model& m) {
             EXPECT_FALSE(m.songs.heard_liked);
             EXPECT_TRUE(m.songs.rows[0].liked);
         },
         {}},
        {"taking a like back in the liked list lists it again",
         [](Model& m) {
             // With only liked songs listed, a song that lost its like no longer belongs there, so
             // the rows are asked for again. In the full list, changing the mark in place is
             // enough and no load is expected.
             view_open()(m);
             m.songs.liked_only = true;
             m.songs.heard_liked = true;
         },
         msg::SongLiked{catalog::LikeMark{3, kSongA, false}},
         [](const Model& m) { EXPECT_FALSE(m.songs.heard_liked); },
         {effect::LoadSongs{"", true}}},
    });
}

}  // namespace
}  // namespace orvane::tui::testing
