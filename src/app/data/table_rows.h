#pragma once

#include "core/clock.h"
#include "data/schema.h"
#include "data/sql_value.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace kestrovel {

// The fields of each table's records, in column order. A table's row record and write record name their fields
// alike, so one list serves both.
template <typename R, typename F>
void forEachProfilesField(R& r, F&& f)
{
    f(r.id), f(r.createdAt), f(r.updatedAt), f(r.deletedAt), f(r.name), f(r.ftpWatts), f(r.weightKg), f(r.birthDate),
        f(r.kitColor), f(r.focusMode), f(r.isActive);
}

template <typename R, typename F>
void forEachSessionsField(R& r, F&& f)
{
    f(r.id), f(r.createdAt), f(r.updatedAt), f(r.deletedAt), f(r.profileId), f(r.workoutName), f(r.startedAt),
        f(r.durationSeconds), f(r.ftpWatts), f(r.avgPower), f(r.maxPower), f(r.normalizedPower), f(r.avgCadence),
        f(r.avgHeartRate), f(r.maxHeartRate), f(r.distanceMeters), f(r.kilojoules), f(r.tss), f(r.syncedAt);
}

template <typename R, typename F>
void forEachSamplesField(R& r, F&& f)
{
    f(r.sessionId), f(r.elapsedSeconds), f(r.timestamp), f(r.power), f(r.cadence), f(r.heartRate), f(r.speedKmh),
        f(r.distanceMeters), f(r.targetWatts), f(r.intervalIndex);
}

template <typename R, typename F>
void forEachMedalUnlocksField(R& r, F&& f)
{
    f(r.id), f(r.profileId), f(r.medalId), f(r.tier), f(r.unlockedAt), f(r.syncedAt);
}

// Row records: one immutable value per result row of a table, fields in column order. A NULL column gives an
// absent field. Times are instants in whole seconds (shown in local time).

struct Profile {
    QString id;
    WallTime createdAt;
    WallTime updatedAt;
    std::optional<WallTime> deletedAt;
    QString name;
    qint64 ftpWatts = 0;
    std::optional<double> weightKg;
    std::optional<WallTime> birthDate;
    std::optional<qint64> kitColor; // 32-bit ARGB
    bool focusMode = false;
    bool isActive = false;

    static const TableDef& table() { return schema::profiles(); }
    static QString recordName() { return QStringLiteral("Profile"); }
    template <typename Self, typename F>
    static void forEachField(Self& r, F&& f)
    {
        forEachProfilesField(r, f);
    }
    bool operator==(const Profile&) const = default;
};

struct Session {
    QString id;
    WallTime createdAt;
    WallTime updatedAt;
    std::optional<WallTime> deletedAt;
    QString profileId;
    std::optional<QString> workoutName;
    WallTime startedAt;
    qint64 durationSeconds = 0;
    std::optional<qint64> ftpWatts;
    std::optional<qint64> avgPower;
    std::optional<qint64> maxPower;
    std::optional<qint64> normalizedPower;
    std::optional<qint64> avgCadence;
    std::optional<qint64> avgHeartRate;
    std::optional<qint64> maxHeartRate;
    double distanceMeters = 0.0;
    qint64 kilojoules = 0;
    std::optional<qint64> tss;
    std::optional<WallTime> syncedAt;

    static const TableDef& table() { return schema::sessions(); }
    static QString recordName() { return QStringLiteral("Session"); }
    template <typename Self, typename F>
    static void forEachField(Self& r, F&& f)
    {
        forEachSessionsField(r, f);
    }
    bool operator==(const Session&) const = default;
};

struct Sample {
    QString sessionId;
    qint64 elapsedSeconds = 0;
    WallTime timestamp;
    std::optional<qint64> power;
    std::optional<qint64> cadence;
    std::optional<qint64> heartRate;
    std::optional<double> speedKmh;
    std::optional<double> distanceMeters;
    std::optional<qint64> targetWatts;
    std::optional<qint64> intervalIndex;

    static const TableDef& table() { return schema::samples(); }
    static QString recordName() { return QStringLiteral("Sample"); }
    template <typename Self, typename F>
    static void forEachField(Self& r, F&& f)
    {
        forEachSamplesField(r, f);
    }
    bool operator==(const Sample&) const = default;
};

struct MedalUnlock {
    QString id;
    QString profileId;
    QString medalId;
    qint64 tier = 0;
    WallTime unlockedAt;
    std::optional<WallTime> syncedAt;

    static const TableDef& table() { return schema::medalUnlocks(); }
    static QString recordName() { return QStringLiteral("MedalUnlock"); }
    template <typename Self, typename F>
    static void forEachField(Self& r, F&& f)
    {
        forEachMedalUnlocksField(r, f);
    }
    bool operator==(const MedalUnlock&) const = default;
};

// Row readers: every column read by its name. A NULL in a NOT NULL column, a missing column or a value of
// another kind throws DatabaseException.
Profile profileFromRow(const SqlRow& row);
Session sessionFromRow(const SqlRow& row);
Sample sampleFromRow(const SqlRow& row);
MedalUnlock medalUnlockFromRow(const SqlRow& row);

// Every row of a result through a row reader.
template <typename R>
QList<R> readRows(const QList<SqlRow>& rows, R (*reader)(const SqlRow&))
{
    QList<R> records;
    records.reserve(rows.size());
    for (const SqlRow& row : rows)
        records.append(reader(row));
    return records;
}

// Column maps for a statement: every NOT NULL column and each nullable column whose value is present.
using ColumnValues = QList<std::pair<QString, SqlValue>>;
ColumnValues columnMap(const Profile& row);
ColumnValues columnMap(const Session& row);
ColumnValues columnMap(const Sample& row);
ColumnValues columnMap(const MedalUnlock& row);

// "Profile(id: …, createdAt: …, …)"
QString toString(const Profile& row);
QString toString(const Session& row);
QString toString(const Sample& row);
QString toString(const MedalUnlock& row);

// Keyed by field name; times as integer milliseconds since the Unix epoch.
nlohmann::ordered_json toJson(const Profile& row);
nlohmann::ordered_json toJson(const Session& row);
nlohmann::ordered_json toJson(const Sample& row);
nlohmann::ordered_json toJson(const MedalUnlock& row);

// All fields combined in field order.
size_t qHash(const Profile& row, size_t seed = 0);
size_t qHash(const Session& row, size_t seed = 0);
size_t qHash(const Sample& row, size_t seed = 0);
size_t qHash(const MedalUnlock& row, size_t seed = 0);

} // namespace kestrovel
