#pragma once
// The one stand-in for the station directory on 127.0.0.1: answers
// /json/stations/search with whatever the test set, accepts click reports
// (/json/url/{uuid}) and votes (/json/vote/{uuid}) and remembers requests. "/gone" answers 404
// after a second, for a station whose stream is dead and slow to say so.

#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

class FakeDirectory {
public:
    // Answers every search with `reply` and status 200 until told otherwise.
    explicit FakeDirectory(std::string reply = "[]");
    ~FakeDirectory();
    FakeDirectory(const FakeDirectory&) = delete;
    FakeDirectory& operator=(const FakeDirectory&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base_url() const;

    void answer(int status, std::string body);
    // Promises `body` plus `missing` more bytes, sends only `body` and then
    // closes the connection.
    void answer_truncated(std::string body, size_t missing);

    // Request targets (path and query) of searches, click reports and votes
    // received so far, oldest first.
    std::vector<std::string> targets() const;
    // The parameters of each search, oldest first, as "key=value;" pairs in
    // key order.
    std::vector<std::string> queries() const;
    // How many searches arrived.
    int searches() const;
    std::string last_user_agent() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::testing
