#include "tarnd/ServeFlags.h"

#include "tarnd/ConfigFile.h"
#include "tarnd/store/Dialect.h"
#include "tarnd/store/ObjectStoreAddress.h"
#include "tarnd/store/ServiceError.h"
#include "tarnd/store/Size.h"

#include <charconv>
#include <functional>

namespace tarnd {

namespace {

/// Refuses a malformed URL as what it is, an error in what was typed, before anything is opened. Does not repeat it,
/// since it may hold a password.
CLI::Validator isUrlWith(std::vector<std::string> beginnings)
{
    return {[beginnings](const std::string& url) {
                for (const auto& beginning : beginnings)
                    if (url.starts_with(beginning) && url.size() > beginning.size()) return std::string();
                return "The value must be a URL that begins with " + beginnings.front();
            },
            ""};
}

CLI::Validator isFrom(std::uint64_t least, std::uint64_t most)
{
    return {[=](const std::string& text) {
                std::uint64_t number = 0;
                const auto* end = text.data() + text.size();
                const auto [stopped, error] = std::from_chars(text.data(), end, number);
                const bool fits = error == std::errc() && stopped == end && least <= number && number <= most;
                return fits ? ""
                            : "'" + text + "' is not a whole number from " + std::to_string(least) + " to " +
                                  std::to_string(most);
            },
            ""};
}

bool isPort(std::string_view text)
{
    std::uint16_t port = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), port);
    return fault == std::errc() && end == text.data() + text.size();
}

CLI::Validator isAddress()
{
    return {[](const std::string& address) {
                const auto colon = address.rfind(':');
                const bool hasPort = colon != std::string::npos && isPort(address.substr(colon + 1));
                return hasPort ? "" : "'" + address + "' is not HOST:PORT, for example 127.0.0.1:7070";
            },
            ""};
}

/// The names are the values of a map; a refusal names them, and nothing else.
template <class Value>
CLI::Validator oneOf(const std::map<std::string, Value>& values)
{
    return {[values](std::string& text) -> std::string {
                if (const auto found = values.find(text); found != values.end()) {
                    text = std::to_string(static_cast<int>(found->second));
                    return {};
                }
                std::string names;
                for (const auto& [name, value] : values)
                    names += (names.empty() ? "" : ", ") + name;
                return "'" + text + "' is none of " + names;
            },
            ""};
}

/// What `check` has to say against the form of a URL.
CLI::Validator problemOf(std::function<void(const std::string&)> check)
{
    return {[check](const std::string& url) -> std::string {
                try {
                    check(url);
                    return {};
                } catch (const ServiceError& error) {
                    return error.what();
                }
            },
            ""};
}

} // namespace

CLI::Validator asSize()
{
    return {[](std::string& text) {
                const auto size = parseSize(text);
                auto refusal = size ? "" : "'" + text + "' is not a size, such as 1048576, 64M or 5G";
                if (size) text = std::to_string(*size);
                return refusal;
            },
            ""};
}

void addStoreOptions(CLI::App& command, StoreOptions& store)
{
    // First, so that what the file gives is there when the other options are looked at.
    command
        .add_option_function<std::string>(
            "--config", [&command](const std::string& file) { applyConfigFile(file, command); },
            "Take what is not given here from this file: TOML, with these options as its keys")
        ->type_name("FILE");
    command.add_option("--data", store.dataDir, "Directory that holds everything the service stores")
        ->required()
        ->type_name("DIR");
    command
        .add_option("--database", store.databaseUrl,
                    "Keep accounts and metadata in PostgreSQL: postgresql://user:password@host:port/name")
        ->check(isUrlWith({"postgresql://", "postgres://"}))
        ->check(problemOf(checkDatabaseUrl))
        ->type_name("URL");
    command
        .add_option(
            "--contents", store.contentsUrl,
            "Keep contents in an S3-compatible object store: s3://BUCKET?endpoint=https://HOST; the key "
            "comes from the environment or a file, see docs/operating.md")
        ->check(problemOf([](const std::string& url) { ObjectStoreAddress{url}; }))
        ->type_name("URL");
}

