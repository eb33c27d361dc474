/*
 * Keeps a map of ride ids to update times in a line-based text file whose path is the database's
 * path plus a suffix. The writer puts a header first and then one "id time" line per ride. The
 * reader expects the same shape, and one malformed line makes it return an empty map instead of
 * the entries parsed so far.
 */
#include "data/checked_rides.h"

#include "core/atomic_file.h"

#include <QByteArray>
#include <QFile>

namespace kestrovel {

namespace {

// A file of another layout is damaged as far as this app is concerned.
constexpr QByteArrayView kHeader = "kestrovel distance checks 1";

bool isInMemory(const QString& databasePath)
{
    return databasePath.isEmpty() || databasePath == QLatin1String(":memory:")
        || databasePath.startsWith(QLatin1String("file:"));
}

} // namespace

QString checkedRidesPath(const QString& databasePath)
{
    if (isInMemory(databasePath))
        return {};
    return databasePath + QStringLiteral(".distance-checks");
}

CheckedRides readCheckedRides(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.front() != kHeader)
        return {};
    CheckedRides rides;
    rides.reserve(lines.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // Every line ends in a line break, so only the piece after the last one is empty.
        if (line.isEmpty() && i == lines.size() - 1)
            break;
        const qsizetype space = line.indexOf(' ');
        bool ok = false;
        // `space > 0` refuses a line without a space and one with an empty id; `ok` then stays
        // false, as it does when the time is not a number.
        const qint64 updatedAt = space > 0 ? line.mid(space + 1).toLongLong(&ok) : 0;
        if (!ok)
            return {};
        rides.insert(QString::fromUtf8(line.left(space)), updatedAt);
    }
    // A line cut short can still parse: "1700000000" cut to "17000" is a valid number. Only the
    // missing final line break shows it.
    if (!bytes.endsWith('\n'))
        return {};
    return rides;
}

void writeCheckedRides(const QString& path, const CheckedRides& rides)
{
    QByteArray bytes;
    bytes.reserve(kHeader.size() + 1 + rides.size() * 52);
    bytes.append(kHeader).append('\n');
    for (auto it = rides.cbegin(); it != rides.cend(); ++it)
        bytes.append(it.key().toUtf8()).append(' ').append(QByteArray::number(it.value())).append('\n');
    writeFileAtomically(path, bytes);
}

} // namespace kestrovel
