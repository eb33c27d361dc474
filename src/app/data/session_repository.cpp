#include "data/session_repository.h"

#include "data/app_database.h"
#include "recording/distance_repair.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <limits>

namespace kestrovel {

namespace {

// Whether a save puts the ride back into the upload queue or leaves its upload time as it is.
enum class UploadState { Keep, Pending };

int clampedInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<int> clampedInt(const std::optional<qint64>& value)
{
    return value ? std::optional<int>(clampedInt(*value)) : std::nullopt;
}

std::optional<qint64> column(const std::optional<int>& value)
{
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

// The fraction is dropped: 12.7 s is stored as 12.
qint64 wholeSeconds(Micros span)
{
    return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

// Seconds read from the file, held to what a microsecond count can carry.
Micros storedSeconds(qint64 seconds)
{
    constexpr qint64 kLimit = std::numeric_limits<Micros::rep>::max() / 1'000'000;
    return std::chrono::seconds{std::clamp(seconds, -kLimit, kLimit)};
}

SqlWhere byId(const QString& id)
{
    return {QStringLiteral("id = ?"), {id}};
}

SqlStatement liveRide(const QString& id)
{
    return {QStringLiteral("SELECT * FROM sessions WHERE id = ? AND deleted_at IS NULL"), {id}};
}

SqlStatement samplesOf(const QString& id)
{
    return {QStringLiteral("SELECT * FROM samples WHERE session_id = ? ORDER BY elapsed_seconds ASC"), {id}};
}

SqlStatement deleteSamplesOf(const QString& id)
{
    return {QStringLiteral("DELETE FROM samples WHERE session_id = ?"), {id}};
}

SqlStatement historyQuery(qint64 limit, qint64 offset, const std::optional<QString>& profileId)
{
    if (profileId) {
        return {QStringLiteral("SELECT * FROM sessions WHERE deleted_at IS NULL AND profile_id = ? "
                               "ORDER BY started_at DESC LIMIT ? OFFSET ?"),
                {*profileId, limit, offset}};
    }
    return {QStringLiteral("SELECT * FROM sessions WHERE deleted_at IS NULL ORDER BY started_at DESC LIMIT ? OFFSET ?"),
            {limit, offset}};
}

SqlStatement pendingUploads()
{
    return {QStringLiteral("SELECT id FROM sessions WHERE synced_at IS NULL AND deleted_at IS NULL "
                           "ORDER BY started_at ASC")};
}

SqlStatement liveRideOwners()
{
    return {QStringLiteral("SELECT id, profile_id FROM sessions WHERE deleted_at IS NULL")};
}

QString textAt(const SqlRow& row, qsizetype index)
{
    if (const auto* text = std::get_if<QString>(&row.at(index)))
        return *text;
    throw DatabaseException(QStringLiteral("Expected a text in column %1, got %2.")
                                .arg(row.columns().value(index), sqlValueText(row.at(index))));
}

QString idOf(const SqlRow& row)
{
    return textAt(row, 0);
}

DatabaseException databaseGone()
{
    return DatabaseException(QStringLiteral("The database is closed."));
}

SessionSummary toSummary(const Session& row)
{
    return {.id = row.id,
            .startedAt = row.startedAt,
            .duration = std::chrono::seconds{row.durationSeconds},
            .workoutName = row.workoutName,
            .avgPower = clampedInt(row.avgPower),
            .normalizedPower = clampedInt(row.normalizedPower),
            .tss = clampedInt(row.tss),
            .distanceMeters = row.distanceMeters,
            .kilojoules = clampedInt(row.kilojoules)};
}

SessionSummary summaryFromRow(const SqlRow& row)
{
    return toSummary(sessionFromRow(row));
}

QList<SessionSummary> summariesOf(const QList<SqlRow>& rows)
{
    return readRows(rows, &summaryFromRow);
}

RecordedSample toSample(const Sample& row)
{
    return {.elapsed = storedSeconds(row.elapsedSeconds),
            .timestamp = row.timestamp,
            .power = clampedInt(row.power),
            .cadence = clampedInt(row.cadence),
            .heartRate = clampedInt(row.heartRate),
            .speedKmh = row.speedKmh,
            .distanceMeters = row.distanceMeters,
            .intervalIndex = clampedInt(row.intervalIndex),
            .targetWatts = clampedInt(row.targetWatts)};
}

SessionsCompanion rideRow(const RecordedSession& ride, const QString& profileId, WallTime now, UploadState upload)
{
    // Neither deletion nor upload time is given, so saving again keeps both (unless the ride goes back into the
    // upload queue); absent figures are given as NULL so they replace an earlier save's.
    SessionsCompanion row = SessionsCompanion::forInsert(ride.id, now, now, profileId, ride.startedAt,
                                                         wholeSeconds(ride.duration));
    row.workoutName = ride.workoutName;
    row.ftpWatts = column(ride.ftpWatts);
    row.avgPower = column(ride.avgPower());
    row.maxPower = column(ride.maxPower());
    row.normalizedPower = column(ride.normalizedPower());
    row.avgCadence = column(ride.avgCadence());
    row.avgHeartRate = column(ride.avgHeartRate());
    row.maxHeartRate = column(ride.maxHeartRate());
    row.distanceMeters = ride.distanceMeters();
    row.kilojoules = qint64(ride.kilojoules());
    row.tss = column(ride.tss());
    if (upload == UploadState::Pending)
        row.syncedAt = std::nullopt;
    return row;
}

QList<SamplesCompanion> sampleRows(const RecordedSession& ride)
{
    QList<SamplesCompanion> rows;
    rows.reserve(qsizetype(ride.samples.size()));
    for (const RecordedSample& sample : ride.samples) {
        // Every column given, absent readings as NULL: one shape, so one prepared insert for all rows.
        SamplesCompanion row = SamplesCompanion::forInsert(ride.id, wholeSeconds(sample.elapsed), sample.timestamp);
        row.power = column(sample.power);
        row.cadence = column(sample.cadence);
        row.heartRate = column(sample.heartRate);
        row.speedKmh = sample.speedKmh;
        row.distanceMeters = sample.distanceMeters;
        row.targetWatts = column(sample.targetWatts);
        row.intervalIndex = column(sample.intervalIndex);
        rows.append(std::move(row));
    }
    return rows;
}

// Runs on the database worker, inside the save's transaction.
void saveIn(SqlTransaction& tx, const RecordedSession& ride, const QString& profileId, WallTime now, UploadState upload)
{
    tx.upsert(rideRow(ride, profileId, now, upload));
    tx.execute(deleteSamplesOf(ride.id));
    tx.insertAll(sampleRows(ride));
}

auto saveAction(RecordedSession ride, QString profileId, WallTime now, UploadState upload)
{
    return [ride = std::move(ride), profileId = std::move(profileId), now, upload](SqlTransaction& tx) {
        saveIn(tx, ride, profileId, now, upload);
    };
}

// The ride row and its samples in one job, so a save in between cannot mix two versions of the ride.
std::optional<RecordedSession> findIn(SqlTransaction& tx, const QString& id)
{
    const QList<Session> rows = tx.select(liveRide(id), &sessionFromRow);
    if (rows.isEmpty())
        return std::nullopt;
    const Session& row = rows.front();
    RecordedSession ride{.id = row.id,
                         .startedAt = row.startedAt,
                         .duration = storedSeconds(row.durationSeconds),
                         .workoutName = row.workoutName,
                         .ftpWatts = clampedInt(row.ftpWatts)};
    const QList<Sample> samples = tx.select(samplesOf(id), &sampleFromRow);
    ride.samples.reserve(size_t(samples.size()));
    for (const Sample& sample : samples)
        ride.samples.push_back(toSample(sample));
    return ride;
}

QCoro::Task<std::optional<RecordedSession>> readRide(AppDatabase& database, QString id)
{
    auto action = [id](SqlTransaction& tx) { return findIn(tx, id); };
    co_return co_await database.transaction(std::move(action));
}

} // namespace

SessionRepository::SessionRepository(AppDatabase& database, const Clock& clock) : m_database(database), m_clock(clock)
{ }

QCoro::Task<> SessionRepository::save(RecordedSession session, QString profileId)
{
    auto action = saveAction(std::move(session), std::move(profileId), m_clock.now(), UploadState::Keep);
    co_await m_database.transaction(std::move(action));
}

QCoro::Task<std::optional<RecordedSession>> SessionRepository::findById(QString id)
{
    return readRide(m_database, std::move(id));
}

QCoro::Task<QList<SessionSummary>> SessionRepository::history(qint64 limit, HistoryPage page)
{
    return m_database.select(historyQuery(limit, page.offset, page.profileId), &summaryFromRow);
}

std::unique_ptr<Watched<QList<SessionSummary>>> SessionRepository::watchHistory(std::optional<QString> profileId)
{
    return std::make_unique<Watched<QList<SessionSummary>>>(
        m_database.watch(historyQuery(kWatchedHistoryLimit, 0, profileId)), &summariesOf);
}

QCoro::Task<> SessionRepository::remove(QString id)
{
    const WallTime now = m_clock.now();
    co_await m_database.update(SessionsCompanion{.updatedAt = now, .deletedAt = now}, byId(id));
}

QCoro::Task<> SessionRepository::markSynced(QString id)
{
    co_await m_database.update(SessionsCompanion{.syncedAt = m_clock.now()}, byId(id));
}

QCoro::Task<> SessionRepository::markPendingSync(QString id)
{
    co_await m_database.update(SessionsCompanion{.syncedAt = std::nullopt}, byId(id));
}

QCoro::Task<QStringList> SessionRepository::pendingSyncIds()
{
    co_return co_await m_database.select(pendingUploads(), &idOf);
}

QCoro::Task<int> SessionRepository::repairDuplicatedDistances()
{
    // Nothing of this object is touched after the first co_await; the database is checked after each one.
    QPointer<AppDatabase> database = &m_database;
    const Clock& clock = m_clock;
    const QList<SqlRow> owners = co_await database->select(liveRideOwners());
    int repaired = 0;
    for (const SqlRow& owner : owners) {
        if (!database)
            throw databaseGone();
        const std::optional<RecordedSession> ride = co_await readRide(*database, idOf(owner));
        if (!ride)
            continue;
        std::optional<RecordedSession> corrected = withRepairedDistance(*ride);
        if (!corrected)
            continue;
        if (!database)
            throw databaseGone();
        // Saved and put back into the upload queue in one transaction, so the server gets the corrected ride
        // even when the app stops right after.
        auto action = saveAction(std::move(*corrected), textAt(owner, 1), clock.now(), UploadState::Pending);
        co_await database->transaction(std::move(action));
        ++repaired;
    }
    co_return repaired;
}

} // namespace kestrovel
