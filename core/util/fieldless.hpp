#pragma once
// A message, command or status that carries no data is an empty struct:
//   struct Quit {};
// and its namespace takes in the one comparison all such kinds share:
//   using fieldless_equality::operator==;
// where std::variant equality and the tests find it by argument lookup. It
// compares a kind only with itself (Quit{} == Stop{} does not compile), and
// it sits in a namespace of its own so that no other code meets it unasked.

#include <type_traits>

namespace orvane {

template <class T>
concept Fieldless = std::is_empty_v<T> && std::is_aggregate_v<T>;

namespace fieldless_equality {

// Every value of a data-less kind equals every other.
template <Fieldless T>
constexpr bool operator==(const T&, const T&) {
    return true;
}

}  // namespace fieldless_equality

}  // namespace orvane
