#pragma once

#include "backend/backend_client.h"
#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"
#include "standin_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kestrovel::test {

// The exception of type E that the task ended with; nothing, and a test failure, when it ended otherwise.
template <typename E, typename T>
std::optional<E> thrown(const TaskResult<T>& result)
{
    try {
        result.value();
        ADD_FAILURE() << "the task did not fail";
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure: " << e.what();
    }
    return std::nullopt;
}

// The text of the service's refusal; an empty text, and a test failure, for any other outcome.
template <typename T>
QString refusalOf(const TaskResult<T>& result)
{
    const auto refusal = thrown<BackendException>(result);
    return refusal ? refusal->error() : QString();
}

template <typename T>
std::optional<QNetworkReply::NetworkError> networkErrorOf(const TaskResult<T>& result)
{
    const auto error = thrown<NetworkError>(result);
    return error ? std::optional(error->code()) : std::nullopt;
}

// The stand-in service on a free loopback port, with fake time shared by the service and the code under test.
class BackendFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standin.listen()) << standin.errorString().toStdString(); }

    // Runs the task until it has finished (on the event loop: it waits on a real socket).
    template <typename T>
    TaskResult<T> run(QCoro::Task<T>&& task)
    {
        auto result = track(std::move(task));
        EXPECT_TRUE(waitDone(result)) << "the task did not finish";
        return result;
    }

    // A signed-up account on the stand-in, named after its e-mail ("bea@…" is Bea), password "Secreto123";
    // returns its token.
    QString addAccount(const QString& email, bool verified = false)
    {
        const QString user = email.section(QLatin1Char('@'), 0, 0);
        return standin.addAccount(standin::NewAccount{
            .email = email,
            .password = QStringLiteral("Secreto123"),
            .name = user.left(1).toUpper() + user.mid(1),
            .username = user,
            .verified = verified,
        });
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    standin::StandinService standin{clock, scheduler};
};

} // namespace kestrovel::test
