/*
 * Shares a file by copying it to a place picked in a save dialog. shareFile() is a coroutine: it
 * checks the source, opens the dialog, suspends until the dialog closes, then reads the source
 * whole and writes the copy. Cancelling is an ordinary result, while failures to read or write
 * leave as ShareError.
 */
#include "save_dialog_share_service.h"

#include "core/atomic_file.h"
#include "dialog_result.h"
#include "dialog_start_folder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <optional>

namespace kestrovel {

namespace {

QString nameFilterFor(const QString& fileName)
{
    // Only the part after the last dot counts: "ride.fit" gives "FIT (*.fit)" and "ride.tar.gz"
    // gives "GZ (*.gz)".
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return {};
    return QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix);
}

QByteArray readSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ShareError(QStringLiteral("No se pudo leer %1: %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    // readAll() returns the bytes it got even when reading breaks off, so only this check keeps a
    // truncated copy from being written.
    if (file.error() != QFileDevice::NoError)
        throw ShareError(QStringLiteral("No se pudo leer %1: %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

} // namespace

SaveDialogShareService::SaveDialogShareService(QWidget* window, QString startFolder) :
    m_window(window),
    m_startFolder(std::move(startFolder))
{ }

QCoro::Task<ShareResult> SaveDialogShareService::shareFile(ShareRequest request)
{
    // Checked before the dialog, so nobody picks a place for a file that is not there; a folder
    // fails too.
    if (!QFileInfo(request.filePath).isFile())
        throw ShareError(QStringLiteral("No existe el archivo %1").arg(request.filePath).toStdString());

    const QString folder = dialogStartFolder(m_startFolder);
    auto* dialog = new QFileDialog(m_window, request.subject, QDir(folder).filePath(request.fileName),
                                   nameFilterFor(request.fileName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QFileInfo(request.fileName).suffix());
    dialog->selectFile(QDir(folder).filePath(request.fileName));
    // Window-modal and shown without a nested event loop; the coroutine waits for finished().
    dialog->QDialog::open();

    // Nothing of `this` is used past this point: the service may be gone when the dialog closes.
    DialogResult finished(dialog);
    const std::optional<int> result = co_await finished;
    if (!result) // the dialog went with its window
        co_return ShareResult{.status = ShareStatus::Dismissed};
    // Read before the dialog is released; value(0) yields an empty string for an empty list, which
    // then counts as dismissed.
    const QString chosen = *result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    dialog->deleteLater();
    if (chosen.isEmpty())
        co_return ShareResult{.status = ShareStatus::Dismissed};

    // The source may have vanished while the dialog was open, which throws here. Holding all its
    // bytes before writing also lets the chosen path be the source itself.
    const QByteArray bytes = readSource(request.filePath);
    try {
        writeFileAtomically(chosen, bytes);
    } catch (const FileWriteError& e) {
        throw ShareError(e.what());
    }
    co_return ShareResult{.status = ShareStatus::Success, .destination = chosen};
}

} // namespace kestrovel
