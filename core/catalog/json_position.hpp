#pragma once
// Positions inside a JSON text being parsed, for error messages that name the
// line and column where the reader stopped.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace orvane::catalog {

// Hands the parser the input bytes one by one and remembers how far it got.
class ByteTracker {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        Iterator() = default;
        Iterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
        reference operator*() const { return *p_; }
        Iterator& operator++() {
            *furthest_ = ++p_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& o) const { return p_ == o.p_; }
        bool operator!=(const Iterator& o) const { return p_ != o.p_; }

    private:
        const char* p_ = nullptr;
        const char** furthest_ = nullptr;
    };

    explicit ByteTracker(std::string_view input) : input_(input), furthest_(input.data()) {}
    ByteTracker(const ByteTracker&) = delete;
    ByteTracker& operator=(const ByteTracker&) = delete;

    Iterator begin() { return {input_.data(), &furthest_}; }
    Iterator end() { return {input_.data() + input_.size(), &furthest_}; }
    // Bytes the parser has read so far.
    size_t consumed(std::string_view input) const {
        return static_cast<size_t>(furthest_ - input.data());
    }

private:
    std::string_view input_;
    const char* furthest_;
};

// " at line L column C" for the byte offset `pos` (the bytes read so far):
// lines from 1, the column counts the bytes read on that line.
std::string at(std::string_view input, size_t pos);

// The reader's own description of a syntax error, without its error id and
// position prefix.
std::string describe_parse_error(std::string_view what);

}  // namespace orvane::catalog
