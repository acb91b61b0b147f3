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
#include <type_traits>

#include "core/util/result.hpp"

namespace orvane::catalog::sql {

// The connection's last error as an Error.
Error last_error(sqlite3* db);

// The current row of a statement, read by column (numbered from 0). Valid
// only inside Statement::each_row's call.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB.
    int type(int col) const { return sqlite3_column_type(stmt_, col); }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    // The value as text (numbers are converted), or nothing for NULL. The
    // view lasts until the next step.
    std::optional<std::string_view> text(int col) const {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        if (p == nullptr) return std::nullopt;
        return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
    }

private:
    sqlite3_stmt* stmt_;
};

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
    // Steps through the rows, calling `on_row(const Row&)` for each. It
    // returns void, bool (false stops early, not an error) or Result<void>
    // (an error stops and is returned).
    template <class OnRow>
    Result<void> each_row(OnRow&& on_row);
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

template <class OnRow>
Result<void> Statement::each_row(OnRow&& on_row) {
    using Returned = std::invoke_result_t<OnRow&, const Row&>;
    const Row row(stmt_.get());
    for (;;) {
        ORVANE_TRY_ASSIGN(bool more, step());
        if (!more) return {};
        if constexpr (std::is_void_v<Returned>) {
            on_row(row);
        } else if constexpr (std::is_same_v<Returned, bool>) {
            if (!on_row(row)) return {};
        } else {
            ORVANE_TRY(on_row(row));
        }
    }
}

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
