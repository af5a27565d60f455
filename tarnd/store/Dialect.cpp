#include "tarnd/store/Dialect.h"

#include "tarnd/store/Sentences.h"

#include <Poco/Data/PostgreSQL/Connector.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/Statement.h>
#include <Poco/URI.h>

#include <map>

namespace tarnd {

namespace {

using Poco::Data::Session;
using Poco::Data::Statement;

void run(Session& session, const std::string& sql)
{
    Statement statement(session);
    statement << sql;
    statement.execute();
}

std::vector<std::string> texts(Session& session, const std::string& sql)
{
    std::vector<std::string> result;
    Statement statement(session);
    statement << sql, Poco::Data::Keywords::into(result);
    statement.execute();
    return result;
}

class SqliteDialect : public Dialect {
public:
    explicit SqliteDialect(const std::filesystem::path& file) : file(file.string())
    {
        Poco::Data::SQLite::Connector::registerConnector();
    }

    Session open(bool writing) override
    {
        Session session(Poco::Data::SQLite::Connector::KEY, file);
        run(session, "PRAGMA busy_timeout = 30000"); // a `tarnd user` command may be writing
        if (texts(session, "PRAGMA journal_mode = WAL") != std::vector<std::string>{"wal"})
            throw sentences::internal.because("SQLite cannot keep a write-ahead log in " + file);
        run(session, "PRAGMA synchronous = FULL");
        run(session, "PRAGMA foreign_keys = ON");
        run(session,
            "PRAGMA cache_size = -16384"); // KiB: a folder of 40,000 entries does not fit the default 2 MB
        if (!writing) {
            run(session, "PRAGMA query_only = ON");
            run(session, "PRAGMA wal_autocheckpoint = 0");
        }
        return session;
    }

    void begin(Session& session, bool writing) override
    {
        run(session, writing ? "BEGIN IMMEDIATE" : "BEGIN");
    }

    void commit(Session& session) override { run(session, "COMMIT"); }

    void rollback(Session& session) override { run(session, "ROLLBACK"); }

    bool isAlive(Session&) override { return true; }

    /// A commit whose sync fails stands in the log already, and is replayed if the process dies before the next
    /// commit overwrites it. Which of the commit's calls failed cannot be told.
    bool mayHaveCommitted(Session&) override { return true; }

    /// AUTOINCREMENT, because a handle must never meet another item under the id of a deleted one.
    std::string idType() const override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }

    std::string textType() const override { return "TEXT"; }

    bool isFull(const Poco::Exception& error) const override
    {
        return dynamic_cast<const Poco::Data::SQLite::DatabaseFullException*>(&error) != nullptr;
    }

    std::vector<std::string> selfCheck(Session& session) override
    {
        auto problems = texts(session, "PRAGMA integrity_check");
        if (problems == std::vector<std::string>{"ok"}) problems.clear();
        return problems;
    }

private:
    std::string file;
};

Poco::URI parsed(const std::string& url)
{
    try {
        Poco::URI uri(url);
        if (uri.getScheme() == "postgresql" || uri.getScheme() == "postgres") return uri;
    } catch (const Poco::SyntaxException&) { // told below
    }
    throw sentences::badDatabaseUrl(
        "its URL does not have the form postgresql://user:password@host:port/name.");
}

std::string decoded(const std::string& text)
{
    std::string plain;
    Poco::URI::decode(text, plain);
    return plain;
}

/// libpq's "key=value key=value"; the connector splits it at blanks and knows no quotes.
std::string connectionString(const std::string& url)
{
    const auto uri = parsed(url);
    std::map<std::string, std::string> options{{"client_encoding", "UTF8"}};
    const auto userInfo = uri.getUserInfo();
    const auto colon = userInfo.find(':');
    options["host"] = uri.getHost();
    options["port"] = uri.getPort() ? std::to_string(uri.getPort()) : "5432";
    options["user"] = decoded(userInfo.substr(0, colon));
    if (colon != std::string::npos) options["password"] = decoded(userInfo.substr(colon + 1));
    options["dbname"] = uri.getPath().empty() ? "" : uri.getPath().substr(1);
    for (const auto& [key, value] : uri.getQueryParameters())
        options[key] = value;

    std::string text;
    for (const auto& [key, value] : options) {
        if (value.empty()) continue;
        text.append(text.empty() ? "" : " ").append(key).append("=");
        for (const char c : value) {
            if (c == ' ' || c == '\t' || c == '\n')
                throw sentences::badDatabaseUrl("its " + key + " holds a blank.");
            if (c == '\'' || c == '\\') text += '\\';
            text += c;
        }
    }
    return text;
}

class PostgresDialect : public Dialect {
public:
    explicit PostgresDialect(const std::string& url) : connection(connectionString(url))
    {
        Poco::Data::PostgreSQL::Connector::registerConnector();
    }

    Session open(bool writing) override
    {
        Session session(Poco::Data::PostgreSQL::Connector::KEY, connection);
        if (texts(session, "SHOW server_encoding") != std::vector<std::string>{"UTF8"})
            throw sentences::badDatabaseUrl("the encoding of the database is not UTF8.");
        run(session, "SET client_min_messages TO warning");
        // A reader sees one snapshot; a writer sees what was committed before it got its turn.
        run(session, writing ? "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED"
                             : "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ, "
                               "READ ONLY");
        return session;
    }

    void begin(Session& session, bool writing) override
    {
        session.begin();
        if (writing) // the connector cannot read a column of type void
            run(session, "SELECT CASE WHEN pg_advisory_xact_lock(1952543342) IS NULL THEN 0 ELSE 1 END");
    }

    void commit(Session& session) override { session.commit(); }

    void rollback(Session& session) override { session.rollback(); }

    bool isAlive(Session& session) override { return session.isConnected(); }

    bool mayHaveCommitted(Session& session) override { return !isAlive(session); }

    std::string idType() const override { return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"; }

    std::string textType() const override { return "TEXT COLLATE \"C\""; }

    bool isFull(const Poco::Exception& error) const override
    {
        return error.message().find("State: 53100") != std::string::npos;
    }

    std::vector<std::string> selfCheck(Session&) override { return {}; }

private:
    std::string connection;
};

} // namespace

ServiceError Dialect::translated(const Poco::Exception& error) const
{
    return isFull(error) ? sentences::storageFull.because(error.displayText())
                         : sentences::internal.because(error.displayText());
}

std::unique_ptr<Dialect> sqliteDialect(const std::filesystem::path& file)
{
    return std::make_unique<SqliteDialect>(file);
}

std::unique_ptr<Dialect> postgresDialect(const std::string& url)
{
    return std::make_unique<PostgresDialect>(url);
}

} // namespace tarnd
