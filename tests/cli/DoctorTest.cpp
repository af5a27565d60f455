// What keeps a service from working is named, with what to do; and looking leaves nothing behind.
#include "tests/cli/Shell.h"
#include "tests/support/ScriptedHttpServer.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace tarncli::test {
namespace {

using connector::host::test::ScriptedHttpServer;
using tarnd::test::TarndProcess;
using testing::HasSubstr;

TEST(Doctor, NamesWhatIsWrong)
{
    Shell shell;
    ASSERT_EQ(
        shell
            .run(
                "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=Ours "
                "-addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out ca.pem")
            .exitCode,
        0);
    TarndProcess service({"--tls-cert", shell.work() / "ca.pem", "--tls-key", shell.work() / "key.pem"});
    service.start();
    const auto token = service.addUser("alice");
    const auto bobs = service.addUser("bob");
    shell.set("TARN_USER", "alice");
    shell.set("TARN_TOKEN", token);
    shell.set("TARN_ENDPOINT", service.url());
    ASSERT_EQ(shell
                  .run("export TARN_USER=bob TARN_TOKEN=$1 SSL_CERT_FILE=ca.pem; "
                       "tarn mkdir -p /docs/new && tarn grant /docs alice",
                       {bobs})
                  .exitCode,
              0);
    const ScriptedHttpServer stranger([](ScriptedHttpServer::Connection& connection) {
        while (connection.readRequest())
            connection.send(
                "HTTP/1.1 200 OK\r\nDate: Thu, 01 Jan 2026 00:00:00 GMT\r\nContent-Type: text/html\r\n"
                "Content-Length: 4\r\n\r\n<p/>");
    });

    struct Row {
        std::string arguments;
        int exitCode;
        std::vector<std::string> lines; ///< state, check, what it says
    };

    const std::string trusted = "--ca-file ca.pem ";
    const Row rows[] = {
        {"--endpoint https://nosuch.invalid", 7, {"failed name", "getent hosts nosuch.invalid"}},
        {"--endpoint http://127.0.0.1:1", 7, {"failed connection", "Connection refused"}},
        {"--endpoint " + stranger.url(),
         1,
         {"warning clock", "timedatectl", "failed answer", "does not look like a Tarn service"}},
        {"", 7, {"failed certificate", "It was issued by CN = Ours, until 20", "--ca-file"}},
        {trusted,
         0,
         {"warning certificate issued by CN = Ours, until", "ok login as alice", "write to it", "ok file"}},
        {trusted + "--read-only", 0, {"ok rights"}},
        {trusted + "bob:/docs", 0, {"ok rights", "and not write to it"}},
        {trusted + "/none", 3, {"failed rights", "File not found"}},
        {trusted + "--proxy http://u:secret@127.0.0.1:1",
         7,
         {"the proxy http://127.0.0.1:1", "failed connection"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        // Columns are as wide as what they hold.
        const auto result =
            shell.run("tarn doctor " + row.arguments + " > told; code=$?; tr -s ' ' < told; exit $code");
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        for (const auto& line : row.lines)
            EXPECT_THAT(result.out, HasSubstr(line));
    }
    EXPECT_EQ(shell.run("TARN_TOKEN=wrong tarn --ca-file ca.pem doctor").exitCode, 4);
    EXPECT_EQ(shell.run("tarn --ca-file ca.pem find / -name '.*'").out, "");
    const auto document = nlohmann::json::parse(shell.run("tarn --json --ca-file ca.pem doctor").out);
    EXPECT_EQ(document["checks"].back()["check"], "file");

    struct Right {
        std::string user, arguments, told;
    };

    for (const auto& [user, arguments, told] :
         {Right{"bob", "/docs/new", "alice read it grant "}, Right{"bob", "/docs alice", "on /docs"},
          Right{"bob", "/docs eve", "eve not see it no grant covers it"},
          Right{"bob", "/", "bob read, change and share it"},
          Right{"alice", "bob:/docs/new", "alice read it bob shares /docs"}})
        EXPECT_THAT(shell
                        .run("export TARN_USER=$1 TARN_TOKEN=$2; tarn --ca-file ca.pem explain " + arguments +
                                 " | tr -s ' '",
                             {user, user == "bob" ? bobs : token})
                        .out,
                    HasSubstr(told));
}

} // namespace
} // namespace tarncli::test
