/*
 * Encodes a ride, writes it to a folder and, for sharing, passes the path to the share service.
 * writeFit() and shareFit() name the file by workout alone and so replace an earlier one, while
 * writeNewFit() looks for an unused name first. The file is written before the share request goes
 * out, so a failed write never opens the sheet.
 */
#include "export/session_export.h"

#include "core/atomic_file.h"
#include "domain/activity_title.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrovel {

namespace {

QString writeFile(const QString& directory, const FitActivityEncoder& encoder, const RecordedSession& session)
{
    const QString path = QDir(directory).filePath(SessionExport::fileNameFor(session));
    writeFileAtomically(path, encoder.encode(session));
    return path;
}

// A bound on the counter: past it the folder is not one a rider fills by hand.
constexpr int kMaxNameCounter = 999;

QString freeFilePath(const QString& directory, const RecordedSession& session)
{
    const QDir folder(directory);
    // Dots separate the time because Windows file names cannot hold a colon. Two rides may still
    // share a tag, for example when local time is set back, hence the counter below.
    const QString startedAt
        = QDateTime::fromMSecsSinceEpoch(
              std::chrono::duration_cast<std::chrono::milliseconds>(session.startedAt.time_since_epoch()).count())
              .toLocalTime()
              .toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    for (int counter = 1; counter <= kMaxNameCounter; ++counter) {
        // The first try is the bare start time; the second appends " (2)", and so on up to "
        // (999)".
        const QString tag = counter == 1 ? startedAt : QStringLiteral("%1 (%2)").arg(startedAt).arg(counter);
        const QString path = folder.filePath(fitFileName(session.workoutName, tag));
        if (!QFileInfo::exists(path))
            return path;
    }
    // The same type as a failed write, so one handler covers both.
    throw FileWriteError(QStringLiteral("no free file name for the ride in %1").arg(directory).toStdString());
}

// Takes everything by value: a caller may drop its SessionExport while the sheet is open.
QCoro::Task<ShareResult> share(ShareService* service, QString directory, FitActivityEncoder encoder,
                               RecordedSession session)
{
    // The path and the displayed name both come from fileNameFor(), so they agree.
    ShareRequest request{.filePath = writeFile(directory, encoder, session),
                         .mimeType = QString::fromLatin1(SessionExport::kFitMimeType),
                         .fileName = SessionExport::fileNameFor(session),
                         .subject = activityName(session.workoutName)};
    // A named request: GCC 12 can destroy a temporary inside a co_await expression twice.
    co_return co_await service->shareFile(std::move(request));
}

} // namespace

SessionExport::SessionExport(ShareService& share, QString directory, FitActivityEncoder encoder) :
    m_share(&share),
    m_directory(std::move(directory)),
    m_encoder(encoder)
{ }

QString SessionExport::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString SessionExport::fileNameFor(const RecordedSession& session)
{
    return fitFileName(session.workoutName);
}

// Has no suspension point, and QCoro tasks start at once: the file is written during the call and
// `this` is not needed afterwards. An exception is kept in the task and surfaces when it is
// awaited.
QCoro::Task<QString> SessionExport::writeFit(RecordedSession session) const
{
    co_return writeFile(m_directory, m_encoder, session);
}

QCoro::Task<QString> SessionExport::writeNewFit(RecordedSession session) const
{
    const QString path = freeFilePath(m_directory, session);
    writeFileAtomically(path, m_encoder.encode(session));
    co_return path;
}

// Deliberately not a coroutine: it copies the members into share()'s frame, so nothing reads
// `this` once it has returned. As a coroutine it would keep using the object across the wait.
QCoro::Task<ShareResult> SessionExport::shareFit(RecordedSession session) const
{
    return share(m_share, m_directory, m_encoder, std::move(session));
}

} // namespace kestrovel
