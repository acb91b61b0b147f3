#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/log/logger.hpp"
#include "core/text/text.hpp"
#include "core/util/channel.hpp"
#include "core/util/file.hpp"
#include "core/util/wake.hpp"
#include "tests/support/temp_dir.hpp"

using namespace orvane;
using orvane::testing::TempDir;

TEST(Channel, KeepsOrderAndDropsAfterReceiverIsGone) {
    auto ch = make_channel<int>();
    EXPECT_TRUE(ch.tx.send(1));
    EXPECT_TRUE(ch.tx.send(2));
    EXPECT_EQ(ch.rx.try_recv(), 1);
    EXPECT_EQ(ch.rx.try_recv(), 2);
    EXPECT_EQ(ch.rx.try_recv(), std::nullopt);
    Sender<int> tx = ch.tx;
    { Receiver<int> gone = std::move(ch.rx); }
    EXPECT_FALSE(tx.send(3));
}

TEST(Channel, ReceiverSeesDisconnectAndWakesFromAnotherThread) {
    auto ch = make_channel<std::string>();
    std::thread t([tx = std::move(ch.tx)] {
        for (int i = 0; i < 100; ++i) tx.send(std::to_string(i));
    });
    int got = 0;
    while (auto v = ch.rx.recv()) {
        EXPECT_EQ(*v, std::to_string(got));
        ++got;
    }
    t.join();
    EXPECT_EQ(got, 100);
    EXPECT_TRUE(ch.rx.disconnected());
    EXPECT_EQ(ch.rx.recv_timeout(std::chrono::milliseconds(1)), std::nullopt);
}

TEST(Channel, WakeRunsOnEverySendUntilTheReceiverGoes) {
    Wake wake;
    ASSERT_GE(wake.fd(), 0);
    auto ch = make_channel<int>();
    ch.rx.set_wake([&wake] { wake.poke(); });
    EXPECT_FALSE(wake.drain()) << "not poked yet";
    std::thread t([tx = ch.tx] { tx.send(1); });
    t.join();
    pollfd p{wake.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1) << "the send made the descriptor readable";
    EXPECT_TRUE(wake.drain());
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "drained";
    EXPECT_EQ(ch.rx.try_recv(), 1);
    Sender<int> tx = ch.tx;
    { Receiver<int> gone = std::move(ch.rx); }
    EXPECT_FALSE(tx.send(2));
    EXPECT_FALSE(wake.drain()) << "no wake-up once the receiver is gone";
}

