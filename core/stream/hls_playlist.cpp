/*
 * Turns the text of an HLS playlist into values in one forward pass over its lines. parse_playlist
 * checks the sizes and the header, then hands the whole body to parse_master or parse_media, which
 * walk it with a Lines cursor of their own. Tags that describe an entry only fill carried state: a
 * pending variant, or a Pending plus the key and map in force. The next line that does not start
 * with '#' turns that state into an entry, so line order decides the result. Lines and attributes
 * are views into the body; what outlives the parse is copied into strings. A failed check returns
 * an Error and no partial playlist.
 */
#include "core/stream/hls_playlist.hpp"

#include <charconv>
#include <cmath>

#include "core/net/url.hpp"
#include "core/text/charset.hpp"
#include "core/text/text.hpp"

namespace orvane::audio::hls {

namespace {

// Sequence numbers past this are refused, so sums of them cannot overflow.
constexpr uint64_t kMaxSequence = uint64_t{1} << 62;

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

// An attribute list (RFC 8216, section 4.2): NAME=value pairs split by
// commas, where a quoted value may hold commas. Quotes are removed.
Attributes parse_attributes(std::string_view s) {
    // Names and values are views into `s`, so the list must not outlive the playlist body.
    Attributes out;
    size_t i = 0;
    while (i < s.size()) {
        size_t eq = s.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string_view name = s.substr(i, eq - i);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        std::string_view value;
        i = eq + 1;
        if (i < s.size() && s[i] == '"') {
            // An unclosed quote takes the rest of the text. After a closed one the scan resumes
            // past the next comma, so URI="a,b",IV=0x1 gives URI as a,b and then IV as 0x1.
            size_t end = s.find('"', i + 1);
            if (end == std::string_view::npos) end = s.size();
            value = s.substr(i + 1, end - i - 1);
            i = end + 1;
            size_t comma = s.find(',', i);
            i = comma == std::string_view::npos ? s.size() : comma + 1;
        } else {
            size_t comma = s.find(',', i);
            if (comma == std::string_view::npos) comma = s.size();
            value = s.substr(i, comma - i);
            // After the last value this is one past the end, which stops the loop.
            i = comma + 1;
        }
        out.emplace_back(name, value);
    }
    return out;
}

// The first of duplicate names wins. An absent name gives nullopt, while a name with an empty
// value gives an empty view.
std::optional<std::string_view> find(const Attributes& attrs, std::string_view name) {
    for (const auto& [n, v] : attrs)
        if (n == name) return v;
    return std::nullopt;
}

// The whole text must be digits that fit 64 bits: "", "12x", "-1" and " 7" all give nullopt, never
// a partial number.
std::optional<uint64_t> parse_uint(std::string_view s) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_seconds(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan", hence the isfinite test. The upper bound of 1e6 keeps
    // later sums of durations small.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > 1e6)
        return std::nullopt;
    return v;
}

// "n[@o]"; without "@o" the range follows `next_offset`.
std::optional<ByteRange> parse_byterange(std::string_view s, uint64_t next_offset) {
    // With `next_offset` 150, "100@50" gives length 100 at offset 50, and "100" gives length 100
    // at offset 150. A present but malformed offset fails instead of falling back to
    // `next_offset`.
    size_t at = s.find('@');
    auto length = parse_uint(s.substr(0, at));
    if (!length) return std::nullopt;
    ByteRange r{*length, next_offset};
    if (at != std::string_view::npos) {
        auto offset = parse_uint(s.substr(at + 1));
        if (!offset) return std::nullopt;
        r.offset = *offset;
    }
    // With both halves at most 2^62, offset + length is at most 2^63, so parse_media can add them
    // for the next implicit offset without wrapping.
    if (r.length > kMaxSequence || r.offset > kMaxSequence) return std::nullopt;
    return r;
}

// A hexadecimal-sequence of up to 128 bits, right-aligned.
std::optional<std::array<uint8_t, 16>> parse_iv(std::string_view s) {
    if (!s.starts_with("0x") && !s.starts_with("0X")) return std::nullopt;
    s.remove_prefix(2);
    if (s.empty() || s.size() > 32) return std::nullopt;
    std::array<uint8_t, 16> iv{};
    // Digits are taken from the last one back, two to a byte, low half first. For "0x1A2", '2' and
    // 'A' make byte 15 0xA2, '1' makes byte 14 0x01, and the rest stay zero.
    for (size_t k = 0; k < s.size(); ++k) {
        // Setting this bit lower-cases a letter and leaves a digit as it is.
        char c = static_cast<char>(s[s.size() - 1 - k] | 0x20);
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) return std::nullopt;
        iv[15 - k / 2] |= static_cast<uint8_t>(k % 2 ? v << 4 : v);
    }
    return iv;
}

// A cursor that yields the non-blank lines of `body`, with blanks and '\r' trimmed from the ends.
// Callers can therefore read line.front() without testing for an empty line.
struct Lines {
    std::string_view body;
    size_t pos = 0;
    size_t number = 0;  // of the line last read, from 1
    bool next(std::string_view& line) {
        while (pos < body.size()) {
            size_t end = body.find('\n', pos);
            if (end == std::string_view::npos) end = body.size();
            line = body.substr(pos, end - pos);
            pos = end + 1;
            // Blank lines count too, so the number matches the line in the text as received.
            ++number;
            while (!line.empty() &&
                   (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            if (!line.empty()) return true;
        }
        return false;
    }
};

// The value after "TAG:" when `line` is that tag.
std::optional<std::string_view> tag_value(std::string_view line, std::string_view tag) {
    if (!line.starts_with(tag)) return std::nullopt;
    // The tag must be followed by ':' or nothing. That is why "#EXT-X-DISCONTINUITY" does not
    // match a "#EXT-X-DISCONTINUITY-SEQUENCE:5" line, and the order of the tag tests does not
    // matter.
    line.remove_prefix(tag.size());
    if (line.empty()) return line;
    if (line.front() != ':') return std::nullopt;
    return line.substr(1);
}

std::string line_text(size_t number) { return "HLS playlist line " + std::to_string(number); }

// The first line longer than the cap refuses the playlist.
Result<void> check_line_lengths(std::string_view body) {
    // Counts as Lines does, blank lines included, so both report the same number for a line. The
    // length is taken before trimming and includes a trailing '\r'.
    size_t number = 1;
    for (size_t pos = 0; pos < body.size(); ++number) {
        size_t end = body.find('\n', pos);
        if (end == std::string_view::npos) end = body.size();
        if (end - pos > limits::kHlsLineBytes)
            return Error(line_text(number) + " is longer than " +
                         std::to_string(limits::kHlsLineBytes) + " bytes");
        pos = end + 1;
    }
    return {};
}

// `ref`, from line `number`, resolved against `base` (empty when it does
// not resolve); an error when the URL is longer than the cap.
Result<std::string> resolve(std::string_view base, std::string_view ref, size_t number) {
    // A reference that does not resolve is no error here: it becomes an empty string and the
    // caller decides. The cap applies to the joined URL, which can be too long even when the line
    // was not.
    std::string url = net::resolve_url(base, net::escape_url_text(ref)).value_or("");
    if (url.size() > limits::kHlsLineBytes)
        return Error(line_text(number) + " names a URI longer than " +
                     std::to_string(limits::kHlsLineBytes) + " bytes");
    return url;
}

// Whether `ref` from line `number` names an http(s) URL.
Result<bool> names_http(std::string_view base, std::string_view ref, size_t number) {
    // The URL is built only to be tested and then dropped; media playlists store the URI as
    // written.
    auto url = resolve(base, ref, number);
    if (!url) return url.error();
    return net::is_http_url(*url);
}

std::vector<std::string> parse_codecs(std::string_view codecs) {
    std::vector<std::string> out;
    // Empty entries are dropped and do not use up the cap: "a,,b" gives two codecs. The loop stops
    // at the cap without an error.
    for (size_t pos = 0; pos < codecs.size() && out.size() < limits::kHlsCodecs;) {
        size_t comma = codecs.find(',', pos);
        if (comma == std::string_view::npos) comma = codecs.size();
        std::string_view c = codecs.substr(pos, comma - pos);
        while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
        while (!c.empty() && c.back() == ' ') c.remove_suffix(1);
        if (!c.empty()) out.emplace_back(c);
        pos = comma + 1;
    }
    return out;
}

Result<MasterPlaylist> parse_master(std::string_view body, std::string_view url) {
    MasterPlaylist m;
    Lines lines{body};
    std::string_view line;
    // Holds the attributes of a stream tag until its URI line. A second stream tag before any URI
    // replaces the first, and other '#' lines in between leave it alone.
    std::optional<Variant> pending;
    while (lines.next(line)) {
        if (auto v = tag_value(line, "#EXT-X-STREAM-INF")) {
            const Attributes a = parse_attributes(*v);
            Variant var;
            // A missing and a malformed number both end up as 0, so a bad bandwidth does not
            // refuse the playlist.
            var.bandwidth = parse_uint(find(a, "BANDWIDTH").value_or("")).value_or(0);
            var.average_bandwidth =
                parse_uint(find(a, "AVERAGE-BANDWIDTH").value_or("")).value_or(0);
            var.audio_group = std::string(find(a, "AUDIO").value_or(""));
            var.has_resolution = find(a, "RESOLUTION").has_value();
            var.codecs = parse_codecs(find(a, "CODECS").value_or(""));
            pending = std::move(var);
        } else if (auto media = tag_value(line, "#EXT-X-MEDIA")) {
            const Attributes a = parse_attributes(*media);
            // An absent TYPE compares unequal to "AUDIO" and is skipped as well. Past the cap the
            // entry is left before its URI is resolved, so it cannot cause an error.
            if (find(a, "TYPE") != "AUDIO" || m.audio.size() >= limits::kHlsVariants) continue;
            AudioRendition r;
            r.group_id = std::string(find(a, "GROUP-ID").value_or(""));
            r.name = text::to_utf8_guessing(find(a, "NAME").value_or(""));
            r.language = text::to_utf8_guessing(find(a, "LANGUAGE").value_or(""));
            r.is_default = find(a, "DEFAULT") == "YES";
            r.autoselect = find(a, "AUTOSELECT") == "YES";
            // Without a URI attribute the rendition is still added, with `uri` empty. A URI that
            // is present but not http(s) drops the whole rendition.
            if (auto uri = find(a, "URI")) {
                auto resolved = resolve(url, *uri, lines.number);
                if (!resolved) return resolved.error();
                if (!net::is_http_url(*resolved)) continue;  // names something we never fetch
                r.uri = std::move(*resolved);
            }
            m.audio.push_back(std::move(r));
        } else if (line.front() != '#' && pending) {
            auto resolved = resolve(url, line, lines.number);
            if (!resolved) return resolved.error();
            if (net::is_http_url(*resolved) && m.variants.size() < limits::kHlsVariants) {
                pending->uri = std::move(*resolved);
                m.variants.push_back(std::move(*pending));
            }
            // Cleared even when the variant was dropped, so a later stray URI line cannot pick up
            // these attributes.
            pending.reset();
        }
    }
    return m;
}

// Reads one key tag. An unusable method, scheme or key format is recorded, not refused, and
// Key::supported judges it later; only an overlong URI or a malformed IV is an error.
Result<Key> parse_key(std::string_view value, std::string_view url, size_t number) {
    const Attributes a = parse_attributes(value);
    Key key;
    std::string_view method = find(a, "METHOD").value_or("");
    // A missing METHOD reads as empty and becomes Other, so it is not mistaken for an unencrypted
    // stream.
    key.method = method == "NONE"         ? KeyMethod::None
                 : method == "AES-128"    ? KeyMethod::Aes128
                 : method == "SAMPLE-AES" ? KeyMethod::SampleAes
                                          : KeyMethod::Other;
    // The other attributes are ignored, leaving a key equal to a default one.
    if (key.method == KeyMethod::None) return key;
    if (auto uri = find(a, "URI")) {
        auto http = names_http(url, *uri, number);
        if (!http) return http.error();
        key.uri = std::string(*uri);
        key.http = *http;
    }
    if (auto iv = find(a, "IV")) {
        key.iv = parse_iv(*iv);
        if (!key.iv) return Error("bad IV in #EXT-X-KEY");
    }
    // When absent, the default "identity" stays, which supported() asks for.
    if (auto format = find(a, "KEYFORMAT")) key.keyformat = std::string(*format);
    return key;
}

// Segment state carried from tag lines to the URI line they describe.
struct Pending {
    // Stays empty without an #EXTINF; the segment then gets a duration of 0.
    std::optional<double> duration;
    std::string title;
    bool discontinuity = false;
    std::optional<ByteRange> range;
};

Result<MediaPlaylist> parse_media(std::string_view body, std::string_view url) {
    MediaPlaylist p;
    p.url = std::string(url);
    Lines lines{body};
    std::string_view line;
    bool have_target = false;
    // Starts as a default key, method None, so segments before any key tag still have a non-null
    // key.
    auto key = std::make_shared<const Key>();
    // Whether a key tag has been seen since the last segment line, which tells alternative keys
    // for one segment from a change of key.
    bool key_since_segment = false;
    std::shared_ptr<const InitSection> map;
    Pending pending;
    uint64_t discontinuities = 0;
    // The range of the previous segment, empty if it had none.
    std::optional<ByteRange> last_range;
    while (lines.next(line)) {
        if (line.front() != '#') {
            // Too many segments refuse the playlist; it is not cut short, unlike the variants of a
            // master playlist.
            if (p.segments.size() >= limits::kHlsSegments)
                return Error("HLS playlist has too many segments");
            auto http = names_http(url, line, lines.number);
            if (!http) return http.error();
            if (!*http) return Error("HLS playlist names a segment that is not an http(s) URL");
            Segment s;
            s.uri = std::string(line);
            s.duration = pending.duration.value_or(0);
            s.title = std::move(pending.title);
            // The size before the push is this segment's index: with a media sequence of 100, the
            // third segment gets 102.
            s.sequence = p.media_sequence + p.segments.size();
            s.discontinuity = pending.discontinuity;
            // Counted before the sum below, so a segment that follows the tag already has the new
            // number: from a starting value of 5, the first such segment gets 6.
            if (s.discontinuity) ++discontinuities;
            s.discontinuity_sequence = p.discontinuity_sequence + discontinuities;
            s.range = pending.range;
            s.key = key;
            s.map = map;
            // A segment without a range empties this, and an implicit offset after it then starts
            // at 0.
            last_range = s.range;
            p.segments.push_back(std::move(s));
            // Duration, title, discontinuity and range describe one segment and are reset. `key`
            // and `map` stay in force until another tag replaces them.
            pending = Pending{};
            key_since_segment = false;
        } else if (auto v = tag_value(line, "#EXTINF")) {
            size_t comma = v->find(',');
            // Without a comma the position is npos and the whole value is taken as the duration.
            pending.duration = parse_seconds(v->substr(0, comma));
            if (!pending.duration) return Error("bad #EXTINF duration");
            if (comma != std::string_view::npos)
                pending.title = std::string(text::utf8_prefix(
                    text::to_utf8_guessing(v->substr(comma + 1)), limits::kHlsTitleBytes));
        } else if (auto target = tag_value(line, "#EXT-X-TARGETDURATION")) {
            auto t = parse_seconds(*target);
            if (!t) return Error("bad #EXT-X-TARGETDURATION");
            p.target_duration = *t;
            have_target = true;
        } else if (auto seq = tag_value(line, "#EXT-X-MEDIA-SEQUENCE")) {
            auto n = parse_uint(*seq);
            // Segments already read have been numbered from the old value, so the tag is refused
            // after the first one. The same goes for the discontinuity sequence below.
            if (!n || *n > kMaxSequence || !p.segments.empty())
                return Error("bad #EXT-X-MEDIA-SEQUENCE");
            p.media_sequence = *n;
        } else if (auto dseq = tag_value(line, "#EXT-X-DISCONTINUITY-SEQUENCE")) {
            auto n = parse_uint(*dseq);
            if (!n || *n > kMaxSequence || !p.segments.empty())
                return Error("bad #EXT-X-DISCONTINUITY-SEQUENCE");
            p.discontinuity_sequence = *n;
        } else if (tag_value(line, "#EXT-X-DISCONTINUITY")) {
            pending.discontinuity = true;
        } else if (auto br = tag_value(line, "#EXT-X-BYTERANGE")) {
            // Without an offset the range follows the previous segment's.
            uint64_t next = last_range ? last_range->offset + last_range->length : 0;
            pending.range = parse_byterange(*br, next);
            if (!pending.range) return Error("bad #EXT-X-BYTERANGE");
        } else if (auto k = tag_value(line, "#EXT-X-KEY")) {
            auto parsed = parse_key(*k, url, lines.number);
            if (!parsed) return parsed.error();
            // Several keys in a row offer one segment in several key formats:
            // keep one we can use.
            if (!key_since_segment || !key->supported() || key->method == KeyMethod::None)
                key = std::make_shared<const Key>(std::move(*parsed));
            // Set even when the new key was passed over. For SAMPLE-AES, usable AES-128,
            // SAMPLE-AES in a row, the second replaces the first and the third is dropped.
            key_since_segment = true;
        } else if (auto m = tag_value(line, "#EXT-X-MAP")) {
            const Attributes a = parse_attributes(*m);
            const std::string_view uri = find(a, "URI").value_or("");
            auto http = names_http(url, uri, lines.number);
            if (!http) return http.error();
            if (!*http)
                return Error("HLS playlist names an init section that is not an http(s) URL");
            // Takes the key in force at this point; a key tag further down changes the segments
            // after it but not this section.
            InitSection init{std::string(uri), std::nullopt, key};
            if (auto range = find(a, "BYTERANGE")) {
                // An init section has no previous range to follow, so a missing offset means 0.
                init.range = parse_byterange(*range, 0);
                if (!init.range) return Error("bad BYTERANGE in #EXT-X-MAP");
            }
            map = std::make_shared<const InitSection>(std::move(init));
        } else if (auto type = tag_value(line, "#EXT-X-PLAYLIST-TYPE")) {
            p.type = *type == "VOD"     ? PlaylistType::Vod
                     : *type == "EVENT" ? PlaylistType::Event
                                        : PlaylistType::Live;
        } else if (tag_value(line, "#EXT-X-ENDLIST")) {
            p.ended = true;
        }
    }
    // Checked after the loop because the tag may stand anywhere. A playlist with no segments
    // passes.
    if (!have_target) return Error("HLS playlist without #EXT-X-TARGETDURATION");
    // A VOD playlist may not change: reloading it would only fetch it again.
    if (p.type == PlaylistType::Vod) p.ended = true;
    return p;
}

}  // namespace

// An unencrypted stream needs no key, so its URI and format are not looked at.
bool Key::supported() const {
    if (method == KeyMethod::None) return true;
    return method == KeyMethod::Aes128 && keyformat == "identity" && http;
}

// Uses the same base and escaping as the check made while parsing, so a stored segment URI gives
// the URL that was tested then.
std::string MediaPlaylist::resolve(std::string_view uri) const {
    return net::resolve_url(url, net::escape_url_text(uri)).value_or("");
}

Result<Playlist> parse_playlist(std::string_view body, std::string_view url) {
    if (body.size() > limits::kHlsPlaylistBytes) return Error("HLS playlist too large");
    if (url.size() > limits::kHlsLineBytes)
        return Error("HLS playlist URL longer than " + std::to_string(limits::kHlsLineBytes) +
                     " bytes");
    // Drops a UTF-8 byte order mark, which would otherwise make the header comparison fail.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    // This cursor serves only the header test. The parsers start again from the top, which keeps
    // their line numbers right, and skip the #EXTM3U line as an unknown tag.
    Lines lines{body};
    std::string_view first;
    if (!lines.next(first) || first != "#EXTM3U") return Error("not an HLS playlist (no #EXTM3U)");
    ORVANE_TRY(check_line_lengths(body));
    // One occurrence anywhere in the body selects the master parser, and segment tags are then
    // ignored.
    if (body.find("#EXT-X-STREAM-INF") != std::string_view::npos) {
        auto master = parse_master(body, url);
        if (!master) return master.error();
        return Playlist(std::move(*master));
    }
    auto media = parse_media(body, url);
    if (!media) return media.error();
    return Playlist(std::move(*media));
}

}  // namespace orvane::audio::hls
