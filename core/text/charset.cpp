#include "core/text/charset.hpp"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/text/text.hpp"

namespace orvane::text {

namespace {

constexpr std::string_view kFallback = "WINDOWS-1252";

// One iconv conversion descriptor into UTF-8, closed on destruction.
class Iconv {
public:
    explicit Iconv(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

struct UchardetDelete {
    void operator()(uchardet_t ud) const { uchardet_delete(ud); }
};
using Uchardet = std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetDelete>;

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// uchardet's guess as an iconv name we can use on bytes delimited by ASCII,
// or "" when it has none or names a charset that is not ASCII-compatible.
std::string guess_charset(std::string_view bytes) {
    Uchardet ud(uchardet_new());
    if (!ud) return {};
    bytes = bytes.substr(0, kMaxGuessBytes);
    if (uchardet_handle_data(ud.get(), bytes.data(), bytes.size()) != 0) return {};
    uchardet_data_end(ud.get());
    const char* name = uchardet_get_charset(ud.get());
    std::string guess = upper(name ? name : "");
    if (guess == "ASCII" || guess == "US-ASCII" || guess == "ISO-8859-1")
        return std::string(kFallback);
    // UTF-8 cannot be right for bytes that are not valid UTF-8; the UTF-16
    // and UTF-32 forms would tear the ASCII around a title apart.
    if (guess.starts_with("UTF-") || guess.starts_with("UCS") || guess.starts_with("X-ISO-10646"))
        return {};
    return guess;
}

enum class Script { Other, Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, Cjk };

Script script_of(char32_t cp) {
    if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z' ? Script::Latin : Script::Other;
    if ((cp >= 0xC0 && cp <= 0x24F) || (cp >= 0x1E00 && cp <= 0x1EFF)) return Script::Latin;
    if ((cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x1F00 && cp <= 0x1FFF)) return Script::Greek;
    if (cp >= 0x400 && cp <= 0x52F) return Script::Cyrillic;
    if (cp >= 0x590 && cp <= 0x5FF) return Script::Hebrew;
    if ((cp >= 0x600 && cp <= 0x6FF) || (cp >= 0x750 && cp <= 0x77F)) return Script::Arabic;
    if (cp >= 0xE00 && cp <= 0xE7F) return Script::Thai;
    if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3040 && cp <= 0x30FF) ||
        (cp >= 0x3130 && cp <= 0x318F) || (cp >= 0x3400 && cp <= 0x4DBF) ||
        (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
        (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF))
        return Script::Cjk;
    return Script::Other;
}

// Punctuation that sits against letters in real titles: quotes, apostrophes,
// dashes, the ellipsis, the middle dot, inverted marks.
bool is_word_punctuation(char32_t cp) {
    return (cp >= 0x2010 && cp <= 0x201F) || cp == 0x2026 || cp == 0xB4 || cp == 0xB7 ||
           cp == 0xAB || cp == 0xBB || cp == 0xA1 || cp == 0xBF || cp == 0xA0 ||
           (cp >= 0x3000 && cp <= 0x303F);
}

bool is_letter(char32_t cp) {
    return cp < 0x80 ? script_of(cp) == Script::Latin : is_alphabetic(cp);
}

struct Reading {
    int oddities = 0;
    bool non_latin_letters = false;
};

// How much a decoded text looks like a misread: text in its right charset
// has no undecodable bytes, no C1 controls or private-use characters, no
// symbols glued to letters (a Latin reading of Cyrillic or Polish gives
// "³", "¹", "£" inside words) and no script change inside a word.
Reading read(std::string_view utf8) {
    const std::vector<char32_t> cps = decode(utf8);
    Reading r;
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t cp = cps[i];
        const bool letter = is_letter(cp);
        const Script script = letter ? script_of(cp) : Script::Other;
        if (letter && script != Script::Latin && script != Script::Other)
            r.non_latin_letters = true;
        if (cp < 0x80) continue;
        if (cp == 0xFFFD || is_control(cp) || (cp >= 0xE000 && cp <= 0xF8FF)) {
            ++r.oddities;
        } else if (!letter && !is_whitespace(cp) && !is_word_punctuation(cp) &&
                   scalar_width(cp) > 0) {
            const bool glued =
                (i > 0 && is_letter(cps[i - 1])) || (i + 1 < cps.size() && is_letter(cps[i + 1]));
            if (glued) ++r.oddities;
        }
        if (letter && i > 0 && is_letter(cps[i - 1])) {
            const Script before = script_of(cps[i - 1]);
            if (before != script && before != Script::Other && script != Script::Other)
                ++r.oddities;
        }
    }
    return r;
}

// The Windows code pages of Central Europe, Cyrillic, Greek, Turkish,
// Hebrew, Arabic and the Baltic: common in old station software, so a guess
// of one of them is kept when it reads as well as Windows-1252.
bool is_common_code_page(std::string_view name) {
    for (std::string_view cp : {"WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1253", "WINDOWS-1254",
                                "WINDOWS-1255", "WINDOWS-1256", "WINDOWS-1257"})
        if (name == cp) return true;
    return false;
}

}  // namespace

Result<std::string> convert_to_utf8(std::string_view bytes, std::string_view charset) {
    const std::string name(charset);
    Iconv cd(name);
    if (!cd.ok()) return Error("unknown charset " + name);
    const size_t unit = upper(name).starts_with("UTF-16") ? 2 : 1;
    std::string out;
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());  // iconv's signature; never written
    size_t in_left = bytes.size();
    char buf[512];
    while (in_left > 0) {
        char* o = buf;
        size_t o_left = sizeof buf;
        size_t r = iconv(cd.get(), &in, &in_left, &o, &o_left);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // An invalid or cut-off sequence: one replacement, skip one unit, and
        // start again from the initial shift state.
        out += kReplacement;
        const size_t skip = std::min(unit, in_left);
        in += skip;
        in_left -= skip;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buf;
    size_t o_left = sizeof buf;
    iconv(cd.get(), nullptr, nullptr, &o, &o_left);  // flush a pending shift sequence
    out.append(buf, static_cast<size_t>(o - buf));
    if (!is_valid_utf8(out)) out = utf8_lossy(out);
    return out;
}

std::string to_utf8_guessing(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    auto fallback = convert_to_utf8(bytes, kFallback);
    std::string western = fallback ? std::move(*fallback) : utf8_lossy(bytes);
    const std::string guess = guess_charset(bytes);
    if (guess.empty() || guess == kFallback) return western;
    auto guessed = convert_to_utf8(bytes, guess);
    if (!guessed) return western;
    // A Latin guess from a short title is often a rare neighbour of
    // Windows-1252 (ISO-8859-16, Mac Central European, IBM852): keep
    // Windows-1252 unless it reads worse. Cyrillic or Japanese read as
    // Windows-1252 gives accented letters that look fine, so a non-Latin
    // reading wins a tie, and so does one of the common Windows code pages.
    const Reading g = read(*guessed), w = read(western);
    if (g.oddities != w.oddities) return g.oddities < w.oddities ? std::move(*guessed) : western;
    return g.non_latin_letters || is_common_code_page(guess) ? std::move(*guessed) : western;
}

}  // namespace orvane::text
