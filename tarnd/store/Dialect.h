#pragma once

#include "tarnd/store/ServiceError.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnd {

/// Where SQLite and PostgreSQL differ, and the only place that knows.
class Dialect {
public:
    virtual ~Dialect() = default;

    /// A connection for reading or for writing. @throws Poco::Exception
    virtual Poco::Data::Session open(bool writing) = 0;

    /// Opens a transaction: a snapshot for reading; for writing, alone among all writers of all processes.
    virtual void begin(Poco::Data::Session& session, bool writing) = 0;
    virtual void commit(Poco::Data::Session& session) = 0;
    virtual void rollback(Poco::Data::Session& session) = 0;
    virtual void execute(Poco::Data::Session& session, Poco::Data::Statement& statement) = 0;

    /// Fails the calls that have been waiting for the server for a second or more. Any thread.
    virtual void interruptWaits() = 0;

    /// False once the server has gone away from this connection.
    virtual bool isAlive(Poco::Data::Session& session) = 0;

    /// Whether a commit that has just failed may be found to have happened by the next start.
    virtual bool mayHaveCommitted(Poco::Data::Session& session) = 0;

    /// What the column types {id} (a key the engine makes) and {text} (compared byte by byte) of the schema are.
    virtual std::string idType() const = 0;
    virtual std::string textType() const = 0;

    /// A query for the number of tables (0 or 1) with the name $1.
    virtual std::string tableCount() const = 0;

    /// Faults the engine finds in itself.
    virtual std::vector<std::string> selfCheck(Poco::Data::Session& session) = 0;

    /// What people are told of the engine's complaint, which itself becomes the detail for the log.
    /// @param alive the connection has survived it
    virtual ServiceError translated(const Poco::Exception& error, bool alive) const = 0;
};

/// SQLite in this file: WAL, synchronous=FULL, foreign keys; only the writing connection checkpoints.
std::unique_ptr<Dialect> sqliteDialect(const std::filesystem::path& file);

/// PostgreSQL at "postgresql://user:password@host:port/name?key=value…", keys as libpq knows them.
///
/// No wait is for ever: see the limits in PostgresDialect.cpp, which the URL may change.
/// @throws ServiceError badRequest when the URL cannot be used
std::unique_ptr<Dialect> postgresDialect(const std::string& url);

/// Looks at the form of a URL without connecting. @throws ServiceError badRequest
void checkDatabaseUrl(const std::string& url);

} // namespace tarnd
