#include "tarnd/Serve.h"
#include "tarnd/Status.h"
#include "tarnd/store/Dialect.h"
#include "tarnd/store/ServiceError.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <sys/stat.h>

namespace {

using namespace tarnd;

constexpr int failure = 1;
constexpr int usage = 2;

/// The database counts in signed 64 bits.
constexpr std::uint64_t largestSize = std::numeric_limits<std::int64_t>::max();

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

CLI::Validator isAddress()
{
    return {[](const std::string& address) {
                const auto colon = address.rfind(':');
                const bool hasPort = colon != std::string::npos && colon + 1 < address.size();
                return hasPort ? "" : "'" + address + "' is not HOST:PORT, for example 127.0.0.1:7070";
            },
            ""};
}

/// What is wrong with the form of the URL; empty when nothing is.
std::string databaseUrlProblem(const std::string& url)
{
    try {
        checkDatabaseUrl(url);
        return {};
    } catch (const ServiceError& error) {
        return error.what();
    }
}

void addStoreOptions(CLI::App& command, StoreOptions& store)
{
    command.add_option("--data", store.dataDir, "Directory that holds everything the service stores")
        ->required()
        ->type_name("DIR");
    command
        .add_option("--database", store.databaseUrl,
                    "Keep accounts and metadata in PostgreSQL: postgresql://user:password@host:port/name")
        ->check(isUrlWith({"postgresql://", "postgres://"}))
        ->check(databaseUrlProblem)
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
                    "Bytes of the disk that no upload may take, so that it can be emptied again")
        ->check(isFrom(0, largestSize))
        ->type_name("BYTES")
        ->capture_default_str();
    command.add_option("--max-file-size", options.maxFileSize, "Largest upload in bytes")
        ->check(isFrom(0, largestSize))
        ->type_name("BYTES");
    command.add_option("--idle-timeout", options.idleTimeout, "Seconds until a silent connection is closed")
        ->check(isFrom(1, 24 * 60 * 60))
        ->type_name("SECONDS")
        ->default_str("60");
    command
        .add_option("--readers", options.store.readers,
                    "Requests that read the database at a time, and over PostgreSQL those that write to it")
        ->check(isFrom(1, 256))
        ->default_str("4, over PostgreSQL 16");
    command.add_flag("-v,--verbose", options.verbose, "As --log text, and what the start found");
    const std::map<std::string, LogFormat> formats{
        {"off", LogFormat::off}, {"text", LogFormat::text}, {"json", LogFormat::json}};
    command.add_option("--log", options.log, "A line per request: text, json or off")
        ->transform(CLI::CheckedTransformer(formats).description(""))
        ->type_name("FORMAT");
    command.add_option("--log-file", options.logFile, "Where these lines go; standard error otherwise")
        ->type_name("FILE");
    command
        .add_option("--audit-log", options.auditLogFile,
                    "Keep who logged in, shared, linked, moved and removed what: JSON, a line each")
        ->type_name("FILE");
    const std::map<std::string, NumbersFor> audiences{
        {"off", NumbersFor::nobody}, {"loopback", NumbersFor::loopback}, {"public", NumbersFor::anybody}};
    command.add_option("--metrics", options.metrics, "Who may read /metrics: loopback, public or off")
        ->transform(CLI::CheckedTransformer(audiences).description(""))
        ->type_name("WHO")
        ->default_str("loopback");
    command
        .add_option("--fault-script", options.faultScriptFile,
                    "For tests of programs: let requests go wrong as this file says, see docs/testing.md")
        ->type_name("FILE");
}

/// The token alone goes to standard output, so that a script can take it as it is.
void printToken(const std::string& token)
{
    std::printf("%s\n", token.c_str());
}

/// @returns the exit code
int printCopy(const char* done, const CopyReport& report)
{
    for (const auto& id : report.missing)
        std::printf("The content %s is missing; see tarnd fsck.\n", id.c_str());
    std::printf("%s %ju contents, %ju of them new.\n", done, std::uintmax_t{report.contents},
                std::uintmax_t{report.added});
    return report.missing.empty() ? 0 : failure;
}

