#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>

#include "support/run_task.hpp"
#include "support/velto_values.hpp"
#include "support/wendrel_test_server.hpp"
#include "wendrel/client.hpp"
#include "wendrel/transport_io.hpp"

namespace oskel::testing {

/// What a failed operation raised.
struct Raised {
    std::string kind;  // "wendrel", "network" or "other"
    std::string message;
    std::optional<int> statusCode;
    std::optional<std::string> code;
};

template <class T>
Raised raised(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const WendrelException& error) {
        return {"wendrel", error.message(), error.statusCode(), error.code()};
    } catch (const WendrelNetworkError& error) {
        return {"network", error.what(), std::nullopt, std::nullopt};
    } catch (const std::exception& error) {
        return {"other", error.what(), std::nullopt, std::nullopt};
    }
    return {"none", "", std::nullopt, std::nullopt};
}

/// A test server and a client of it holding a token.
class WendrelFixture : public ::testing::Test {
protected:
    static constexpr const char* kToken = "secret-token-5f1e";

    void SetUp() override {
        hollet::test::ensureApplication();
        server = std::make_unique<WendrelTestServer>();
        ASSERT_NE(server->port(), 0);
        transport = std::make_shared<DefaultWendrelTransport>();
        client = std::make_unique<WendrelClient>(server->address(), transport, std::string(kToken));
    }

    // A request whose caller gave up still runs on the network thread: let it end (the server's
    // going ends it) and its manager be deleted before the next test or the process exit.
    void TearDown() override {
        server.reset();
        QElapsedTimer waited;
        waited.start();
        while (wendrelExchangesInFlight() > 0 && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(wendrelExchangesInFlight(), 0) << "a request outlived its test";
    }

    /// The canned JSON reply `body` for the next request to `path`, with status 200.
    void answer(const QString& path, QByteArray body, int status = 200) {
        server->answerNext(path, {status, std::move(body)});
    }

    std::unique_ptr<WendrelTestServer> server;
    std::shared_ptr<WendrelTransport> transport;
    std::unique_ptr<WendrelClient> client;
};

}  // namespace oskel::testing
