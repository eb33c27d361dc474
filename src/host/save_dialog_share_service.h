#pragma once

#include "platform/share_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace kestrovel {

// Linux has no share sheet: the rider is offered a save dialog with the suggested file name, and the file is copied
// where the rider chooses. The dialog is window-modal but never blocks the event loop. UI thread only.
class SaveDialogShareService final : public ShareService {
public:
    // `window`: the dialog's parent, usually the main window; may be null or go away before a dialog closes.
    // `startFolder`: where the dialog opens; the documents folder when empty; the home folder when it does not exist.
    explicit SaveDialogShareService(QWidget* window = nullptr, QString startFolder = {});

    // Success with the chosen path once the copy is complete on disk; Dismissed when the dialog was cancelled or
    // closed with its window. ShareError when the file cannot be read or the copy cannot be written (an earlier
    // file at the chosen path then stays as it was).
    QCoro::Task<ShareResult> shareFile(ShareRequest request) override;

private:
    QPointer<QWidget> m_window;
    QString m_startFolder;
};

} // namespace kestrovel
