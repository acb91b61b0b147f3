/*
 * Checks the SQLite station cache on a real file, in a new temporary directory for each test. Two
 * connections take part: the Cache under test and RawDb, which plants rows the cache would refuse
 * and counts what is really stored in the stations table and its full-text index. Outside rows are
 * purged when the cache is opened, so tests that plant them close and reopen it before looking.
 * The exclusion rule comes in two strengths: upsert folds case for all of Unicode, while the purge
 * at open follows SQLite's ASCII-only folding. Lists come back ordered by name in byte order,
 * which explains many of the expected id sequences.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <set>

#include "core/catalog/cache.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane::catalog;
using orvane::testing::TempDir;

namespace {

// The defaults pass the exclusion rule, so a test names only the fields it is about. Fields
// without a parameter, such as language and the coordinates, are set on the result where needed.
Station st(std::string uuid, std::string name, std::string cc = "DE", std::string tags = "",
           std::string codec = "MP3", uint32_t bitrate = 128) {
    Station s;
    s.stationuuid = std::move(uuid);
    s.name = std::move(name);
    s.countrycode = std::move(cc);
    s.tags = std::move(tags);
    s.codec = std::move(codec);
    s.bitrate = bitrate;
    return s;
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
std::vector<std::string> uuids(const std::vector<Station>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.stationuuid);
    return out;
}

// Direct access to the database file, as another writer would have it.
struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const std::filesystem::path& p) { sqlite3_open(p.c_str(), &db); }
    // Closing follows scope, so the braces around a RawDb in the tests decide when the other
    // connection lets go of the file.
    ~RawDb() { sqlite3_close(db); }
    // Returns void because a fatal ASSERT needs that. On failure it leaves only this method, and
    // the calling test runs on.
    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "");
    }
    long count(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        long n = -1;
        if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }
};

class CacheTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in order of
    // declaration.
    std::filesystem::path db_path = dir / "stations.db";

    Cache open() {
        auto c = Cache::open(db_path);
        // A fatal ASSERT cannot be used in a method that returns a value, hence EXPECT here.
        EXPECT_TRUE(c.ok()) << c.error().message;
        return std::move(*c);
    }

    // Creates the file, lets another writer run `sql` on it, and opens the
    // cache again: what the cache makes of rows it did not write itself.
    Cache reopen_after(const std::string& sql) {
        { open(); }
        // The temporary connection is closed at the end of this statement, before the next line
        // opens the cache on the same file.
        RawDb(db_path).exec(sql);
        return open();
    }
};

}  // namespace

TEST_F(CacheTest, OpenCreatesTheSchemaAndPurgesWithAsciiRules) {
    Cache cache = reopen_after(
        "INSERT INTO stations (stationuuid, name, countrycode, tags) VALUES "
        "('ru', 'Radio One', 'RU', ''), ('ru-lower', 'Radio Two', 'ru', ''),"
        "('moscow', 'MoScOw Jazz', 'DE', ''), ('tag', 'Plain', 'DE', 'pop,KREMLIN'),"
        "('cyr-lower', 'радио россия', 'DE', ''), ('cyr-upper', 'Россия', 'DE', ''),"
        "('keep', 'Keep Me', 'DE', 'jazz');"
        "INSERT INTO stations_fts (stationuuid, name, tags) SELECT stationuuid, name, tags "
        "FROM stations;"
        "INSERT INTO stations_fts (stationuuid, name, tags) VALUES ('orphan', 'x', '');");
    auto all = cache.list_all();
    ASSERT_TRUE(all.ok());
    // "ru" in lower case and the capitalised Cyrillic keyword survive the SQL
    // purge; they are only caught by upsert.
    EXPECT_EQ(uuids(*all), (std::vector<std::string>{"keep", "ru-lower", "cyr-upper"}));
    // The index has to shrink along with the table: three rows for the three stations left, with
    // the orphan that never had a station gone too.
    RawDb raw(db_path);
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations_fts"), 3);
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations_fts WHERE stationuuid IN "
                        "('ru','moscow','tag','cyr-lower','orphan')"),
              0);
}

TEST_F(CacheTest, UpsertAppliesTheFullUnicodeExclusion) {
    Cache cache = open();
    // Country codes match here in any letter case, and a keyword in the name or the tags is enough
    // whatever the country: "across" is dropped for its name although its code is US.
    std::vector<Station> batch = {
        st("a", "Alpha"),
        st("ru-lower", "Radio", "ru"),
        st("by-mixed", "Radio", "bY"),
        st("cyr-upper", "Радио Россия", "DE"),
        st("tag", "Beta", "DE", "Pop,MINSK"),
        st("across", "Moskva", "US"),
        st("rus", "Plain", "RUS"),           // three letters: not an excluded code
        st("kelvin", "\u212Aremlin", "FR"),  // KELVIN SIGN lower-cases to k
    };
    ASSERT_TRUE(cache.upsert(batch).ok());
    auto all = cache.list_all();
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(uuids(*all), (std::vector<std::string>{"a", "rus"}));

    for (const auto& s : batch) {
        // The predicate on its own has to give the same answer as upsert did for each row of the
        // batch.
        EXPECT_EQ(is_excluded(s), s.stationuuid != "a" && s.stationuuid != "rus") << s.stationuuid;
    }
}

TEST_F(CacheTest, ReupsertKeepsOneRowAndOneIndexRow) {
    Cache cache = open();
    Station first = st("id", "Old Name", "DE", "rock");
    // Set only in the first version, as geo_long is only in the second. The comparison with the
    // second version therefore also shows that an update clears a coordinate the new data lacks.
    first.geo_lat = 1.5;
    ASSERT_TRUE(cache.upsert({first, st("other", "Other")}).ok());
    Station second = st("id", "New Name", "FR", "jazz", "AAC", 64);
    second.url_resolved = "http://x";
    second.geo_long = -2.0;
    // The same id twice in one batch as well: the last version wins.
    ASSERT_TRUE(cache.upsert({st("id", "Between"), second}).ok());

    auto got = cache.get_by_uuid("id");
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, second);
    // Counts through a second connection, since a leftover index row would not show in the lookup
    // by id. The search for 'old' must find nothing: the words of the replaced name have to leave
    // the index as well.
    RawDb raw(db_path);
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations"), 2);
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations_fts WHERE stationuuid = 'id'"), 1);
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations_fts WHERE stations_fts MATCH 'jazz'"), 1);
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations_fts WHERE stations_fts MATCH 'old'"), 0);
}

TEST_F(CacheTest, UpsertIsAllOrNothing) {
    // A short busy time-out, so the lock below outlasts it.
    auto opened = Cache::open(db_path, std::chrono::milliseconds(100));
    ASSERT_TRUE(opened.ok());
    Cache cache = std::move(*opened);
    ASSERT_TRUE(cache.upsert({st("keep", "Keep")}).ok());
    {
        // Another connection holds the write lock: the batch fails as a whole.
        RawDb raw(db_path);
        // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its first
        // write, and the upsert would get through.
        raw.exec("BEGIN IMMEDIATE");
        // One new row and one change to a stored row, so the checks after the rollback cover both
        // a stray insert and a stray update.
        auto r = cache.upsert({st("new", "New"), st("keep", "Changed")});
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error().message.find("locked"), std::string::npos) << r.error().message;
        raw.exec("ROLLBACK");
    }
    auto all = cache.list_all();
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->front().name, "Keep");
    // The connection is usable again afterwards.
    EXPECT_TRUE(cache.upsert({st("new", "New")}).ok());
}

// Rows another program writes are caught at the next open, whether the
// triggers flagged them or the file predates the triggers; an open with
// nothing flagged writes nothing.
TEST_F(CacheTest, OpenPurgesWhatOtherWritersAdded) {
    struct Case {
        const char* what;
        const char* outside_sql;
    };
    // The insert case deletes the row first because its key is already taken. The last case
    // removes the triggers and the flag table and sets the version back to 0, so that no flag can
    // tell the next open about the change.
    const std::vector<Case> cases = {
        {"insert",
         "DELETE FROM stations WHERE stationuuid = 'bad';"
         "INSERT INTO stations (stationuuid, name, countrycode) VALUES ('bad', 'Minsk FM', 'DE')"},
        {"update", "UPDATE stations SET countrycode = 'BY' WHERE stationuuid = 'bad'"},
        {"file from before the triggers",
         "DROP TRIGGER stations_flag_insert; DROP TRIGGER stations_flag_update; DROP TABLE "
         "purge_pending;"
         "PRAGMA user_version = 0;"
         "UPDATE stations SET countrycode = 'RU' WHERE stationuuid = 'bad'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture and so one path. Each needs a file without the rows and
        // flags of the case before.
        std::filesystem::remove(db_path);
        {
            Cache cache = open();
            // The row goes in with harmless values, because upsert would refuse it in its excluded
            // form. The outside SQL then makes it excluded.
            ASSERT_TRUE(cache.upsert({st("keep", "Keep"), st("bad", "Bad")}).ok());
        }
        {
            RawDb raw(db_path);
            raw.exec(c.outside_sql);
            // The outside write alone removes nothing: triggers may flag the row, but it stays
            // until the next open.
            EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations WHERE stationuuid = 'bad'"), 1);
        }
        { open(); }
        RawDb raw(db_path);
        EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations"), 1);
        EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations_fts WHERE stationuuid = 'bad'"), 0);
        // Zero means the flag was used up. In the last case it also shows that the dropped table
        // was created again, as a missing one would give -1.
        EXPECT_EQ(raw.count("SELECT COUNT(*) FROM purge_pending"), 0);
        // This value changes when another connection commits to the file, and it can be compared
        // only within one connection. That is why raw stays open across the second open.
        long changes = raw.count("PRAGMA data_version");
        { open(); }
        EXPECT_EQ(raw.count("PRAGMA data_version"), changes)
            << "an open with nothing flagged wrote";
    }
}

// Text is cut at everything that is not a letter or digit, underscore and no-break space included,
// then lower-cased beyond ASCII. Each piece becomes a quoted FTS5 string with a prefix star, so
// "Jazz-FM" gives two terms. Input without letters or digits gives an empty query, which FTS5
// would not accept, so callers have to treat it apart.
TEST_F(CacheTest, NamePrefixQuery) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Jazz-FM 24 ", "\"jazz\"* \"fm\"* \"24\"*"},
        {"--- !!", ""},
        {"", ""},
        {"Радио\u00A0Ёлка", "\"радио\"* \"ёлка\"*"},
        {"a\"b*c", "\"a\"* \"b\"* \"c\"*"},
        {"ÉCOLE_2", "\"école\"* \"2\"*"},
    };
    for (const auto& [name, fts] : cases) EXPECT_EQ(name_prefix_query(name), fts) << name;
}

TEST_F(CacheTest, SearchConditions) {
    Cache cache = open();
    std::vector<Station> batch = {
        st("1", "Jazz FM", "DE", "jazz,smooth", "MP3", 128),
        st("2", "jazzy Beats", "US", "lofi", "AAC", 64),
        st("3", "Rock Antenne", "DE", "rock,Classic Rock", "MP3", 320),
        st("4", "Classic", "DE", "jazzclub", "AAC+", 48),
        st("5", "Radio 24 Jazz", "FR", "", "MP3", 0),
    };
    // The only row with a language, so the language case can match just this one.
    batch[0].language = "german";
    ASSERT_TRUE(cache.upsert(batch).ok());

    struct Case {
        const char* what;
        SearchQuery query;
        std::vector<std::string> expect;  // by name, byte order
    };
    // By name the rows sort as 4, 1, 5, 3, 2, since "jazzy Beats" starts in lower case. Row 4
    // matches "jazz" only through its tag "jazzclub". The tag filter looks at tags alone and
    // passes LIKE wildcards through: "j_zz" finds rows 4 and 1, but not 2 and 5, which have the
    // word in their names. A minimum bitrate of 0 still keeps row 5, whose bitrate is 0.
    const std::vector<Case> cases = {
        {"no filter", {}, {"4", "1", "5", "3", "2"}},
        {"prefix terms in name or tags", {.name = " JAZZ "}, {"4", "1", "5", "2"}},
        {"terms are ANDed", {.name = "jazz-24"}, {"5"}},
        {"punctuation only adds nothing", {.name = "*!?"}, {"4", "1", "5", "3", "2"}},
        {"empty country filters nothing", {.countrycode = ""}, {"4", "1", "5", "3", "2"}},
        {"country exact", {.countrycode = "DE"}, {"4", "1", "3"}},
        {"country not trimmed", {.countrycode = " DE"}, {}},
        {"language", {.language = "german"}, {"1"}},
        {"codec", {.codec = "AAC+"}, {"4"}},
        {"tag anywhere, ASCII case ignored", {.tag = "ROCK"}, {"3"}},
        {"tag wildcard", {.tag = "j_zz"}, {"4", "1"}},
        {"bitrate zero is a filter", {.bitrate_min = 0}, {"4", "1", "5", "3", "2"}},
        {"bitrate", {.bitrate_min = 128}, {"1", "3"}},
        {"all together",
         {.name = "jazz", .countrycode = "DE", .codec = "MP3", .bitrate_min = 100},
         {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = cache.search(c.query);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(uuids(*r), c.expect);
    }
}

TEST_F(CacheTest, SearchNameAndLookups) {
    Cache cache = open();
    ASSERT_TRUE(
        cache
            .upsert({st("1", "classic rock"), st("2", "rock classic"), st("3", "classical rock"),
                     st("4", "Zeta", "DE", "classic rock,pop"), st("5", "éclair")})
            .ok());
    // The argument is FTS5 syntax, unlike the free text in a SearchQuery. The inner quotes make a
    // phrase, so "rock classic" and "classical rock" do not match, while row 4 does through its
    // tags.
    auto phrase = cache.search_name("\"classic rock\"");
    ASSERT_TRUE(phrase.ok());
    EXPECT_EQ(uuids(*phrase), (std::vector<std::string>{"4", "1"}));
    auto folded = cache.search_name("eclair");  // unicode61 folds accents
    ASSERT_TRUE(folded.ok());
    EXPECT_EQ(uuids(*folded), (std::vector<std::string>{"5"}));
    // A query FTS5 cannot parse has to come back as an error, not as an empty list that looks like
    // no match.
    auto bad = cache.search_name("\"unterminated");
    EXPECT_FALSE(bad.ok());

    // An unknown id is a success without a value, so callers can tell it from a failed read.
    auto none = cache.get_by_uuid("nope");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    auto all = cache.list_all();
    ASSERT_TRUE(all.ok());
    // Byte order: upper case before lower case, non-ASCII last.
    EXPECT_EQ(uuids(*all), (std::vector<std::string>{"4", "1", "3", "2", "5"}));
}

TEST_F(CacheTest, Facets) {
    Cache cache = open();
    auto empty = cache.facets(10);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, Facets{});

    // Tags are split at commas and trimmed, and empty pieces are dropped, the ideographic space
    // included. Row 1 names "rock" twice and counts twice, so the numbers are occurrences, not
    // stations. Countries are not trimmed: a single blank is a value of its own, and only the
    // empty string is left out.
    ASSERT_TRUE(cache
                    .upsert({
                        st("1", "a", "DE", " rock , Pop,rock,, ", "MP3"),
                        st("2", "b", "FR", "pop", "MP3"),
                        st("3", "c", "FR", "", "AAC"),
                        st("4", "d", "", "jazz", ""),
                        st("5", "e", " ", "\u3000,", "AAC"),
                    })
                    .ok());
    auto f = cache.facets(10);
    ASSERT_TRUE(f.ok());
    // Highest count first, then byte order among equals: the blank before "DE", and below "Pop"
    // before "jazz" before "pop". Tags that differ only in case stay apart.
    EXPECT_EQ(f->countries, (FacetList{{"FR", 2}, {" ", 1}, {"DE", 1}}));
    EXPECT_EQ(f->codecs, (FacetList{{"AAC", 2}, {"MP3", 2}}));
    EXPECT_EQ(f->tags, (FacetList{{"rock", 2}, {"Pop", 1}, {"jazz", 1}, {"pop", 1}}));

    // The limit applies to each list separately and after sorting, so each keeps its most frequent
    // entry.
    auto limited = cache.facets(1);
    ASSERT_TRUE(limited.ok());
    EXPECT_EQ(limited->tags, (FacetList{{"rock", 2}}));
    EXPECT_EQ(limited->countries, (FacetList{{"FR", 2}}));
    // A column name cannot be bound as an SQL parameter, so text that names no facet column has to
    // be turned down as an error.
    EXPECT_FALSE(cache.facet_column("name; DROP TABLE stations", 5).ok());
}

// SQLite stores both odd rows without complaint: its integers have 64 bits, and a TEXT primary key
// admits NULL. The trouble shows only on reading, where 5000000000 does not fit a 32-bit bitrate.
// Listing then fails as a whole instead of skipping rows, while a lookup by id is affected only by
// the row it reads.
TEST_F(CacheTest, BadRowsFailTheWholeRead) {
    Cache cache = reopen_after(
        "INSERT INTO stations (stationuuid, name) VALUES ('a', 'A');"
        "INSERT INTO stations (stationuuid, name, bitrate) VALUES ('b', 'B', 5000000000);"
        "INSERT INTO stations (stationuuid, name, bitrate) VALUES (NULL, 'C', 1);");
    auto all = cache.list_all();
    ASSERT_FALSE(all.ok());
    auto ok_row = cache.get_by_uuid("a");
    ASSERT_TRUE(ok_row.ok());
    EXPECT_TRUE(ok_row->has_value());
    auto big = cache.get_by_uuid("b");
    ASSERT_FALSE(big.ok());
    EXPECT_NE(big.error().message.find("bitrate"), std::string::npos);
}

TEST_F(CacheTest, OpenFailsOnAFileThatIsNoDatabase) {
    // SQLite looks at a file's header only when a statement first needs it, so opening the handle
    // alone would not reveal that this is no database.
    std::ofstream(db_path) << std::string(4096, 'x');
    auto c = Cache::open(db_path);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message,
              "cannot open station cache " + db_path.string() + ": file is not a database");
    auto dir_as_db = Cache::open(dir.path());
    EXPECT_FALSE(dir_as_db.ok());
}

TEST_F(CacheTest, RealReplyRoundTrips) {
    auto stations = decode_stations(orvane::testing::fixture("stations/sample.json"));
    ASSERT_TRUE(stations.ok());
    Cache cache = open();
    ASSERT_TRUE(cache.upsert(*stations).ok());
    // Counted from the exclusion predicate, then compared with the list and the index, so the
    // numbers follow the fixture if it changes.
    size_t kept = 0;
    for (const auto& s : *stations) {
        auto got = cache.get_by_uuid(s.stationuuid);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->has_value(), !is_excluded(s)) << s.name;
        if (got->has_value()) {
            EXPECT_EQ(**got, s);
            ++kept;
        }
    }
    auto all = cache.list_all();
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->size(), kept);
    // Guards the test itself: with nothing excluded in the sample, the checks above would say
    // little about the rule.
    EXPECT_LT(kept, stations->size());  // the sample holds RU/BY stations
    RawDb raw(db_path);
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations_fts"), static_cast<long>(kept));

    // The same reply again (every row an update): still one index row each,
    // with the same content.
    ASSERT_TRUE(cache.upsert(*stations).ok());
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations_fts"), static_cast<long>(kept));
    // The join would count a station twice if the second upsert had left a second index row, and
    // miss it if the indexed name or tags differed.
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM stations s JOIN stations_fts f USING (stationuuid) "
                        "WHERE s.name = f.name AND s.tags = f.tags"),
              static_cast<long>(kept));
}

// The read-only check of purge_excluded must agree with the SQL statements
// it stands in for, row by row, on real names and on the folding edge cases.
TEST_F(CacheTest, PurgeCheckAgreesWithTheSqlRule) {
    auto stations = decode_stations(orvane::testing::fixture("stations/sample.json"));
    ASSERT_TRUE(stations.ok());
    std::vector<Station> rows = *stations;
    // Names on the edges of case folding: mixed ASCII, Cyrillic in several cases, near misses such
    // as "Kreml1n", and the Kelvin sign, which becomes k only under Unicode rules.
    for (const char* name :
         {"MOSCOW", "mOsKvA fm", "Россия", "россия", "РОССИЯ", "Kreml1n", "PUTINx", "Bela rus",
          "МИНСК", "минск", "\u212Aremlin", "Russi", "xRUSSIANx"}) {
        rows.push_back(st(std::string("extra-") + name, name, "de"));
    }
    // The stored code is compared exactly, so of these only "RU" falls to the country rule.
    // Lower-case "ru" and "BY " with its trailing blank do not.
    rows.push_back(st("cc-ru", "A", "RU"));
    rows.push_back(st("cc-ru-lower", "A", "ru"));
    rows.push_back(st("cc-by-space", "A", "BY "));
    rows.push_back(st("tags-only", "A", "DE", "pop,BELARUS"));

    { open(); }
    // The ids the read-only check would keep. They are compared twice: with a copy purged by plain
    // SQL, and with what Cache::open leaves in the real table.
    std::set<std::string> expect_kept;
    {
        RawDb raw(db_path);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(
            raw.db, "INSERT INTO stations (stationuuid, name, countrycode, tags) VALUES (?,?,?,?)",
            -1, &ins, nullptr);
        for (const auto& s : rows) {
            // SQLITE_TRANSIENT has SQLite copy the text at once, so the binding does not depend on
            // how long the string lives.
            sqlite3_bind_text(ins, 1, s.stationuuid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, s.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, s.countrycode.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 4, s.tags.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
            // A statement has to be reset before it can be bound and run again. Old bindings
            // survive the reset, but all four are overwritten for the next row.
            sqlite3_reset(ins);
            // The parameters are three strings in a row with the country first, while the table
            // has the name first. A swap would compile.
            if (!stored_row_is_excluded(s.countrycode, s.name, s.tags))
                expect_kept.insert(s.stationuuid);
        }
        // A statement left open would keep sqlite3_close from closing the connection at the end of
        // this block.
        sqlite3_finalize(ins);
        // The rule as plain SQL, on a copy of the rows.
        raw.exec(
            "CREATE TABLE copy AS SELECT * FROM stations;"
            "DELETE FROM copy WHERE countrycode = 'RU' OR countrycode = 'BY';");
        // SQLite's own LOWER and LIKE fold only ASCII letters, which is the behaviour the
        // read-only check has to imitate.
        for (const char* k : kExcludedKeywords) {
            raw.exec(std::string("DELETE FROM copy WHERE LOWER(name) LIKE '%") + k +
                     "%' OR LOWER(tags) LIKE '%" + k + "%';");
        }
        EXPECT_EQ(raw.count("SELECT COUNT(*) FROM copy"), static_cast<long>(expect_kept.size()));
        // Equal totals could hide two opposite mistakes, so the rows that only Unicode folding or
        // a case-blind country code would catch are named: all five have to survive here.
        EXPECT_EQ(raw.count("SELECT COUNT(*) FROM copy WHERE stationuuid IN ('extra-Россия', "
                            "'extra-РОССИЯ', 'extra-МИНСК', 'cc-ru-lower', 'extra-\u212Aremlin')"),
                  5);
        // Leaves the cache only its own tables to find when it opens the file.
        raw.exec("DROP TABLE copy;");
    }
    Cache cache = open();
    auto all = cache.list_all();
    ASSERT_TRUE(all.ok());
    auto got = uuids(*all);
    // Compared as sets, because the list is sorted by name and the expected ids are not.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expect_kept);
}

TEST_F(CacheTest, FilesFromEarlierVersionsKeepTheirFormat) {
    // The table exactly as every version so far has created it.
    const std::string stations_table =
        "CREATE TABLE stations (stationuuid TEXT PRIMARY KEY,name TEXT NOT NULL,"
        "url_resolved TEXT NOT NULL DEFAULT '',countrycode TEXT NOT NULL DEFAULT '',"
        "language TEXT NOT NULL DEFAULT '',tags TEXT NOT NULL DEFAULT '',"
        "codec TEXT NOT NULL DEFAULT '',bitrate INTEGER NOT NULL DEFAULT 0,"
        "geo_lat REAL,geo_long REAL)";
    {
        // Builds the file without the cache's help: no triggers, no flag table, and a stations
        // table that lacks the two newest columns.
        RawDb raw(db_path);
        raw.exec(
            stations_table + ";" +
            "CREATE VIRTUAL TABLE stations_fts USING fts5(stationuuid UNINDEXED, name, tags);"
            "INSERT INTO stations VALUES ('u1', 'Jazz FM', 'http://a/', 'DE', 'german', "
            "'jazz,blues', "
            "'AAC', 96, 52.5, 13.25), ('u2', 'Talk', '', 'FR', '', '', 'MP3', 0, NULL, NULL);"
            "INSERT INTO stations_fts (stationuuid, name, tags) SELECT stationuuid, name, tags "
            "FROM stations;");
    }
    Cache cache = open();
    // The index rows were written before the cache ever opened the file, and they have to stay
    // searchable afterwards.
    auto jazz = cache.search_name("\"jazz\"*");
    ASSERT_TRUE(jazz.ok()) << jazz.error().message;
    ASSERT_EQ(jazz->size(), 1u);
    // Values are given by position, in the order of the table's columns. Fields after the
    // coordinates keep their defaults, which is also what the added columns have to read as for an
    // old row.
    Station want{"u1",         "Jazz FM", "http://a/", "DE", "german",
                 "jazz,blues", "AAC",     96,          52.5, 13.25};
    EXPECT_EQ(jazz->front(), want);

    // An upsert writes every column of the stored row, the key excepted.
    Station talk{"u2", "Talk Radio", "http://b/", "BE", "french", "news", "OGG", 64, -1.5, 2};
    // Each value given after the key differs from the stored row, so a column forgotten in the
    // update would show in the comparison below.
    ASSERT_TRUE(cache.upsert({talk}).ok());
    auto got = cache.get_by_uuid("u2");
    ASSERT_TRUE(got.ok() && got->has_value());
    EXPECT_EQ(**got, talk);

    // A new file gets the same table, column for column, with the columns
    // added since at the end.
    TempDir other;
    ASSERT_TRUE(Cache::open(other / "new.db").ok());
    RawDb fresh(other / "new.db");
    sqlite3_stmt* stmt = nullptr;
    // SQLite keeps the text of the CREATE statement, so this compares spelling and column order,
    // not just names.
    ASSERT_EQ(sqlite3_prepare_v2(fresh.db, "SELECT sql FROM sqlite_master WHERE name = 'stations'",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Cuts the closing bracket off the old definition and puts the newer columns in its place. Old
    // and new files stay alike only while new columns are added at the end.
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
              stations_table.substr(0, stations_table.size() - 1) +
                  ",url TEXT NOT NULL DEFAULT '',own INTEGER NOT NULL DEFAULT 0)");
    sqlite3_finalize(stmt);

    // A value out of its field's range is named by column in the error.
    RawDb(db_path).exec("UPDATE stations SET bitrate = 5000000000 WHERE stationuuid = 'u1'");
    // SQLite accepted the oversized number, so the range check has to happen on reading. The index
    // in the message counts columns from zero: stationuuid is 0 and bitrate 7.
    auto bad = cache.get_by_uuid("u1");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "integer 5000000000 out of range at index: 7, name: bitrate");
}
