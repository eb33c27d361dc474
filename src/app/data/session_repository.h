#pragma once

#include "core/clock.h"
#include "data/watched_result.h"
#include "domain/recorded_session.h"
#include "domain/session_summary.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kestrovel {

class AppDatabase;

// Which page of the history to read.
struct HistoryPage {
    qint64 offset = 0;
    // Only this profile's rides; every profile's when empty.
    std::optional<QString> profileId;
};

// The store of recorded rides: one `sessions` row per ride with its summary figures, one `samples` row per second
// of moving time. Rides are never removed: a deleted ride keeps its row with a deletion time, and every read
// skips it. Holds no ride in memory. Failures reach the caller unchanged; nothing is retried here.
//
// UI thread. Does not own the database or the clock; both outlive it.
class SessionRepository {
public:
    // The watched history is capped at this many rides.
    static constexpr qint64 kWatchedHistoryLimit = 100'000;

    SessionRepository(AppDatabase& database, const Clock& clock);

    // Stores the ride and its samples under the profile in one transaction, replacing an earlier save of the same
    // ride: its row is updated in place (its deletion and upload times stay) and its samples are replaced. All or
    // nothing: on failure an earlier save stays as it was. Times and elapsed seconds lose their fractions.
    QCoro::Task<> save(RecordedSession session, QString profileId);
    // The live ride with its samples (summary figures are derived from them again; altitudes are not stored).
    QCoro::Task<std::optional<RecordedSession>> findById(QString id);
    // Live rides, newest first: at most `limit` after skipping `page.offset`.
    QCoro::Task<QList<SessionSummary>> history(qint64 limit, HistoryPage page = {});
    // All live rides (up to kWatchedHistoryLimit), newest first, again after every write to `sessions`.
    std::unique_ptr<Watched<QList<SessionSummary>>> watchHistory(std::optional<QString> profileId);
    // Marks the ride deleted. Its samples and upload time stay; nothing goes to the server.
    QCoro::Task<> remove(QString id);
    // The server accepted the ride.
    QCoro::Task<> markSynced(QString id);
    // The ride goes back into the upload queue.
    QCoro::Task<> markPendingSync(QString id);
    // Live rides not yet uploaded, oldest first.
    QCoro::Task<QStringList> pendingSyncIds();
    // Re-saves, under its own profile and back in the upload queue, every live ride whose distances the repair of
    // over-counted workout rides corrects; one ride at a time. Returns how many. A failure stops at that ride;
    // the rides re-saved before it stay.
    // Runs at every start, so each ride is read once: the rides found sound (a repaired one is sound) are
    // remembered with their update time in a file beside the database (see checkedRidesPath()), and only rides
    // the repair could change that are new or saved since their check are read with their samples. A database in
    // memory remembers nothing.
    QCoro::Task<int> repairDuplicatedDistances();

private:
    AppDatabase& m_database;
    const Clock& m_clock;
};

} // namespace kestrovel
