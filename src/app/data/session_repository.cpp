#include "data/session_repository.h"

#include "core/atomic_file.h"
#include "core/log.h"
#include "data/app_database.h"
#include "data/checked_rides.h"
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

// Rides that share a start are ordered by id, so that pages read at different times agree on where each one goes.
SqlStatement historyQuery(qint64 limit, qint64 offset, const std::optional<QString>& profileId)
{
    if (profileId) {
        return {QStringLiteral("SELECT * FROM sessions WHERE deleted_at IS NULL AND profile_id = ? "
                               "ORDER BY started_at DESC, id DESC LIMIT ? OFFSET ?"),
                {*profileId, limit, offset}};
    }
    return {QStringLiteral("SELECT * FROM sessions WHERE deleted_at IS NULL ORDER BY started_at DESC, id DESC "
                           "LIMIT ? OFFSET ?"),
            {limit, offset}};
}

// One page deep in the history: the ids are sorted and skipped first, and only the page's rows are read whole.
// Sorting whole rows to skip thousands of them took three times as long.
SqlStatement historyPageQuery(qint64 limit, qint64 offset, const std::optional<QString>& profileId)
{
    if (profileId) {
        return {QStringLiteral("SELECT * FROM sessions WHERE rowid IN (SELECT rowid FROM sessions "
                               "WHERE deleted_at IS NULL AND profile_id = ? "
                               "ORDER BY started_at DESC, id DESC LIMIT ? OFFSET ?) "
                               "ORDER BY started_at DESC, id DESC"),
                {*profileId, limit, offset}};
    }
    return {QStringLiteral("SELECT * FROM sessions WHERE rowid IN (SELECT rowid FROM sessions "
                           "WHERE deleted_at IS NULL ORDER BY started_at DESC, id DESC LIMIT ? OFFSET ?) "
                           "ORDER BY started_at DESC, id DESC"),
            {limit, offset}};
}

SqlStatement pendingUploads()
{
    return {QStringLiteral("SELECT id FROM sessions WHERE synced_at IS NULL AND deleted_at IS NULL "
                           "ORDER BY started_at ASC")};
}

// The live rides the distance repair could change, told by the figures their save derived from the samples: some
// power and a distance long enough to be called over-counted. Whether a ride is a workout ride is not in its row;
// that is looked up ride by ride, and only for rides not checked before.
SqlStatement repairCandidates()
{
    return {QStringLiteral("SELECT id, profile_id, updated_at FROM sessions WHERE deleted_at IS NULL "
                           "AND avg_power IS NOT NULL AND distance_meters > ?"),
            {kLeastRepairedMeters}};
}

SqlStatement targetPowerOf(const QString& id)
{
    return {QStringLiteral("SELECT 1 FROM samples WHERE session_id = ? AND target_watts IS NOT NULL LIMIT 1"), {id}};
}

SqlStatement updateTimeQuery(const QString& id)
{
    return {QStringLiteral("SELECT updated_at FROM sessions WHERE id = ?"), {id}};
}

QString textAt(const SqlRow& row, qsizetype index)
{
    if (const auto* text = std::get_if<QString>(&row.at(index)))
        return *text;
    throw DatabaseException(QStringLiteral("Expected a text in column %1, got %2.")
                                .arg(row.columns().value(index), sqlValueText(row.at(index))));
}

qint64 integerAt(const SqlRow& row, qsizetype index)
{
    if (const auto* number = std::get_if<qint64>(&row.at(index)))
        return *number;
    throw DatabaseException(QStringLiteral("Expected an integer in column %1, got %2.")
                                .arg(row.columns().value(index), sqlValueText(row.at(index))));
}

QString idOf(const SqlRow& row)
{
    return textAt(row, 0);
}