int check(const StoreOptions& options, bool repair)
{
    Store store(options, Purpose::check);
    if (repair)
        for (const auto& version : store.setMissingAside())
            std::printf("Set aside: %s\n", version.c_str());
    const auto report = store.fsck();
    for (const auto& problem : report.problems)
        std::printf("%s\n", problem.c_str());
    std::printf("Checked %ju files and folders and %ju contents of %ju bytes: %zu problems.\n",
                std::uintmax_t{report.items}, std::uintmax_t{report.contents}, std::uintmax_t{report.bytes},
                report.problems.size());
    return report.clean() ? 0 : failure;
}

int backUp(const StoreOptions& options, const std::string& target)
{
    return printCopy("Backed up", Store(options, Purpose::copy).copyTo(target, CopyPurpose::backup));
}

/// Reads all of what it has restored: a backup is known to be good once it was.
int restore(const std::string& backup, const StoreOptions& options)
{
    StoreOptions source;
    source.dataDir = backup;
    const int copied =
        printCopy("Restored", Store(source, Purpose::check).copyTo(options.dataDir, CopyPurpose::restore));
    const int checked = check(options, false);
    return copied == 0 ? checked : copied;
}

struct CommandLine {
    CommandLine()
    {
        app.require_subcommand(1);
        addStoreOptions(*serve, options.store);
        addServeOptions(*serve, options);
        addStoreOptions(*fsck, options.store);
        fsck->add_flag("--repair", repair,
                       "Take versions whose content is missing out of the tree, and say which");
        addStoreOptions(*status, options.store);
        for (auto* command : {backup, restoration}) {
            addStoreOptions(*command, options.store);
            command->add_option("DIR", copy, "The directory of the backup")->required();
        }
        user->require_subcommand(1);
        for (auto* command : {add, list, rotate, remove})
            addStoreOptions(*command, options.store);
        for (auto* command : {add, rotate, remove})
            command->add_option("NAME", name, "The user's name")->required();
        remove->add_flag("--force", force, "Delete the user's files and folders too");
    }

    int run()
    {
        // `serve` opens the store itself: it blocks signals first, before any thread of the store exists.
        if (*serve) return tarnd::serve(options), 0;
        if (*status) return printStatus(options.store.dataDir);
        if (*backup) return backUp(options.store, copy);
        if (*restoration) return restore(copy, options.store);
        if (*fsck) return check(options.store, repair);
        Store store(options.store, Purpose::administer);
        auto& accounts = store.accounts();
        if (*add) printToken(accounts.add(name));
        if (*rotate) printToken(accounts.rotate(name));
        if (*remove) accounts.remove(name, force);
        if (*list)
            for (const auto& account : accounts.list())
                std::printf("%s\n", account.name.c_str());
        return 0;
    }

    CLI::App app{"The file storage service of Tarn", "tarnd"};
    CLI::App* serve = app.add_subcommand("serve", "Serve until SIGTERM");
    CLI::App* user = app.add_subcommand("user", "Manage who may log in; works beside a running service");
    CLI::App* add = user->add_subcommand("add", "Add a user and print the new token");
    CLI::App* list = user->add_subcommand("list", "Print the names of all users");
    CLI::App* rotate = user->add_subcommand("rotate", "Replace a user's token and print the new one");
    CLI::App* remove = user->add_subcommand("remove", "Remove a user");
    CLI::App* fsck = app.add_subcommand("fsck", "Compare everything stored with what should be there");
    CLI::App* status = app.add_subcommand("status", "Ask the running service how it is");
    CLI::App* backup =
        app.add_subcommand("backup", "Bring a copy of everything up to date, also while it is served");
    CLI::App* restoration =
        app.add_subcommand("restore", "Make a new data directory of a backup and check it");
    ServeOptions options;
    std::string name;
    std::string copy;
    bool force = false;
    bool repair = false;
};

int fail(const char* sentence, const std::string& detail)
{
    std::fprintf(stderr, "tarnd: %s%s%s\n", sentence, detail.empty() ? "" : "\n", detail.c_str());
    return failure;
}

} // namespace

int main(int argc, char** argv)
{
    umask(077); // whatever is stored belongs to this user alone
    CommandLine commandLine;
    try {
        commandLine.app.parse(argc, argv);
        return commandLine.run();
    } catch (const CLI::ParseError& error) {
        return commandLine.app.exit(error) == 0 ? 0 : usage;
    } catch (const ServiceError& error) {
        return fail(error.what(), error.detail());
    } catch (const std::exception& error) {
        return fail(error.what(), {});
    }
}
