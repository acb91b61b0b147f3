/*
 * Runs SQLite statements and transactions and turns result codes into values that carry the
 * connection's message. A statement is prepared, bound and stepped, and must be reset before it
 * runs again. A transaction keeps its connection pointer until COMMIT succeeds, and a pointer
 * still set at destruction means rollback.
 */
#include "core/catalog/sqlite.hpp"

namespace orvane::catalog::sql {

Error last_error(sqlite3* db) {
    if (db == nullptr) return Error("out of memory");
    return Error(sqlite3_errmsg(db));
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so `sql` needs no terminating NUL. The tail is not asked for: text
    // after the first statement is ignored.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return last_error(db);
    }
    return Statement(db, stmt);
}

Result<void> Statement::check_bind(int rc) {
    if (rc != SQLITE_OK) return last_error(db_);
    return {};
}

Result<void> Statement::bind_text(int index, std::string_view value) {
    // SQLITE_STATIC: every caller keeps the text alive until the step is done.
    return check_bind(sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(),
                                          SQLITE_STATIC, SQLITE_UTF8));
}

Result<void> Statement::bind_int(int index, int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_.get(), index, value));
}

Result<void> Statement::bind_double(int index, std::optional<double> value) {
    if (!value) return check_bind(sqlite3_bind_null(stmt_.get(), index));
    return check_bind(sqlite3_bind_double(stmt_.get(), index, *value));
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return last_error(db_);
}

Result<void> Statement::run() {
    // A callback that returns void never stops each_row, so it steps until done or an error.
    return each_row([](const Row&) {});
}

void Statement::reset() { sqlite3_reset(stmt_.get()); }

Result<void> exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        Error err(msg ? msg : sqlite3_errmsg(db));
        sqlite3_free(msg);
        return err;
    }
    return {};
}

Result<Transaction> Transaction::begin(sqlite3* db) {
    ORVANE_TRY(exec(db, "BEGIN IMMEDIATE"));
    return Transaction(db);
}

Transaction::~Transaction() {
    // The result is dropped because a destructor has no way to return it.
    if (db_ != nullptr) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
    sqlite3* db = db_;
    if (db == nullptr) return Error("transaction already finished");
    ORVANE_TRY(exec(db, "COMMIT"));  // the destructor rolls back
    // Cleared only after COMMIT succeeded; a second commit() then returns an error and the
    // destructor does nothing.
    db_ = nullptr;
    return {};
}

}  // namespace orvane::catalog::sql