TEST(AtomicWrite, ReplacesWholeAndCreatesParents) {
    TempDir dir;
    auto path = dir / "a/b/list.json";
    ASSERT_TRUE(write_file_atomic(path, "first").ok());
    ASSERT_TRUE(write_file_atomic(path, "[]").ok());
    EXPECT_EQ(read_file(path), "[]");
    // Nothing but the file itself is left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    // The user's alone: the file 0600, the folders made for it 0700.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    for (const auto& folder : {dir / "a", dir / "a/b"}) {
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

TEST(AtomicWrite, FailureKeepsTheOldFile) {
    TempDir dir;
    auto path = dir / "list.json";
    ASSERT_TRUE(write_file_atomic(path, "old").ok());
    // A directory where the file should go cannot be replaced by rename.
    auto blocked = dir / "blocked";
    std::filesystem::create_directories(blocked / "inner");
    EXPECT_FALSE(write_file_atomic(blocked, "x").ok());
    EXPECT_EQ(read_file(path), "old");
    EXPECT_FALSE(read_file(dir / "missing").has_value());
    EXPECT_FALSE(read_file(dir.path()).has_value());
}

TEST(Text, CaseTrimAndClasses) {
    EXPECT_EQ(text::to_lower("Россия ÄÖ Jazz"), "россия äö jazz");
    EXPECT_EQ(text::ascii_lower("Россия ABC"), "Россия abc");
    EXPECT_EQ(text::trim("\u3000 HE-AAC \t\n"), "HE-AAC");
    EXPECT_EQ(text::trim("   "), "");
    EXPECT_TRUE(text::is_alnum(U'ж'));
    EXPECT_TRUE(text::is_alnum(U'٣'));
    EXPECT_FALSE(text::is_alnum(U'-'));
    EXPECT_EQ(text::char_count("añ中"), 3u);
}

TEST(Text, SanitizeReplacesEveryControlCharacter) {
    EXPECT_EQ(text::sanitize("a\x1b[2Jb"), "a\uFFFD[2Jb");
    EXPECT_EQ(text::sanitize("tab\there\x7f"), "tab\uFFFDhere\uFFFD");
    EXPECT_EQ(text::sanitize("c1\u009b!"), "c1\uFFFD!");
    EXPECT_EQ(text::sanitize("\xff"), "\uFFFD");
    EXPECT_EQ(text::sanitize("Ελληνικά 日本"), "Ελληνικά 日本");
}

TEST(Text, SanitizeDropsFormatControls) {
    // Bidi controls as bytes: the compiler rightly warns of them in source.
    const std::string lre = "\xE2\x80\xAA", rle = "\xE2\x80\xAB", pdf = "\xE2\x80\xAC",
                      lro = "\xE2\x80\xAD", rlo = "\xE2\x80\xAE", lri = "\xE2\x81\xA6",
                      rli = "\xE2\x81\xA7", fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9",
                      lrm = "\xE2\x80\x8E", rlm = "\xE2\x80\x8F";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc" + rlo + "def", "abcdef"},
        {lre + rle + pdf + lro + "x", "x"},
        {lri + "x" + pdi + "y" + rli + "z" + fsi, "xyz"},
        {lrm + rlm + "m", "m"},
        {"zero\u200Bwidth\u2060\uFEFF", "zerowidth"},  // zero-width space, word joiner, BOM
        {"tag\U000E0041\U000E007F", "tag"},            // tag characters
        {"soft\u00ADhyphen", "softhyphen"},
        {"a\x1b" + rlo, "a\uFFFD"},  // controls still become U+FFFD
        // The joiners shape what they stand between and stay.
        {"\U0001F468\u200D\U0001F469", "\U0001F468\u200D\U0001F469"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(text::sanitize(in), want) << in;
        EXPECT_EQ(text::display_text(" " + in + " "), want) << in;
    }
}

TEST(Text, DisplayTextTurnsBlankControlsIntoOneSpace) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\tFun Radio", "Fun Radio"},
        {"  Fun\r\nRadio \n\n", "Fun Radio"},
        {"a\tb\vc\fd\u0085e\u2028f\u2029g", "a b c d e f g"},
        {"a\t\t \tb", "a   b"},  // blank controls collapse; a plain space stays
        {"\u3000Jazz\u00A0", "Jazz"},
        {"a\x1b[2Jb\x7f", "a\uFFFD[2Jb\uFFFD"},  // other controls stay U+FFFD
        {"c1\u009b!", "c1\uFFFD!"},
        {"\xE2\t\x80\x80", "\uFFFD \uFFFD\uFFFD"},  // no broken bytes join across a blank
        {"\t\n \r", ""},
        {"Ελληνικά 日本", "Ελληνικά 日本"},
        // Printable ASCII only: trimmed of spaces, inner ones kept.
        {"  Fun  Radio ~ 1 ", "Fun  Radio ~ 1"},
        {"Jazz", "Jazz"},
        {"   ", ""},
        {"", ""},
        {" a\x7f ", "a\uFFFD"},
        {std::string(" a\0b", 4), "a\uFFFDb"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(text::display_text(in), want) << in;
    // ASCII (NUL included) decodes byte by byte, between longer sequences
    // and invalid bytes.
    const std::string mixed = std::string("a\0", 2) + "ж\xff~日";
    EXPECT_EQ(text::decode(mixed),
              (std::vector<char32_t>{U'a', U'\0', U'ж', U'\uFFFD', U'~', U'日'}));
}

TEST(Text, AppendWritesOnlyScalars) {
    std::string out;
    text::append_utf8(out, U'ж');
    text::append_utf8(out, char32_t(0xD800));
    text::append_utf8(out, char32_t(0x110000));
    EXPECT_EQ(out, "ж\uFFFD\uFFFD");
}

TEST(Text, ValidUtf8AcrossTheWordSteps) {
    // The check takes 32 ASCII bytes at a time: a bad byte or sequence
    // must be found at every position around those steps.
    const std::string ascii(70, 'a');
    for (size_t at = 0; at <= ascii.size(); ++at) {
        for (const char* good : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB5"}) {
            std::string s = ascii;
            s.insert(at, good);
            EXPECT_TRUE(text::is_valid_utf8(s)) << at;
        }
        for (const char* bad :
             {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
            std::string s = ascii;
            s.insert(at, bad);
            EXPECT_FALSE(text::is_valid_utf8(s)) << at << " " << bad;
        }
    }
    EXPECT_TRUE(text::is_valid_utf8(std::string("a\0b", 3)));
}

// The log is installed once per process: each case runs in a child (and
// this test comes before the one that installs a log here).
TEST(Logger, NeitherFollowsALinkNorWaitsOnAFifo) {
    TempDir dir;
    const auto target = dir / "target";
    { std::ofstream(target) << "keep"; }
    std::filesystem::create_symlink(target, dir / "link.log");
    ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    for (const char* name : {"link.log", "fifo.log"}) {
        SCOPED_TRACE(name);
        const auto path = dir / name;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(5);  // a wait on the FIFO ends the child with SIGALRM
            logger::install(path);
            logger::log("should go nowhere");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.log"));
}

TEST(Logger, SilentUntilInstalledThenWholeLines) {
    TempDir dir;
    logger::log("before install");
    auto path = dir / "orvane.log";
    {
        std::ofstream old(path);
        old << "stale\n";
    }
    logger::install(path);
    std::thread a([] {
        for (int i = 0; i < 200; ++i) logger::log("worker: aaaaaaaaaaaaaaaa");
    });
    std::thread b([] {
        for (int i = 0; i < 200; ++i) logger::log("warning: bbbbbbbbbbbbbbbb");
    });
    a.join();
    b.join();
    auto text = read_file(path).value();
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line == "worker: aaaaaaaaaaaaaaaa" || line == "warning: bbbbbbbbbbbbbbbb")
            << line;
        ++n;
    }
    EXPECT_EQ(n, 400);
    // A log left by an older run readable by others is the user's alone now.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
