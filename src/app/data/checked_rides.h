#pragma once

#include <QHash>
#include <QString>

namespace kestrovel {

// The rides that the start-up distance repair found sound, each with the `updated_at` it had then (as stored, in
// Unix seconds): a ride whose update time still matches needs no second look. Kept in a small file beside the
// database. Only a shortcut: a missing or unreadable file means every candidate is checked again, never that a
// ride is lost or skipped.
using CheckedRides = QHash<QString, qint64>;

// The file beside the database at `databasePath`; empty for a database that lives in memory only, whose rides are
// gone at the next start anyway.
QString checkedRidesPath(const QString& databasePath);

// Empty when the file is missing, unreadable or damaged in any line.
CheckedRides readCheckedRides(const QString& path);

// Replaces the file through a temporary file, so a failed write leaves the earlier one. Throws FileWriteError.
void writeCheckedRides(const QString& path, const CheckedRides& rides);

} // namespace kestrovel
