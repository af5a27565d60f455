#pragma once

#include "tarnd/store/SqlConnection.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace tarnd {

/// Where SQLite and PostgreSQL differ, and the only place that knows.
class Dialect {
public:
    virtual ~Dialect() = default;

    /// A connection for reading or for writing. @throws ServiceError
    virtual std::unique_ptr<SqlConnection> open(bool writing) = 0;

    /// Fails the calls that have been waiting for the server for a second or more. Any thread.
    virtual void interruptWaits() = 0;

    /// @throws ServiceError when the files of the database were taken away, after which nothing is changed any more
    virtual void requireFiles() = 0;

    /// Writes what is committed now into a new SQLite file, beside all who work on the database. False where the
    /// engine has no file to copy.
    virtual bool copyTo(const std::filesystem::path& file) const = 0;

    /// Writes of several users may go on at a time, each over a connection of its own.
    virtual bool hasManyWriters() const = 0;

    /// What the column types {id} (a key the engine makes) and {text} (compared byte by byte) of the schema are.
    virtual std::string idType() const = 0;
    virtual std::string textType() const = 0;

    /// A query for the number of tables (0 or 1) with the name $1.
    virtual std::string tableCount() const = 0;

    /// What runs before and after rows are entered into empty tables in any order, in the same transaction.
    virtual std::pair<std::string, std::string> aroundFilling() const = 0;

    /// A statement that lets the ids which the engine makes for this table go on behind $1.
    virtual std::string continueIds(const std::string& table) const = 0;

    /// A query for the faults the engine finds in itself, one text each; empty where there is none.
    virtual std::string selfCheck() const = 0;
};

/// SQLite in this file: WAL, synchronous=FULL, foreign keys; only the writing connection checkpoints.
std::unique_ptr<Dialect> sqliteDialect(const std::filesystem::path& file);

/// PostgreSQL at "postgresql://user:password@host:port/name?key=value…", keys as libpq knows them. Of several,
/// "host:port,host:port", the one that takes writes.
///
/// No wait is for ever: see the limits in PostgresDialect.cpp, which the URL may change.
/// @throws ServiceError badRequest when the URL cannot be used
std::unique_ptr<Dialect> postgresDialect(const std::string& url);

/// Looks at the form of a URL without connecting. @throws ServiceError badRequest
void checkDatabaseUrl(const std::string& url);

} // namespace tarnd
