/*
 * Decodes JSON text into Station values, from an array of objects or from a single object. Lists
 * go first to decode_stations_fast, and when that gives nothing the strict decoder settles the
 * result. The strict one feeds nlohmann's SAX events to a small state machine that fills one
 * Station at a time and checks types, ranges, repeated keys and required fields. It parses first
 * without counting bytes; a field error makes it parse again with a tracker, to add the position
 * to the message.
 */
#include "core/catalog/station.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/catalog/json_position.hpp"
#include "core/catalog/station_decode.hpp"
#include "core/text/text.hpp"

namespace orvane::catalog {

// Looks for the markers anywhere in the name, ignoring ASCII case: "HE-AACv2" contains "he-aac"
// and matches, while plain "AAC" contains none of them.
bool codec_is_unstable(std::string_view codec) {
    std::string folded = text::ascii_lower(text::trim(codec));
    for (const char* marker : {"aac+", "aacp", "he-aac", "heaac"}) {
        if (folded.find(marker) != std::string::npos) return true;
    }
    return false;
}

namespace {

using json = nlohmann::json;
using namespace detail;  // the field table

const char* expected_of(Field f) {
    if (has_type<uint32_t>(f)) return "u32";
    if (has_type<std::optional<double>>(f)) return "f64";
    return "a string";
}

// Builds Station values straight from the parser's events, so a reply is
// never held as a document tree, and so repeated keys (which a tree keeps
// silently) are caught.
class StationSax {
public:
    // Without a tracker, field errors carry no position (needs_position is
    // set); the caller then parses again with one.
    StationSax(const std::string_view& input, const ByteTracker* tracker, bool whole_reply,
               std::vector<Station>& out)
        : input_(input), tracker_(tracker), whole_reply_(whole_reply), out_(out) {}

    // Set by fail and parse_error, which also return false; a false from an event makes the parser
    // stop.
    std::optional<std::string> error;
    bool needs_position = false;

    // The first callable words the error for a value in the wrong place, the second handles a
    // value of a known field.
    bool null() {
        return scalar_value([] { return std::string("null"); }, [&] { return value_null(); });
    }
    bool boolean(bool v) {
        auto describe = [v] { return std::string(v ? "boolean `true`" : "boolean `false`"); };
        return scalar_value(describe, [&] { return mismatch(describe()); });
    }
    bool number_integer(json::number_integer_t v) {
        // Set before scalar_value, which clears it again on its way out, so fail can tell in
        // between that a number is being handled.
        number_ = true;
        return scalar_value([v] { return "integer `" + std::to_string(v) + "`"; },
                            [&] { return value_signed(v); });
    }
    bool number_unsigned(json::number_unsigned_t v) {
        number_ = true;
        return scalar_value([v] { return "integer `" + std::to_string(v) + "`"; },
                            [&] { return value_unsigned(v); });
    }
    bool number_float(json::number_float_t v, const std::string& raw) {
        number_ = true;
        return scalar_value([&raw] { return "floating point `" + raw + "`"; },
                            [&] { return value_float(v, raw); });
    }
    bool string(std::string& v) {
        return scalar_value(
            [&v] {
                // dump supplies the quotes and escapes; the replace handler keeps it from throwing
                // on invalid UTF-8.
                return "string " + json(v).dump(-1, ' ', false, json::error_handler_t::replace);
            },
            [&] { return value_string(v); });
    }
    bool binary(json::binary_t&) { return fail("unexpected binary value"); }

    bool start_object(std::size_t) { return start_nested("map", true); }
    bool start_array(std::size_t) { return start_nested("sequence", false); }
    bool end_object() {
        if (skip_depth_ > 0) return --skip_depth_, true;
        // At skip depth 0 this can only be the end of a station, since an object inside a known
        // field was refused when it started.
        return finish_station();
    }
    bool end_array() {
        if (skip_depth_ > 0) return --skip_depth_, true;
        level_ = Level::kDone;
        return true;
    }
    // Keys inside a skipped value are not looked at. Unknown keys may repeat; a known one may
    // occur once per object, whatever its value.
    bool key(std::string& k) {
        if (skip_depth_ > 0) return true;
        field_ = field_of(k);
        if (field_ == kUnknown) return true;
        // One bit per field, so the number of fields must not exceed the bits of an unsigned.
        auto bit = 1u << field_;
        if (seen_ & bit) return fail("duplicate field `" + k + "`");
        seen_ |= bit;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        // needs_position stays false here, because the parser supplies the position itself and no
        // second pass is needed.
        error = describe_parse_error(ex.what()) + at(input_, position);
        return false;
    }

private:
    // A whole reply goes from kTop to kArray, switches between kArray and kObject for its stations
    // and ends in kDone; a single station goes kTop, kObject, kDone.
    enum class Level { kTop, kArray, kObject, kDone };

