/*
 * Runs service requests through OnRequestPool from coroutine steps and checks which thread does
 * what. A step waits with co_await, the request runs on a pool thread, and the result or exception
 * comes back on the application's thread, where QCoro::waitFor keeps an event loop turning. The
 * fixture supplies that application and a RecordingServer whose replies, delays and recorded
 * requests the tests use. The last tests call ServiceClient directly, for deadlines and long use.
 */
#include "RecordingServer.h"

#include "service/Endpoints.h"
#include "service/RequestPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// An event loop for the steps to resume on, as the console's user-interface thread has.
QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "request_pool_test";
    static char* argv[] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, so they are static too. The object is
    // made once for the process and is not deleted.
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    return *application;
}

class RequestPoolTest : public testing::Test {
protected:
    void SetUp() override { Application(); }
    void TearDown() override { SetServiceTimeoutsForTests(std::nullopt); }

    RecordingServer server;
};

TEST_F(RequestPoolTest, AStepRunsOffTheWaitingThreadWhichKeepsHandlingEvents) {
    server.SetReply({200, "application/json", "{\"ops\":[]}", {}, 300ms});
    int ticks = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start();

    QThread* requestThread = nullptr;
    auto step = [&]() -> QCoro::Task<QString> {
        const QString reply =
            co_await OnRequestPool(NewOperationClient(), [&](ServiceClient& client) {
                // Written on the pool thread and read only after the step has finished, so it
                // needs no lock.
                requestThread = QThread::currentThread();
                return PostUpdate(client, u"ck"_s, u"[]"_s).Text();
            });
        // Resumed where it waited.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        co_return reply;
    };
    // waitFor turns the event loop until the step ends, which is what lets the probe fire: 300 ms
    // at one tick per 10 ms gives about 30, and asking for more than 5 leaves room for a slow
    // machine.
    EXPECT_EQ(QCoro::waitFor(step()), u"{\"ops\":[]}"_s);
    EXPECT_NE(requestThread, QCoreApplication::instance()->thread());
    // The loop went on while the service took its time.
    EXPECT_GT(ticks, 5);
}

TEST_F(RequestPoolTest, AFailureIsThrownWhereTheStepWaits) {
    server.SetReply({503, "text/plain", "busy", {}});
    auto step = []() -> QCoro::Task<bool> {
        try {
            co_await OnRequestPool(NewOperationClient(), [](ServiceClient& client) {
                PostCloseDialog(client, u"ck"_s, 7);
            });
        } catch (const ServiceFailure&) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(QCoro::waitFor(step()));
}

TEST_F(RequestPoolTest, OperationsShareConnectionsButNeverCookies) {
    server.SetReply({200, "application/json", "{}", {{"Set-Cookie", "sid=abc"}}});
    auto operation = []() -> QCoro::Task<> {
        // The client is made per operation and lives through both steps, so requests 0 and 1 share
        // one set of cookies and requests 2 and 3 another.
        const OperationClient client = NewOperationClient();
        for (int step = 0; step < 2; ++step) {
            co_await OnRequestPool(
                client, [](ServiceClient& c) { return PostUpdate(c, u"ck"_s, u"[]"_s); });
        }
    };
    QCoro::waitFor(operation());
    QCoro::waitFor(operation());

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // One connection, kept from one operation to the next: no handshake per tick.
    for (const auto& request : requests)
        EXPECT_EQ(request.remotePort, requests[0].remotePort);
    EXPECT_EQ(RecordingServer::CookieOf(requests[1]), "sid=abc");
    EXPECT_EQ(RecordingServer::CookieOf(requests[2]), "")
        << "the next operation starts without cookies";
    EXPECT_EQ(RecordingServer::CookieOf(requests[3]), "sid=abc");
}

TEST_F(RequestPoolTest, NoRequestOutlastsItsOverallDeadline) {
    // The service answers within the read time-out's patience, but too late overall.
    SetServiceTimeoutsForTests(ServiceTimeouts{2000ms, 10s, 1000ms});
    // The reply takes 3 s, under the 10 s read limit but over the 1 s overall one. Failing before
    // 2.9 s shows that the request was given up without waiting for the reply.
    server.SetReply({200, "application/json", "{}", {}, 3s});
    const auto started = std::chrono::steady_clock::now();
    ServiceClient client;
    EXPECT_THROW(PostUpdate(client, u"ck"_s, u"[]"_s), ServiceFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2900ms);
}

// Run under LeakSanitizer in CI: a client used for many requests keeps nothing per request.
TEST_F(RequestPoolTest, AThousandRequestsOnOneClient) {
    ServiceClient client;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(PostUpdate(client, u"ck"_s, u"[]"_s).Text(), u"{}"_s) << i;
    EXPECT_EQ(server.Requests().size(), 1000u);
}

} // namespace
