// The library inside the host: any number of requests on any number of threads, and an end at any moment.
#include "Bounded.h"
#include "support/ScriptedHttpServer.h"

#include "tarn/foundation/Composition.h"
#include "tarn/foundation/EndpointTracking.h"
#include "tarn/foundation/Promise.h"
#include "tarn/session/SessionMessages.h"
#include "tarnhost/ConfigurationStore.h"
#include "tarnhost/TarnHost.h"
#include "tarntesting/LostResults.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace connector::host::test {
namespace {

using Pong = std::unique_ptr<tarn::PingResponse>;

std::string pong()
{
    return ScriptedHttpServer::reply("<r><Value>pong</Value></r>");
}

TEST(TarnHost, FinishesTwoHundredRequestsInFlightOnAnyNumberOfThreads)
{
    for (const unsigned threads : {1, 2, 4}) {
        ScriptedHttpServer server(ScriptedHttpServer::always(pong()));
        TarnHost host({.endpoint = server.url("/"), .threads = threads});
        std::vector<Future<Pong>> replies;
        for (int i = 0; i < 200; ++i)
            replies.push_back(host.session()->ping(nullptr));
        for (auto& reply : replies)
            EXPECT_EQ(bounded(std::move(reply))->value, "pong");
        EXPECT_LE(server.peakConnections(), 16u);
        EXPECT_EQ(server.heads().front().substr(0, 22), "GET /service/v1/ping?l");
    }
}

TEST(TarnHost, AnswersEverythingWithOneErrorWheneverItGoes)
{
    const tarntesting::LostResults lost;
    ScriptedHttpServer server([](auto& connection) {
        connection.readRequest();
        connection.stall();
    });
    for (std::size_t round = 0; round < 300; ++round) {
        std::atomic<int> continued{0};
        std::vector<Future<bool>> replies;
        auto host = std::make_unique<TarnHost>(TarnHost::Options{.endpoint = server.url(), .threads = 2});
        const std::size_t answeredBefore = server.heads().size();
        std::jthread sender([&, session = host->session()] {
            for (int i = 0; i < 40; ++i) {
                replies.push_back(session->ping(nullptr).then([&](Future<Pong>&& reply) {
                    ++continued;
                    reply.get();
                    return true;
                }));
            }
        });
        // From before the first message to after the last: what is queued, sent and in flight, all at once.
        EXPECT_TRUE(round % 4 == 0 || server.waitForHeads(answeredBefore + round % 16));
        if (round % 4 == 3) sender.join();
        host.reset();
        if (sender.joinable()) sender.join();
        EXPECT_EQ(continued, 40);
        for (auto& reply : replies)
            ASSERT_EQ(failureOf<TransportError>(std::move(reply)), "The host has been shut down.") << round;
    }
    EXPECT_EQ(lost.dropped(), std::vector<std::string>());
}

TEST(TarnHost, IsThereForContinuationsAsLongAsTheyRun)
{
    ScriptedHttpServer server([](auto& connection) {
        connection.readRequest();
        connection.stall();
    });
    const TarnHost::Options options{.endpoint = server.url(), .threads = 2};
    for (const bool isReplaced : {false, true}) {
        auto host = std::make_unique<TarnHost>(options);
        auto& going = *host;
        auto again = host->session()->ping(nullptr) |
                     recover([&going](std::exception_ptr) { return going.session()->ping(nullptr); });
        isReplaced ? void(*host = TarnHost(options)) : host.reset();
        EXPECT_EQ(failureOf<TransportError>(std::move(again)), "The host has been shut down.") << isReplaced;
    }
}

TEST(TarnHost, MayGoInsideAContinuation)
{
    ScriptedHttpServer server(ScriptedHttpServer::always(pong()));
    Promise<bool> ended;
    auto hasEnded = ended.getFuture();

    /// Tells when the last of the host's parts has gone.
    struct Last : ServiceProvider {
        explicit Last(Promise<bool>& told) : promise(told) {}

        ~Last() override { promise.setValue(true); }

        Future<std::unique_ptr<Message>> deliver(std::unique_ptr<Message>&&, Address&&,
                                                 std::shared_ptr<Context>&&) override
        {
            return makeReadyFuture(std::unique_ptr<Message>());
        }

        Promise<bool>& promise;
    };

    auto host = std::make_unique<TarnHost>(TarnHost::Options{.endpoint = server.url(), .threads = 1});
    host->registerProvider(Address("last"), std::make_shared<Last>(ended));
    auto session = host->session();
    auto second = session->ping(nullptr);
    auto first = session->ping(nullptr).then([&](Future<Pong>&& reply) {
        host.reset();
        return reply.get()->value;
    });
    EXPECT_EQ(bounded(std::move(first)), "pong");
    EXPECT_TRUE(second.waitFor(patience));
    EXPECT_TRUE(bounded(std::move(hasEnded)));
}

TEST(TarnHost, FollowsTheEndpoint)
{
    ScriptedHttpServer first(ScriptedHttpServer::always(ScriptedHttpServer::reply("<Value>1</Value>")));
    ScriptedHttpServer second(ScriptedHttpServer::always(ScriptedHttpServer::reply("<Value>2</Value>")));
    TarnHost host({.endpoint = first.url()});
    EXPECT_EQ(bounded(host.session()->ping(nullptr))->value, "1");
    host.setEndpoint(second.url("//"));
    EXPECT_EQ(bounded(host.session()->ping(nullptr))->value, "2");
    EXPECT_THROW(host.configuration()->set(tarn::endpointKey, configuration::ConfigValue(1)), boost::bad_get);
    EXPECT_EQ(bounded(host.session()->ping(nullptr))->value, "2");
    EXPECT_EQ(host.transferred().received, 3 * std::string("<Value>1</Value>").size());
}

void expectRefusal(const TarnHost::Options& options, const char* reason)
{
    SCOPED_TRACE(options.endpoint + " " + options.http.proxy);
    try {
        TarnHost host(options);
        ADD_FAILURE() << "was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr(reason));
        EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr("secret")));
    }
}

TEST(TarnHost, RefusesEndpointsThatCannotWork)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", "empty"},
        {"files.example.org", "not valid"},
        {"ftp://files.example.org", "neither http nor https"},
        {"https://", "not valid"},
        {"https://me:secret@files.example.org", "user name"},
        {"https://files.example.org/?a=b", "query"},
        {"https://files.example.org/#a", "fragment"},
        {"http://[::1]:7070", "IPv6"},
        {"http://files.example.org:0", "port"},
    };
    for (const auto& [endpoint, reason] : rows)
        expectRefusal({.endpoint = endpoint}, reason);
}

TEST(TarnHost, RefusesProxiesThatCannotWork)
{
    const std::pair<const char*, const char*> rows[] = {
        {"http://user:secret@proxy.example:31x28", "not valid"},
        {"user:secret@proxy.example:0", "port"},
        {"ftp://user:secret@proxy.example", "scheme"},
        {"http://user:secret@", "not valid"},
    };
    for (const auto& [proxy, reason] : rows)
        expectRefusal({.endpoint = "https://files.example.org", .http = {.proxy = proxy}}, reason);
}

} // namespace
} // namespace connector::host::test
