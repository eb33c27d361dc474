#include "save_dialog_share_service.h"

#include "core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <coroutine>
#include <optional>

namespace kestrovel {

namespace {

// Resumes the waiting coroutine when the dialog finishes, with its result, or with nothing when the dialog is
// destroyed first (its window closed), so the waiter is never left hanging. The dialog is still whole when a result
// comes; with nothing it is being destroyed and must not be touched.
class DialogFinished {
public:
    explicit DialogFinished(QDialog* dialog) : m_dialog(dialog) { }

    bool await_ready() const noexcept { return m_dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_waiting = waiting;
        m_finished = QObject::connect(m_dialog, &QDialog::finished, m_dialog, [this](int result) { resume(result); });
        m_destroyed = QObject::connect(m_dialog, &QObject::destroyed, [this] { resume(std::nullopt); });
    }
    std::optional<int> await_resume() const noexcept { return m_result; }

private:
    void resume(std::optional<int> result)
    {
        QObject::disconnect(m_finished);
        QObject::disconnect(m_destroyed);
        m_result = result;
        std::exchange(m_waiting, {}).resume();
    }

    QPointer<QDialog> m_dialog;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    std::coroutine_handle<> m_waiting;
    std::optional<int> m_result;
};

QString nameFilterFor(const QString& fileName)
{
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
    if (!QFileInfo(request.filePath).isFile())
        throw ShareError(QStringLiteral("No existe el archivo %1").arg(request.filePath).toStdString());

    const QString folder = m_startFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                                   : m_startFolder;
    auto* dialog = new QFileDialog(m_window, request.subject, QDir(folder).filePath(request.fileName),
                                   nameFilterFor(request.fileName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QFileInfo(request.fileName).suffix());
    dialog->selectFile(QDir(folder).filePath(request.fileName));
    // Window-modal and shown without a nested event loop; the coroutine waits for finished().
    dialog->QDialog::open();

    // Nothing of `this` is used past this point: the service may be gone when the dialog closes.
    // Named, not a temporary: GCC 12 can destroy a temporary inside a co_await expression twice.
    DialogFinished finished(dialog);
    const std::optional<int> result = co_await finished;
    if (!result) // the dialog went with its window
        co_return ShareResult{.status = ShareStatus::Dismissed};
    const QString chosen = *result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    dialog->deleteLater();
    if (chosen.isEmpty())
        co_return ShareResult{.status = ShareStatus::Dismissed};

    const QByteArray bytes = readSource(request.filePath);
    try {
        writeFileAtomically(chosen, bytes);
    } catch (const FileWriteError& e) {
        throw ShareError(e.what());
    }
    co_return ShareResult{.status = ShareStatus::Success, .destination = chosen};
}

} // namespace kestrovel
