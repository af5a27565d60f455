#include "tarnd/store/Dialect.h"

#include "tarnd/store/ConnectionWatchdog.h"
#include "tarnd/store/Sentences.h"

#include <Poco/Data/PostgreSQL/Connector.h>
#include <Poco/Data/PostgreSQL/Utility.h>
#include <Poco/Data/Statement.h>
#include <Poco/NumberParser.h>
#include <Poco/StringTokenizer.h>

#include <libpq-fe.h>

#include <algorithm>
#include <map>

namespace tarnd {

namespace {

using Poco::Data::Session;
using Poco::Data::Statement;

/// A URL may say otherwise. A server that is gone is noticed while a client still waits for its reply: by the
/// kernel when nothing acknowledges, by the watchdog when something does.
const std::map<std::string, std::string> connectionDefaults = {
    {"application_name", "tarnd"}, {"client_encoding", "UTF8"},  {"connect_timeout", "5"},  // seconds
    {"keepalives_idle", "10"},     {"keepalives_interval", "5"}, {"keepalives_count", "3"}, // seconds, times
    {"tcp_user_timeout", "10000"},                                                          // milliseconds
};

/// How long a statement goes unanswered before the watchdog asks whether the server is there at all.
constexpr std::chrono::seconds patience{4};

/// Set unless the URL, the role or the server says otherwise. A process that stops inside a write loses its
/// connection, and with it the lock, before those who wait for the lock give up. The server gives up a client
/// that does not read, too.
constexpr const char* sessionDefaults = R"(
    SELECT set_config(name, value, false)
    FROM (VALUES ('idle_in_transaction_session_timeout', '5s'),
                 ('lock_timeout', '10s'),
                 ('tcp_user_timeout', '10s')) AS wanted(name, value)
    WHERE current_setting(name) = '0')";

bool isPort(const std::string& text)
{
    unsigned port = 0;
    return Poco::NumberParser::tryParseUnsigned(text, port) && port > 0 && port < 65536;
}

/// What the URL says, decoded, over the defaults. libpq's own complaint is not passed on: it repeats the URL,
/// and so the password.
std::map<std::string, std::string> optionsOf(const std::string& url)
{
    constexpr auto form =
        "its URL does not have the form postgresql://user:password@host:port/name?key=value.";
    const bool hasScheme = url.starts_with("postgresql://") || url.starts_with("postgres://");
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> parsed(
        hasScheme ? PQconninfoParse(url.c_str(), nullptr) : nullptr, &PQconninfoFree);
    if (!parsed) throw sentences::badDatabaseUrl(form);
    auto options = connectionDefaults;
    for (const auto* option = parsed.get(); option->keyword != nullptr; ++option)
        if (option->val != nullptr) options[option->keyword] = option->val;
    const Poco::StringTokenizer ports(options["port"], ",");
    if (!std::all_of(ports.begin(), ports.end(), isPort)) throw sentences::badDatabaseUrl(form);
    return options;
}

/// libpq's "key=value key=value"; the connector splits it at blanks and knows no quotes.
std::string connectionString(const std::string& url)
{
    std::string text;
    for (const auto& [key, value] : optionsOf(url)) {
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

/// The five characters that say what went wrong; empty when the server did not say it.
std::string sqlState(const Poco::Exception& error)
{
    constexpr std::string_view label = "State: ";
    constexpr std::size_t length = 5;
    const auto at = error.message().find(label);
    return at == std::string::npos ? "" : error.message().substr(at + label.size(), length);
}

class PostgresDialect : public Dialect {
public:
    explicit PostgresDialect(const std::string& url)
        : connection(connectionString(url))
        , watchdog(patience, [this] { return PQping(connection.c_str()) == PQPING_OK; })
    {
        Poco::Data::PostgreSQL::Connector::registerConnector();
    }

    Session open(bool writing) override
    {
        Session session(Poco::Data::PostgreSQL::Connector::KEY, connection);
        if (texts(session, "SHOW server_encoding") != std::vector<std::string>{"UTF8"})
            throw sentences::badDatabaseUrl("the encoding of the database is not UTF8.");
        run(session, "SET client_min_messages TO warning");
        texts(session, sessionDefaults);
        // A reader sees one snapshot; a writer sees what was committed before it got its turn.
        run(session, writing ? "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED"
                             : "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ, "
                               "READ ONLY");
        return session;
    }

    void begin(Session& session, bool writing) override
    {
        const auto watch = watched(session);
        session.begin();
        if (writing) // the connector cannot read a column of type void
            run(session, "SELECT CASE WHEN pg_advisory_xact_lock(1952543342) IS NULL THEN 0 ELSE 1 END");
    }

    void commit(Session& session) override
    {
        const auto watch = watched(session);
        session.commit();
    }

    void rollback(Session& session) override
    {
        const auto watch = watched(session);
        session.rollback();
    }

    void execute(Session& session, Statement& statement) override
    {
        const auto watch = watched(session);
        statement.execute();
    }

    bool isAlive(Session& session) override { return session.isConnected(); }

    bool mayHaveCommitted(Session& session) override { return !isAlive(session); }

    void interruptWaits() override { watchdog.cutWaits(); }

    std::string idType() const override { return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"; }

    std::string textType() const override { return "TEXT COLLATE \"C\""; }

    std::string tableCount() const override
    {
        return "SELECT COUNT(*) FROM pg_catalog.pg_class WHERE oid = to_regclass($1)";
    }

    ServiceError translated(const Poco::Exception& error, bool alive) const override
    {
        struct Row {
            std::string_view state; ///< or its first characters
            const Sentence& sentence;
        };

        static constexpr Row rows[] = {
            {"53100", sentences::storageFull},    // disk full
            {"55P03", sentences::busy},           // lock_timeout
            {"57014", sentences::busy},           // statement_timeout, or cancelled by the operator
            {"40", sentences::busy},              // deadlock, serialization: not by us alone
            {"42501", sentences::databaseRights}, // insufficient privilege
            {"25006", sentences::databaseGone},   // a standby, which takes no writes
            {"53", sentences::databaseGone},      // too many connections, out of memory
            {"57P", sentences::databaseGone},     // stopping, starting, idle for too long
            {"08", sentences::databaseGone},      // connection lost
        };
        const auto state = sqlState(error);
        const auto* row = std::find_if(std::begin(rows), std::end(rows),
                                       [&](const Row& each) { return state.starts_with(each.state); });
        const auto& sentence = row != std::end(rows) ? row->sentence
                               : alive               ? sentences::internal
                                                     : sentences::databaseGone;
        return sentence.because(error.displayText());
    }

    std::vector<std::string> selfCheck(Session&) override { return {}; }

private:
    ConnectionWatchdog::Watch watched(Session& session)
    {
        return {watchdog, PQsocket(*Poco::Data::PostgreSQL::Utility::handle(session))};
    }

    void run(Session& session, const std::string& sql)
    {
        Statement statement(session);
        statement << sql;
        execute(session, statement);
    }

    std::vector<std::string> texts(Session& session, const std::string& sql)
    {
        std::vector<std::string> result;
        Statement statement(session);
        statement << sql, Poco::Data::Keywords::into(result);
        execute(session, statement);
        return result;
    }

    std::string connection;
    ConnectionWatchdog watchdog;
};

} // namespace

void checkDatabaseUrl(const std::string& url)
{
    connectionString(url);
}

std::unique_ptr<Dialect> postgresDialect(const std::string& url)
{
    return std::make_unique<PostgresDialect>(url);
}

} // namespace tarnd
