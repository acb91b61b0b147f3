#pragma once
// A stand-in for the station directory on 127.0.0.1: answers
// /json/stations/search with whatever the test set, accepts click reports
// (/json/url/{uuid}) and remembers requests.

#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

class FakeDirectory {
public:
    FakeDirectory();
    ~FakeDirectory();
    FakeDirectory(const FakeDirectory&) = delete;
    FakeDirectory& operator=(const FakeDirectory&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base_url() const;

    void answer(int status, std::string body);
    // Promises `body` plus `missing` more bytes, sends only `body` and then
    // closes the connection.
    void answer_truncated(std::string body, size_t missing);

    // Request targets (path and query) received so far, oldest first.
    std::vector<std::string> targets() const;
    std::string last_user_agent() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::testing