    // `describe` names the value for an error message; `handle` stores it.
    template <class Describe, class Handler>
    bool scalar_value(Describe describe, Handler handle) {
        bool ok = true;
        // Inside a skipped value scalars are accepted unseen, and so is the scalar value of an
        // unknown field.
        if (skip_depth_ == 0) {
            if (level_ != Level::kObject) {
                ok = wrong_container(describe());
            } else if (field_ != kUnknown) {
                ok = handle();
            }
        }
        number_ = false;
        return ok;
    }

    bool start_nested(const char* kind, bool is_object) {
        // Counts nesting so that the matching end is found. For an unknown field holding {"a":[1]}
        // the depth goes 1, 2, 1, 0, and the next key belongs to the station again.
        if (skip_depth_ > 0) return ++skip_depth_, true;
        switch (level_) {
            case Level::kTop:
                if (whole_reply_ && !is_object) return level_ = Level::kArray, true;
                if (!whole_reply_ && is_object) return begin_station();
                return wrong_container(kind);
            case Level::kArray:
                if (is_object) return begin_station();
                return wrong_container(kind);
            case Level::kObject:
                if (field_ == kUnknown) return ++skip_depth_, true;
                return mismatch(kind);
            case Level::kDone: break;
        }
        return fail("trailing value");
    }

    bool wrong_container(const std::string& kind) {
        if (level_ == Level::kTop && whole_reply_)
            return fail("invalid type: " + kind + ", expected a sequence");
        return fail("invalid type: " + kind + ", expected struct Station");
    }

    // The previous station was moved out and its bits are still set, so both are reset here before
    // the first key arrives.
    bool begin_station() {
        level_ = Level::kObject;
        current_ = Station{};
        seen_ = 0;
        field_ = kUnknown;
        return true;
    }

    // Required fields can be checked only at the closing brace, as keys come in any order. The
    // first one missing, in field table order, is named.
    bool finish_station() {
        for (Field f = 0; f < kFieldCount; ++f) {
            if (kRequired[f] && !(seen_ & (1u << f)))
                return fail("missing field `" + std::string(kKeys[f]) + "`");
        }
        out_.push_back(std::move(current_));
        level_ = whole_reply_ ? Level::kArray : Level::kDone;
        return true;
    }

    // Null is accepted for an optional number alone, which it clears. The key still counts as
    // seen.
    bool value_null() {
        if (auto* coordinate = member_of<std::optional<double>>(current_, field_))
            return coordinate->reset(), true;
        return mismatch("null");
    }

