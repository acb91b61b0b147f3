#include <gtest/gtest.h>

#include <concepts>
#include <variant>

#include "core/playback/command.hpp"
#include "core/stream/end_reason.hpp"
#include "core/playback/media.hpp"
#include "core/util/fieldless.hpp"

namespace elsewhere {
struct Lone {};  // its namespace did not take the comparison in
}  // namespace elsewhere

namespace {

using orvane::fieldless_equality::operator==;

struct Left {};
struct Right {};
struct Carries {
    int n = 0;
    bool operator==(const Carries&) const = default;
};
using Either = std::variant<Left, Right, Carries>;

// Equal to its own kind only: a comparison taking any two empty types would
// make Left{} == Right{} compile and hold.
static_assert(std::equality_comparable<Left>);
static_assert(!std::equality_comparable_with<Left, Right>);
static_assert(
    !std::equality_comparable_with<orvane::audio::status::Idle, orvane::audio::status::Buffering>);
static_assert(!orvane::Fieldless<Carries>);
static_assert(!std::equality_comparable<elsewhere::Lone>);
// Every namespace of data-less kinds took it in.
static_assert(std::equality_comparable<orvane::audio::Stop>);
static_assert(std::equality_comparable<orvane::audio::end::Stopped>);
static_assert(std::equality_comparable<orvane::audio::media::cmd::Quit>);
static_assert(Left{} == Left{});

}  // namespace

TEST(Fieldless, VariantEqualityTellsKindsApart) {
    EXPECT_EQ(Either(Left{}), Either(Left{}));
    EXPECT_NE(Either(Left{}), Either(Right{}));
    EXPECT_NE(Either(Right{}), Either(Carries{}));
    EXPECT_EQ(Either(Carries{1}), Either(Carries{1}));
    EXPECT_NE(Either(Carries{1}), Either(Carries{2}));

    using orvane::audio::Status;
    namespace status = orvane::audio::status;
    EXPECT_EQ(Status(status::Buffering{}), Status(status::Buffering{}));
    EXPECT_NE(Status(status::Buffering{}), Status(status::Idle{}));
}
