// The add/edit form, the delete key and the vote key of `update`.

#include <gtest/gtest.h>

#include "cases.hpp"

namespace orvane::tui::testing {
namespace {

using namespace std::chrono_literals;
using model::Overlay;

// Rows a (the user's own) and b (the directory's), cursor on `selected`.
Model own_and_directory(size_t selected) {
    // Country and tags are filled in so that the edit test can see them arrive in the form. The
    // name, the URL and the codec come from row().
    StationRow mine = row("a", "Mine");
    mine.own = true;
    mine.country = "AT";
    mine.tags = "jazz";
    return with_rows({mine, row("b", "Theirs")}, selected);
}

// Runs the messages in order on one model and returns the effects of the last one only; those of
// earlier messages are dropped. A test that checks effects therefore sends that message in a call
// of its own. An empty list gives no effects.
Effects feed(Model& m, std::vector<Msg> msgs) {
    Effects last;
    for (Msg& msg : msgs) last = update::update(m, std::move(msg), fixed_now);
    return last;
}

TEST(StationFormUpdate, TypingCheckingAndSaving) {
    Model m = own_and_directory(1);
    // The name goes J, then Jö, back to J, then Jo; the escape character in between adds nothing.
    // The ö takes two bytes in UTF-8, so a backspace that removed one byte would leave a broken
    // character. FormMove{true} then steps from the name to the URL, where the paste lands.
    feed(m, {msg::OpenStationForm{}, msg::FormInput{U'J'}, msg::FormInput{U'\x1b'},
             msg::FormInput{U'ö'}, msg::FormBackspace{}, msg::FormInput{U'o'}, msg::FormMove{true},
             msg::Paste{"ftp://x\n"}});
    EXPECT_EQ(m.overlay, Overlay::StationForm);
    EXPECT_EQ(m.form.fields[0], "Jo") << "control characters are not typed";
    EXPECT_EQ(m.form.fields[1], "ftp://x") << "a paste loses its line break";
    // A refused submit returns no effects, so nothing is saved or searched, and the typed text
    // stays for correction.
    EXPECT_TRUE(feed(m, {msg::FormSubmit{}}).empty());
    EXPECT_EQ(m.overlay, Overlay::StationForm) << "a refused station stays in the form";
    EXPECT_EQ(m.form.error, "the URL must be an http:// or https:// address with a host");

    // FormClear empties the URL, the current field. Four steps up from field 1 go 0, 4, 3, 2,
    // which is the country.
    feed(m, {msg::FormClear{}, msg::Paste{"http://127.0.0.1:9/jo"}, msg::FormMove{false},
             msg::FormMove{false}, msg::FormMove{false}, msg::FormMove{false}, msg::Paste{"fr"}});
    EXPECT_EQ(m.form.field, 2u) << "up from the url wraps past the name to the codec";
    // The expected search is made on a copy, so m itself is still untouched when the form is
    // submitted.
    Model searched = m;
    Effect search = update::emit_search(searched);
    Effects saved = feed(m, {msg::FormSubmit{}});
    catalog::Station want;
    // The country was typed as "fr" and has to be saved as "FR". The uuid stays unset, since this
    // station is new.
    want.name = "Jo";
    want.url = want.url_resolved = "http://127.0.0.1:9/jo";
    want.countrycode = "FR";
    want.own = 1;
    // The save comes before the search, so the new list can already contain the station.
    EXPECT_EQ(describe(saved), describe({effect::SaveOwnStation{want}, search}));
    EXPECT_EQ(m.overlay, Overlay::None);
    EXPECT_TRUE(m.browse.loading);

    // Keys outside the form type nothing into it.
    feed(m, {msg::FormInput{U'x'}, msg::FormBackspace{}});
    // The form keeps its last text after closing, which is how a stray key would show.
    EXPECT_EQ(m.form.fields[0], "Jo");
}

TEST(StationFormUpdate, EditOpensTheFormOnlyForOwnStations) {
    Model own = own_and_directory(0);
    feed(own, {msg::EditStation{}});
    EXPECT_EQ(own.overlay, Overlay::StationForm);
    // The form remembers the uuid, so the save below refers to station a and not to a new one.
    EXPECT_EQ(own.form.uuid, "a");
    EXPECT_EQ(own.form.fields,
              (std::array<std::string, 5>{"Mine", "http://127.0.0.1/a", "AT", "jazz", "MP3"}));
    Effects saved = feed(own, {msg::FormSubmit{}});
    // This must stop the test when it fails, because the next line reads saved[0].
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(std::get<effect::SaveOwnStation>(saved[0]).station.stationuuid, "a");

    Model theirs = own_and_directory(1);
    EXPECT_TRUE(feed(theirs, {msg::EditStation{}}).empty());
    EXPECT_EQ(theirs.overlay, Overlay::None);
    EXPECT_EQ(theirs.notice, "only your own stations can be edited");
}

TEST(StationFormUpdate, DeleteAsksFirstAndOnlyForOwnStations) {
    run_cases({
        {"a directory station is not deleted",
         [](Model& m) { m = own_and_directory(1); },
         msg::DeleteStation{},
         [](const Model& m) {
             EXPECT_EQ(m.notice, "only your own stations can be deleted");
             EXPECT_EQ(m.browse.rows.size(), 2u);
         },
         {}},
        {"the first press asks",
         [](Model& m) { m = own_and_directory(0); },
         msg::DeleteStation{},
         [](const Model& m) {
             // The first press only stores the uuid and asks; no effect is expected and the row
             // stays.
             EXPECT_EQ(m.notice, "press D again to delete Mine");
             EXPECT_EQ(m.pending_delete, "a");
         },
         {}},
        {"the second press deletes",
         [](Model& m) {
             // A case sends one message, so the state left by the first press is set by hand.
             m = own_and_directory(0);
             m.pending_delete = "a";
         },
         msg::DeleteStation{},
         [](const Model& m) {
             ASSERT_EQ(m.browse.display_rows.size(), 1u);
             EXPECT_EQ(m.browse.display_rows[0].uuid, "b");
             EXPECT_FALSE(m.pending_delete);
         },
         {effect::RemoveOwnStation{"a"}, effect::SaveLists{}}},
    });
    // The question goes with its notice.
    Model m = own_and_directory(0);
    // Six seconds on, the notice has run out. If the stored uuid outlived it, the next press would
    // delete without a visible question; instead it asks again and both rows remain.
    feed(m, {msg::DeleteStation{}, msg::Tick{t0 + 6s}});
    EXPECT_FALSE(m.notice);
    EXPECT_FALSE(m.pending_delete);
    EXPECT_TRUE(feed(m, {msg::DeleteStation{}}).empty());
    EXPECT_EQ(m.browse.rows.size(), 2u);
}

TEST(VoteUpdate, DirectoryStationsOnly) {
    run_cases({
        {"a directory station",
         [](Model& m) { m = own_and_directory(1); },
         msg::Vote{},
         {},
         {effect::Vote{"b"}}},
        {"an own station gets none",
         [](Model& m) { m = own_and_directory(0); },
         msg::Vote{},
         [](const Model& m) {
             // A station of the user's own is answered with a notice, and no vote effect goes out.
             EXPECT_EQ(m.notice, "votes go to the directory: your own stations get none");
         },
         {}},
        {"an empty list", {}, msg::Vote{}, {}, {}},
        {"the worker's answer is shown for five seconds",
         {},
         msg::Notice{"voted for Theirs: voted for station successfully"},
         [](const Model& m) {
             EXPECT_EQ(m.notice, "voted for Theirs: voted for station successfully");
             // The end time counts from the moment the message is handled, so a Tick can clear it
             // later.
             EXPECT_EQ(m.notice_until, t0 + 5s);
         },
         {}},
    });
}

}  // namespace
}  // namespace orvane::tui::testing