    bool value_string(std::string& v) {
        if (std::string* dst = member_of<std::string>(current_, field_)) {
            *dst = std::move(v);
            return true;
        }
        return mismatch("string " + json(v).dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // For a u32 field 4294967295 is the largest value taken, and 4294967296 is an error instead of
    // wrapping to 0. An optional number takes an integer too: 52 becomes 52.0.
    bool value_unsigned(uint64_t v) {
        if (auto* count = member_of<uint32_t>(current_, field_)) {
            if (v > std::numeric_limits<uint32_t>::max())
                return fail("invalid value: integer `" + std::to_string(v) + "`, expected u32");
            *count = static_cast<uint32_t>(v);
            return true;
        }
        if (set_coordinate(static_cast<double>(v))) return true;
        return mismatch("integer `" + std::to_string(v) + "`");
    }

    // -1 in a u32 field has the right type but the wrong range, hence "invalid value" and not
    // "invalid type". An optional number takes it as -1.0.
    bool value_signed(int64_t v) {
        if (v >= 0) return value_unsigned(static_cast<uint64_t>(v));
        if (has_type<uint32_t>(field_))
            return fail("invalid value: integer `" + std::to_string(v) + "`, expected u32");
        if (set_coordinate(static_cast<double>(v))) return true;
        return mismatch("integer `" + std::to_string(v) + "`");
    }

    // A u32 field refuses a number written as floating point even if it is whole, such as 3.0.
    bool value_float(double v, const std::string& raw) {
        if (set_coordinate(v)) return true;
        return mismatch("floating point `" + raw + "`");
    }

    // False means the current field is no optional number. No error is recorded, so the caller
    // words its own.
    bool set_coordinate(double v) {
        auto* coordinate = member_of<std::optional<double>>(current_, field_);
        if (coordinate == nullptr) return false;
        *coordinate = v;
        return true;
    }

    bool mismatch(const std::string& got) {
        return fail("invalid type: " + got + ", expected " + expected_of(field_));
    }

    // Without a tracker it records the bare message and asks for the second pass. With one, a
    // number needs a correction: in "[12," the reader has consumed 4 bytes when it reports 12, the
    // last of them a comma and not a digit, so the position becomes 3.
    bool fail(const std::string& message) {
        if (tracker_ == nullptr) {
            error = message;
            needs_position = true;
            return false;
        }
        size_t pos = tracker_->consumed(input_);
        // The reader looks one byte past a number before it reports it.
        if (number_ && pos > 0 && pos < input_.size() + 1 &&
            !(input_[pos - 1] >= '0' && input_[pos - 1] <= '9'))
            --pos;
        error = message + at(input_, pos);
        return false;
    }

    // A reference to the caller's view, which must outlive this object, as must the tracker and
    // the output vector.
    const std::string_view& input_;
    const ByteTracker* tracker_;
    bool whole_reply_;
    std::vector<Station>& out_;

    Level level_ = Level::kTop;
    int skip_depth_ = 0;  // nesting inside a skipped (unknown) value
    Station current_;
    unsigned seen_ = 0;  // bit per Field already met in the current object
    Field field_ = kUnknown;
    bool number_ = false;  // the event being handled is a number
};

// `whole_reply` selects an array of stations; otherwise exactly one object is expected. On an
// error the stations decoded so far are discarded.
Result<std::vector<Station>> decode(std::string_view json_text, bool whole_reply) {
    // The reader takes a NUL byte for the end of the input, which would
    // accept "[]" followed by anything; a raw NUL is never valid JSON.
    if (auto nul = json_text.find('\0'); nul != std::string_view::npos)
        return Error("unexpected NUL byte" + at(json_text, nul + 1));
    // Counting bytes slows the reader down, so the first pass runs without;
    // only a field error (rare) pays for a second, counting pass.
    std::vector<Station> out;
    StationSax fast(json_text, nullptr, whole_reply, out);
    const char* begin = json_text.data();
    if (json::sax_parse(begin, begin + json_text.size(), &fast) && !fast.error) return out;
    // Without needs_position the message is already complete, so one pass was enough.
    if (!fast.needs_position) return Error(fast.error.value_or("invalid JSON"));

    std::vector<Station> ignored;
    ByteTracker tracker(json_text);
    // The same text gives the same events, so this pass stops at the same error, now with its
    // position. Its stations go to a vector that is dropped.
    StationSax counted(json_text, &tracker, whole_reply, ignored);
    (void)json::sax_parse(tracker.begin(), tracker.end(), &counted);
    return Error(counted.error.value_or(*fast.error));
}

}  // namespace

Result<std::vector<Station>> detail::decode_stations_strict(std::string_view json_text) {
    return decode(json_text, true);
}

Result<std::vector<Station>> decode_stations(std::string_view json_text) {
    // An empty result is not an error yet: the strict decoder reads the same text again and either
    // succeeds or words the error.
    if (auto fast = detail::decode_stations_fast(json_text)) return std::move(*fast);
    return detail::decode_stations_strict(json_text);
}

Result<Station> decode_station(std::string_view json_text) {
    ORVANE_TRY_ASSIGN(std::vector<Station> list, decode(json_text, false));
    // front() is valid because a single-station decode succeeds only after finish_station has
    // pushed its one object; a scalar or an array at the top is an error.
    return std::move(list.front());
}

}  // namespace orvane::catalog
