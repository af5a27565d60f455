#pragma once

#include "tarnd/store/ServiceError.h"

#include <Poco/Data/Session.h>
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

    /// False once the server has gone away from this connection.
    virtual bool isAlive(Poco::Data::Session& session) = 0;

    /// Whether a commit that has just failed may be found to have happened by the next start.
    virtual bool mayHaveCommitted(Poco::Data::Session& session) = 0;

    /// What the column types {id} (a key the engine makes) and {text} (compared byte by byte) of the schema
    /// are.
    virtual std::string idType() const = 0;
    virtual std::string textType() const = 0;

    /// True when the disk had no room.
    virtual bool isFull(const Poco::Exception& error) const = 0;

    /// Faults the engine finds in itself.
    virtual std::vector<std::string> selfCheck(Poco::Data::Session& session) = 0;

    ServiceError translated(const Poco::Exception& error) const;
};

/// SQLite in this file: WAL, synchronous=FULL, foreign keys; only the writing connection checkpoints.
std::unique_ptr<Dialect> sqliteDialect(const std::filesystem::path& file);

/// PostgreSQL at "postgresql://user:password@host:port/name?key=value…", keys as libpq knows them.
/// @throws ServiceError badRequest when the URL cannot be used
std::unique_ptr<Dialect> postgresDialect(const std::string& url);

} // namespace tarnd