// The update time as stored, compared as it is: no conversion can make two different times equal.
qint64 updateTimeOf(const SqlRow& candidate)
{
    return integerAt(candidate, 2);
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

// The repair replays workout rides only, so a ride without a target power is not read at all.
QCoro::Task<std::optional<RecordedSession>> readWorkoutRide(AppDatabase& database, QString id)
{
    auto action = [id](SqlTransaction& tx) -> std::optional<RecordedSession> {
        if (tx.select(targetPowerOf(id)).isEmpty())
            return std::nullopt;
        return findIn(tx, id);
    };
    co_return co_await database.transaction(std::move(action));
}

// Saved and put back into the upload queue in one transaction, so the server gets the corrected ride even when the
// app stops right after. Gives the ride's new update time, as stored.
auto repairAction(RecordedSession ride, QString profileId, WallTime now)
{
    return [ride = std::move(ride), profileId = std::move(profileId), now](SqlTransaction& tx) {
        saveIn(tx, ride, profileId, now, UploadState::Pending);
        const QList<SqlRow> saved = tx.select(updateTimeQuery(ride.id));
        if (saved.isEmpty())
            throw DatabaseException(QStringLiteral("The repaired ride %1 was not saved.").arg(ride.id));
        return integerAt(saved.front(), 0);
    };
}

// The file is only a shortcut: when it cannot be written, the next start checks those rides again.
void keepCheckedRides(const QString& path, const CheckedRides& rides)
{
    if (path.isEmpty())
        return;
    try {
        writeCheckedRides(path, rides);
    } catch (const FileWriteError& e) {
        logLine(QStringLiteral("Distance repair: the checked rides were not remembered: %1")
                    .arg(QString::fromUtf8(e.what())));
    }
}

// Rides checked between two writes of the file on a long first run, so that quitting the app halfway keeps most of
// the work.
constexpr qsizetype kChecksPerWrite = 500;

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
    return m_database.select(historyPageQuery(limit, page.offset, page.profileId), &summaryFromRow);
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
    const QString checkedPath = checkedRidesPath(m_database.filePath());
    const CheckedRides checkedBefore = readCheckedRides(checkedPath);
    const QList<SqlRow> candidates = co_await database->select(repairCandidates());

    // What the file holds next: the candidates found sound, before or now. A ride saved since its check (its update
    // time differs), deleted, or no longer a candidate drops out.
    CheckedRides checked;
    checked.reserve(candidates.size());
    QList<SqlRow> unchecked;
    for (const SqlRow& candidate : candidates) {
        const QString id = idOf(candidate);
        const qint64 updatedAt = updateTimeOf(candidate);
        const auto known = checkedBefore.constFind(id);
        if (known != checkedBefore.cend() && *known == updatedAt)
            checked.insert(id, updatedAt);
        else
            unchecked.append(candidate);
    }

    int repaired = 0;
    try {
        qsizetype checkedSinceWrite = 0;
        for (const SqlRow& candidate : unchecked) {
            if (!database)
                throw databaseGone();
            const QString id = idOf(candidate);
            const std::optional<RecordedSession> ride = co_await readWorkoutRide(*database, id);
            std::optional<RecordedSession> corrected = ride ? withRepairedDistance(*ride) : std::nullopt;
            if (corrected) {
                if (!database)
                    throw databaseGone();
                auto action = repairAction(std::move(*corrected), textAt(candidate, 1), clock.now());
                // The corrected ride is sound by construction: a replay of its own powers gives its distance.
                checked.insert(id, co_await database->transaction(std::move(action)));
                ++repaired;
            } else {
                // Read before the ride was, so a save in between leaves a time that differs and a later check.
                checked.insert(id, updateTimeOf(candidate));
            }
            if (++checkedSinceWrite == kChecksPerWrite) {
                keepCheckedRides(checkedPath, checked);
                checkedSinceWrite = 0;
            }
        }
    } catch (...) {
        keepCheckedRides(checkedPath, checked);
        throw;
    }
    if (checked != checkedBefore)
        keepCheckedRides(checkedPath, checked);
    co_return repaired;
}

} // namespace kestrovel
