#pragma once

// A store of rides on the real database worker beside the stand-in service, for the history tests.

#include "exchange_fixture.h"
#include "loopback_wait.h"

#include <QSemaphore>
#include <QStringList>

#include <chrono>
#include <memory>

namespace kestrovel::test {

class HistoryFixture : public ExchangeFixture {
protected:
    static constexpr qint64 kDay0Seconds = 1'704'067'200; // 2024-01-01 00:00 UTC

    static QString rideId(int n)
    {
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    }
    static WallTime dayStart(int day) { return fromUnixSeconds(kDay0Seconds) + std::chrono::days{day}; }

    // A short ride: `seconds` samples at `power`.
    static RecordedSession rideOf(const QString& id, WallTime startedAt, int seconds = 3, int power = 200)
    {
        RecordedSession ride{.id = id,
                             .startedAt = startedAt,
                             .duration = std::chrono::seconds{seconds},
                             .workoutName = QStringLiteral("Ride %1").arg(id.right(3)),
                             .ftpWatts = 250};
        for (int i = 1; i <= seconds; ++i) {
            const Micros elapsed = std::chrono::seconds{i};
            ride.samples.push_back({.elapsed = elapsed,
                                    .timestamp = startedAt + elapsed,
                                    .power = power,
                                    .cadence = 90,
                                    .heartRate = 140,
                                    .speedKmh = 30.0,
                                    .distanceMeters = 8.0 * i});
        }
        return ride;
    }

    // Rides 0 .. count-1 under `profileId`, ride n on day n; newest first they read count-1 .. 0.
    void seedRides(const QString& profileId, int count, int firstId = 0)
    {
        std::vector<TaskResult<void>> saves;
        for (int n = firstId; n < firstId + count; ++n)
            saves.push_back(track(sessions->save(rideOf(rideId(n), dayStart(n)), profileId)));
        for (const auto& save : saves)
            ASSERT_TRUE(waitDone(save, std::chrono::seconds{60}));
        for (const auto& save : saves)
            save.value();
    }

    // Newest first, rides last .. first.
    static QStringList idsNewestFirst(int last, int first = 0)
    {
        QStringList out;
        for (int n = last; n >= first; --n)
            out.append(rideId(n));
        return out;
    }

    // A job issued after the others: once it is back, every answer issued before has been delivered.
    void drain() { run(db->select({QStringLiteral("SELECT 1")})); }

    // Keeps the database worker busy until the returned gate is released, so a page asked for meanwhile is surely
    // still on its way: an idle worker can answer before the await even suspends.
    std::shared_ptr<QSemaphore> holdWorker()
    {
        auto gate = std::make_shared<QSemaphore>(0);
        auto started = std::make_shared<QSemaphore>(0);
        auto hold = [gate, started](SqlTransaction&) {
            started->release();
            gate->acquire();
        };
        m_holds.push_back(track(db->transaction(hold)));
        started->acquire();
        return gate;
    }

private:
    std::vector<TaskResult<void>> m_holds;
};

} // namespace kestrovel::test
