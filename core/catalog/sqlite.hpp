#pragma once
// Thin RAII layer over the SQLite C API for the station cache: prepared
// statements that finalize themselves, transactions that roll back unless
// committed, errors as values carrying SQLite's own description.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/result.hpp"

namespace orvane::catalog::sql {

// The connection's last error as an Error.
Error last_error(sqlite3* db);

class Statement {
public:
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    // Parameters are numbered from 1.
    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_int(int index, int64_t value);
    Result<void> bind_double(int index, std::optional<double> value);

    // True when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps to the end, ignoring rows.
    Result<void> run();
    // Ready to run again; keeps the bindings until they are replaced.
    void reset();

    sqlite3_stmt* get() const { return stmt_.get(); }

private:
    struct Finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

    Result<void> check_bind(int rc);

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// BEGIN IMMEDIATE on creation; ROLLBACK when it goes without commit().
// Every transaction here writes, so it takes the write lock at the start:
// a deferred one that read first could not wait for another process's
// write lock (SQLite answers "database is locked" at once to avoid a
// deadlock), while BEGIN IMMEDIATE waits through the busy time-out.
class Transaction {
public:
    static Result<Transaction> begin(sqlite3* db);
    Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(sqlite3* db) : db_(db) {}
    sqlite3* db_;  // null once committed or rolled back
};

// Runs one or more statements without parameters.
Result<void> exec(sqlite3* db, const char* sql);

}  // namespace orvane::catalog::sql
