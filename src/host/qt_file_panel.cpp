#include "qt_file_panel.h"

#include "dialog_result.h"
#include "dialog_start_folder.h"

#include <QFileDialog>

namespace kestrovel {

QtFilePanel::QtFilePanel(QString startFolder) : m_startFolder(std::move(startFolder)) { }

QString QtFilePanel::nameFilterFor(const FileTypeGroup& types)
{
    QStringList patterns;
    for (const QString& suffix : types.suffixes) {
        for (const QString& spelling : {suffix, suffix.toLower(), suffix.toUpper()}) {
            const QString pattern = QStringLiteral("*.") + spelling;
            if (!patterns.contains(pattern))
                patterns << pattern;
        }
    }
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");
    return QStringLiteral("%1 (%2)").arg(types.label, patterns.join(u' '));
}

QCoro::Task<std::optional<QString>> QtFilePanel::openFile(FileTypeGroup types, QWidget* page)
{
    const QString folder = dialogStartFolder(m_startFolder);
    auto* dialog = new QFileDialog(page, QString(), folder, nameFilterFor(types));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Window-modal and shown without a nested event loop; the coroutine waits for finished().
    dialog->QDialog::open();

    // Nothing of `this` is used past this point: the panel may be gone when the dialog closes.
    DialogResult finished(dialog);
    const std::optional<int> result = co_await finished;
    if (!result) // the dialog went with its page
        co_return std::nullopt;
    const QString chosen = *result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    dialog->deleteLater();
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen;
}

} // namespace kestrovel