void addServeOptions(CLI::App& command, ServeOptions& options)
{
    command.add_option("--listen", options.listen, "Address to listen on; port 0 takes a free one")
        ->check(isAddress())
        ->type_name("HOST:PORT")
        ->capture_default_str();
    auto* certificate =
        command.add_option("--tls-cert", options.tlsCertificateFile, "Certificate chain, PEM");
    auto* key = command.add_option("--tls-key", options.tlsKeyFile, "Private key, PEM");
    certificate->needs(key)->type_name("FILE");
    key->needs(certificate)->type_name("FILE");
    command
        .add_option("--public-url", options.publicUrl,
                    "What public links begin with, when not the address itself")
        ->check(isUrlWith({"https://", "http://"}))
        ->type_name("URL");
    command.add_flag("--insecure", options.insecure, "Allow plain HTTP beyond this machine");
    command.add_option("--session-minutes", options.store.sessionIdleMinutes, "Idle life of a session")
        ->check(isFrom(1, 60 * 24 * 365))
        ->capture_default_str();
    command
        .add_option("--keep-free", options.store.keepFree,
                    "Room on the disk that no upload may take, so that it can be emptied again")
        ->transform(asSize())
        ->type_name("SIZE")
        ->default_str("64M");
    command.add_option("--max-file-size", options.maxFileSize, "Largest upload")
        ->transform(asSize())
        ->type_name("SIZE");
    command.add_option("--idle-timeout", options.idleTimeout, "Seconds until a silent connection is closed")
        ->check(isFrom(1, 24 * 60 * 60))
        ->type_name("SECONDS")
        ->default_str("60");
    command
        .add_option("--drain-timeout", options.drainTimeout,
                    "Seconds that requests under way have when the service is told to end")
        ->check(isFrom(0, 24 * 60 * 60))
        ->type_name("SECONDS")
        ->default_str("5");
    command
        .add_option("--request-rate", options.requestRate,
                    "Requests a second from one address; 0, here and below: any number")
        ->check(isFrom(0, 1'000'000))
        ->type_name("N")
        ->default_str("0");
    const auto addLimit = [&](const char* name, unsigned& value, const char* help) {
        command.add_option(name, value, help)->check(isFrom(0, 1'000'000))->type_name("N")->default_str("0");
    };
    addLimit("--user-request-rate", options.userRequestRate, "Requests a second of one user");
    addLimit("--address-transfers", options.addressTransfers,
             "Uploads and downloads of one address at a time");
    addLimit("--user-transfers", options.userTransfers, "Uploads and downloads of one user at a time");
    addLimit("--address-sessions", options.sessions.perAddress,
             "Sessions begun from one address; a further login is refused");
    command
        .add_option("--user-sessions", options.sessions.perUser,
                    "Sessions of one user; a further login ends the one that was idle for the longest")
        ->check(isFrom(1, 1'000'000))
        ->type_name("N")
        ->capture_default_str();
    command
        .add_option("--readers", options.store.readers,
                    "Requests that read the database at a time, and over PostgreSQL those that write to it")
        ->check(isFrom(1, 256))
        ->default_str("4, over PostgreSQL 16");
    command.add_flag("-v,--verbose", options.verbose, "As --log text, and what the start found");
    const std::map<std::string, LogFormat> formats{
        {"off", LogFormat::off}, {"text", LogFormat::text}, {"json", LogFormat::json}};
    command.add_option("--log", options.log, "A line per request: text, json or off")
        ->transform(oneOf(formats))
        ->type_name("FORMAT");
    command.add_option("--log-file", options.logFile, "Where these lines go; standard error otherwise")
        ->type_name("FILE");
    command
        .add_option("--audit-log", options.auditLogFile,
                    "Keep who logged in, shared, linked, moved and removed what: JSON, a line each")
        ->type_name("FILE");
    command.add_flag("--no-web", options.noWeb, "Without the application for browsers at /");
    const std::map<std::string, NumbersFor> audiences{
        {"off", NumbersFor::nobody}, {"loopback", NumbersFor::loopback}, {"public", NumbersFor::anybody}};
    command.add_option("--metrics", options.metrics, "Who may read /metrics: loopback, public or off")
        ->transform(oneOf(audiences))
        ->type_name("WHO")
        ->default_str("loopback");
    command
        .add_option("--fault-script", options.faultScriptFile,
                    "For tests of programs: let requests go wrong as this file says, see docs/testing.md")
        ->type_name("FILE");
}

} // namespace tarnd
