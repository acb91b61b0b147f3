// The OSC 52 sequence: outside text cleaned, cut at a character boundary and
// carried as base64, decoded here independently of the code that encodes it.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "app/term/clipboard.hpp"

namespace orvane::term {
namespace {

const std::string kOpen = "\x1b]52;c;";

// The text a terminal takes from the sequence.
std::string decoded(const std::string& sequence) {
    EXPECT_EQ(sequence.rfind(kOpen, 0), 0u) << sequence;
    EXPECT_EQ(sequence.back(), '\x07');
    const std::string b64 = sequence.substr(kOpen.size(), sequence.size() - kOpen.size() - 1);
    std::string out(b64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(b64.data()),
                                  static_cast<int>(b64.size()));
    EXPECT_GE(n, 0);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    // EVP_DecodeBlock keeps the zero bytes the padding stands for.
    const size_t pad = b64.size() - b64.find_last_not_of('=') - 1;
    out.resize(out.size() - pad);
    return out;
}

TEST(Clipboard, CarriesTheTextCleanedAsTheInterfaceShowsIt) {
    struct Case {
        const char* what;
        std::string text;
        std::string want;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "Artist - Song", "Artist - Song"},
        {"empty", "", ""},
        {"one and two padding bytes", "ab", "ab"},
        {"non-ASCII", "Björk - Jóga ♪", "Björk - Jóga ♪"},
        {"escapes and bell become U+FFFD", "a\x1b]52;c;QQ==\x07z",
         "a" + r + "]52;c;QQ==" + r + "z"},
        {"line breaks a paste would run become spaces", "ls\nrm -rf ~\r\n", "ls rm -rf ~"},
        {"invalid bytes", "x\xff", "x" + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string seq = clipboard_sequence(c.text);
        EXPECT_EQ(decoded(seq), c.want);
        // Nothing but the frame itself steers the terminal.
        EXPECT_EQ(seq.find('\x1b', 1), std::string::npos);
        EXPECT_EQ(seq.find('\x07'), seq.size() - 1);
    }
}

TEST(Clipboard, ALongTextIsCutAtACharacterBoundary) {
    std::string text;
    while (text.size() < kMaxClipboardBytes + 100) text += "é";
    text = "x" + text;  // the cap falls in the middle of an 'é'
    const std::string got = decoded(clipboard_sequence(text));
    EXPECT_EQ(got.size(), kMaxClipboardBytes - 1);
    EXPECT_EQ(got, text.substr(0, got.size()));
}

}  // namespace
}  // namespace orvane::term
