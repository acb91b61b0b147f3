#pragma once
// Errors as values: every fallible operation returns Result<T>, which holds
// either the value or an Error with a one-line message and its causes.

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

struct Error {
    std::string message;
    // Underlying errors, outermost first (the entry point prints them under
    // "Caused by:").
    std::vector<std::string> causes;

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, std::vector<std::string> why)
        : message(std::move(msg)), causes(std::move(why)) {}

    // Wraps `inner` under a new message: inner's message and causes become the
    // new error's causes.
    static Error wrap(std::string msg, const Error& inner) {
        std::vector<std::string> why;
        why.reserve(inner.causes.size() + 1);
        why.push_back(inner.message);
        why.insert(why.end(), inner.causes.begin(), inner.causes.end());
        return Error(std::move(msg), std::move(why));
    }
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error err) : err_(std::move(err)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return err_; }

private:
    Error err_;
    bool failed_ = false;
};
}  // namespace orvane

// Error propagation for functions that return a Result of any type.
//
//   ORVANE_TRY(tx.commit());                     // returns the error, if any
//   ORVANE_TRY_ASSIGN(auto stmt, prepare(...));  // declares stmt as the value
//   ORVANE_TRY_ASSIGN(out.count, read_count());  // or assigns an existing one
//
// ORVANE_TRY_ASSIGN is a statement, not an expression (standard C++ has no
// statement expressions): its hidden Result lives on to the end of the
// enclosing block, moved from.
//
// The hidden names are numbered per use, so the macros nest (a lambda inside
// the expression may use them again) without shadowing.
#define ORVANE_TRY(...) ORVANE_TRY_IMPL_(ORVANE_TRY_CONCAT_(orvane_try_, __COUNTER__), __VA_ARGS__)

#define ORVANE_TRY_ASSIGN(target, ...) \
    ORVANE_TRY_ASSIGN_IMPL_(target, ORVANE_TRY_CONCAT_(orvane_try_, __COUNTER__), __VA_ARGS__)

#define ORVANE_TRY_CONCAT_INNER_(a, b) a##b
#define ORVANE_TRY_CONCAT_(a, b) ORVANE_TRY_CONCAT_INNER_(a, b)
#define ORVANE_TRY_IMPL_(tmp, ...)                              \
    do {                                                        \
        if (auto tmp = (__VA_ARGS__); !tmp) return tmp.error(); \
    } while (false)
#define ORVANE_TRY_ASSIGN_IMPL_(target, tmp, ...) \
    auto tmp = (__VA_ARGS__);                     \
    if (!tmp) return tmp.error();                 \
    target = std::move(*tmp)
