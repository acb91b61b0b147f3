// The fast path of decode_stations: a reader for exactly the JSON a
// directory reply is made of, writing the station's fields straight into Station
// values. It needs no memory besides the stations (a document tree of the
// 65 MB reply would touch three times that, and fresh pages are what decoding
// a big reply mostly costs). It is as strict as the reference decoder over
// the whole text, unknown keys' values included, and gives up on anything
// out of the ordinary (a wrong type, a repeated key, an escaped key, a
// number it might read differently), leaving the verdict to the reference.

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/catalog/station_decode.hpp"
#include "core/text/text.hpp"

namespace orvane::catalog::detail {
namespace {

// A cursor over the reply. Every read returns false to give up; the text is
// known to be valid UTF-8 before reading starts.
class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool reply(std::vector<Station>& out) {
        skip_ws();
        if (!eat('[')) return false;
        skip_ws();
        if (!eat(']')) {
            for (;;) {
                Station s;
                if (!station(s)) return false;
                out.push_back(std::move(s));
                skip_ws();
                if (eat(']')) break;
                if (!eat(',')) return false;
                skip_ws();
            }
        }
        skip_ws();
        return p_ == end_;
    }

private:
    static bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skip_ws() {
        while (p_ != end_ && is_ws(*p_)) ++p_;
    }
    bool eat(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool eat_word(std::string_view w) {
        if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
            return false;
        p_ += w.size();
        return true;
    }

    bool station(Station& s) {
        if (!eat('{')) return false;
        unsigned seen = 0;
        skip_ws();
        if (!eat('}')) {
            for (;;) {
                if (!member(s, seen)) return false;
                skip_ws();
                if (eat('}')) break;
                if (!eat(',')) return false;
                skip_ws();
            }
        }
        for (Field f = 0; f < kFieldCount; ++f) {
            if (kRequired[f] && !(seen & 1u << f)) return false;
        }
        return true;
    }

    bool member(Station& s, unsigned& seen) {
        std::string_view key;
        if (!raw_key(key)) return false;
        skip_ws();
        if (!eat(':')) return false;
        skip_ws();
        Field f = field_of(key);
        if (f == kUnknown) return skip_value(0);
        if (seen & (1u << f)) return false;
        seen |= 1u << f;
        if (auto* text = member_of<std::string>(s, f)) return string(text);
        if (auto* count = member_of<uint32_t>(s, f)) return unsigned_32(*count);
        return coordinate(*member_of<std::optional<double>>(s, f));
    }

    // A key without escapes (the field names have none; a key spelled
    // with escapes could still name one of them).
    bool raw_key(std::string_view& key) {
        if (!eat('"')) return false;
        const char* start = p_;
        while (p_ != end_ && *p_ != '"') {
            if (*p_ == '\\' || static_cast<unsigned char>(*p_) < 0x20) return false;
            ++p_;
        }
        key = std::string_view(start, static_cast<size_t>(p_ - start));
        return eat('"');
    }

    // A string value, unescaped into `out` when it is given.
    bool string(std::string* out) {
        if (!eat('"')) return false;
        if (out) out->clear();
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' &&
                   static_cast<unsigned char>(*p_) >= 0x20)
                ++p_;
            if (out) out->append(run, static_cast<size_t>(p_ - run));
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            if (*p_++ == '"') return true;
            if (!escape(out)) return false;
        }
    }

    bool escape(std::string* out) {
        if (p_ == end_) return false;
        char c = *p_++;
        char plain;
        switch (c) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': return unicode_escape(out);
            default: return false;
        }
        if (out) out->push_back(plain);
        return true;
    }

    bool hex4(uint32_t& v) {
        if (end_ - p_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p_++;
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = uint32_t(c - 'A' + 10);
            else
                return false;
            v = v << 4 | d;
        }
        return true;
    }

    // \uXXXX, a surrogate pair taken together; a lone surrogate gives up.
    bool unicode_escape(std::string* out) {
        uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) text::append_utf8(*out, cp);
        return true;
    }

    // The text of a number by the JSON grammar, or false.
    bool number_token(std::string_view& token, bool& integer) {
        const char* start = p_;
        eat('-');
        if (eat('0')) {
        } else if (p_ != end_ && *p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            return false;
        }
        integer = true;
        if (eat('.')) {
            integer = false;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        token = std::string_view(start, static_cast<size_t>(p_ - start));
        // Very long numbers may overflow to infinity, which the reference
        // rejects; real replies have nothing near this length.
        return token.size() <= 64;
    }
    bool digits() {
        const char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != start;
    }

    static bool to_double(std::string_view token, double& v) {
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
        return ec == std::errc() && end == token.data() + token.size() && std::isfinite(v);
    }

    // Integers as the reference reads them: 64-bit when they fit, else as
    // floating point.
    static bool number_value(std::string_view token, bool integer, double& v) {
        if (integer) {
            int64_t i;
            auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), i);
            if (ec == std::errc() && end == token.data() + token.size()) {
                v = static_cast<double>(i);  // "-0" is the integer 0: +0.0
                return true;
            }
            uint64_t u;
            auto [uend, uec] = std::from_chars(token.data(), token.data() + token.size(), u);
            if (uec == std::errc() && uend == token.data() + token.size()) {
                v = static_cast<double>(u);
                return true;
            }
            return false;
        }
        return to_double(token, v);
    }

    bool unsigned_32(uint32_t& out) {
        std::string_view token;
        bool integer;
        if (!number_token(token, integer) || !integer) return false;
        if (token == "-0") return out = 0, true;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
        return ec == std::errc() && end == token.data() + token.size();
    }

    bool coordinate(std::optional<double>& out) {
        if (eat_word("null")) return out.reset(), true;
        std::string_view token;
        bool integer;
        double v;
        if (!number_token(token, integer) || !number_value(token, integer, v)) return false;
        out = v;
        return true;
    }

    // Any JSON value, checked and dropped.
    bool skip_value(int depth) {
        if (p_ == end_ || depth > 64) return false;
        switch (*p_) {
            case '"': return string(nullptr);
            case '{': return skip_container('}', depth, true);
            case '[': return skip_container(']', depth, false);
            case 't': return eat_word("true");
            case 'f': return eat_word("false");
            case 'n': return eat_word("null");
            default: {
                std::string_view token;
                bool integer;
                double v;
                return number_token(token, integer) && number_value(token, integer, v);
            }
        }
    }

    bool skip_container(char close, int depth, bool object) {
        ++p_;
        skip_ws();
        if (eat(close)) return true;
        for (;;) {
            if (object) {
                if (!string(nullptr)) return false;
                skip_ws();
                if (!eat(':')) return false;
                skip_ws();
            }
            if (!skip_value(depth + 1)) return false;
            skip_ws();
            if (eat(close)) return true;
            if (!eat(',')) return false;
            skip_ws();
        }
    }

    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<std::vector<Station>> decode_stations_fast(std::string_view json) {
    if (!text::is_valid_utf8(json)) return std::nullopt;
    std::vector<Station> out;
    // Real replies take about 1.2 KB per station: room for all of them up
    // front saves moving every station on each growth.
    out.reserve(json.size() / 1024 + 1);
    if (!Reader(json).reply(out)) return std::nullopt;
    return out;
}

}  // namespace orvane::catalog::detail
