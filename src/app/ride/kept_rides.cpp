#include "ride/kept_rides.h"

#include "core/atomic_file.h"
#include "core/log.h"

#include <QDir>
#include <QFile>

#include <exception>

namespace kestrovel {

namespace {

// A bounded read: the note is ours, but a damaged file must not be read whole.
constexpr qint64 kMaxNoteBytes = 64 * 1024;

QStringList readNote(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.read(kMaxNoteBytes));
    QStringList paths;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            paths << trimmed;
    }
    return paths;
}

} // namespace

QString keptRidesText(const QStringList& paths)
{
    if (paths.size() == 1)
        return QStringLiteral("Un recorrido no se pudo guardar; su archivo FIT quedó en %1").arg(paths.front());
    // Every file by its path, one a line: each kept ride is one the rider has to bring back by hand.
    return QStringLiteral("%1 recorridos no se pudieron guardar; sus archivos FIT quedaron en:\n%2")
        .arg(paths.size())
        .arg(paths.join(u'\n'));
}

void noteKeptRide(const QString& folder, const QString& path)
{
    const QString note = QDir(folder).filePath(kKeptRidesNote);
    QStringList paths = readNote(note);
    paths.removeAll(path);
    paths << path;
    try {
        writeFileAtomically(note, (paths.join(u'\n') + u'\n').toUtf8());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Kept rides: the note was not written: %1").arg(QString::fromUtf8(e.what())));
    }
}

QStringList takeKeptRides(const QString& folder)
{
    const QString note = QDir(folder).filePath(kKeptRidesNote);
    QStringList paths = readNote(note);
    QFile::remove(note);
    return paths;
}

} // namespace kestrovel
