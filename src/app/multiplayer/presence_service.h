#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "multiplayer/nearby_rider.h"
#include "multiplayer/rider_snapshot.h"

#include <QNetworkAccessManager>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace kestrovel {

// On a route of a shared world: reports the rider's position and readings to the service every 2 s and keeps the
// riders of the same world that the answer lists. Notifies its listeners after every report, whatever its outcome
// (a skipped tick is no report). Nothing is shown or logged: a failed report only empties riders(), so the riders
// of the service leave the scene until the next good answer.
//
// It talks to the service with an HTTP client of its own (4 s connection time-out, redirects only within the same
// origin, TLS always verified). At most one report is in flight: a tick that finds one unanswered does nothing, so
// a hung service never piles up requests, and a report unanswered after kAnswerLimit is abandoned as failed so the
// exchange goes on; that limit on the whole exchange is shorter than any silence the other answers are allowed. An
// answer body over kMaxAnswerBytes is refused before it is read whole and fails the report the same way. Lives on
// the UI thread; the route ride page owns it. Destroying it cancels the timer and aborts a report under way, which
// then changes nothing and reaches no listener.
class PresenceService final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kReportInterval{2000};
    static constexpr Millis kConnectTimeout{4000};
    static constexpr Millis kAnswerLimit{10000};
    // Read every 2 s on the UI thread while riding: some 8,000 riders, far more than a kilometre of road holds.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    static constexpr double kRangeMeters = 1000.0;

    struct Settings {
        // The service's base URL: scheme and host, no trailing slash (the backend client's).
        QString baseUrl;
        // The account's token; without one (or with an empty one) nothing is ever sent.
        std::optional<QString> token;
        // Shown to the other riders.
        QString name;
        QString worldId;
    };
    using SnapshotSource = std::function<RiderSnapshot()>;

    PresenceService(Settings settings, Scheduler& scheduler, QObject* parent = nullptr);
    ~PresenceService() override;

    // Keeps `source`, restarts the 2 s timer and reports at once.
    void start(SnapshotSource source);
    // The riders of the last answer, in the service's order.
    const std::vector<NearbyRider>& riders() const { return m_riders; }
    bool isReporting() const { return m_reporting; }

    // The report's body: worldId, name, distanceMeters, lap, power (when known), speedKmh, cadence and heartRate
    // (when known), rangeMeters 1000.0, in this order.
    static Json reportBody(const QString& worldId, const QString& name, const RiderSnapshot& snapshot);

private:
    enum class Outcome { Riders, OtherStatus, Failed };
    struct Answer {
        Outcome outcome = Outcome::Failed;
        std::vector<NearbyRider> riders;
    };

    QCoro::Task<> report();
    QCoro::Task<Answer> exchange(QByteArray body);

    Settings m_settings;
    Scheduler& m_scheduler;
    QNetworkAccessManager m_network;
    TimerHandle m_timer;
    SnapshotSource m_source;
    std::vector<NearbyRider> m_riders;
    bool m_reporting = false;
};

} // namespace kestrovel
