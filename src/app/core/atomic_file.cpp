#include "core/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace kestrovel {

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw FileWriteError(QStringLiteral("No se pudo escribir %1: %2").arg(path, reason).toStdString());
}

} // namespace

void writeFileAtomically(const QString& path, QByteArrayView bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        fail(path, QStringLiteral("no se pudo crear la carpeta %1").arg(folder));

    QSaveFile file(path);
    // Unbuffered, so a short write (disk full) shows in write()'s count: a failed buffered flush does not stop
    // QSaveFile::commit() from renaming a cut-off file over the target.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(path, file.errorString());
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        const QString reason = file.error() == QFileDevice::NoError ? QStringLiteral("escritura incompleta")
                                                                    : file.errorString();
        file.cancelWriting();
        fail(path, reason);
    }
    // commit() syncs the temporary file to disk before renaming it over the target; on failure it removes it.
    if (!file.commit())
        fail(path, file.errorString());
}

} // namespace kestrovel
