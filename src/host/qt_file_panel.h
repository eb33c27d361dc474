#pragma once

#include "platform/file_panel.h"

#include <QString>

namespace kestrovel {

// The open panel as a QFileDialog: the desktop's own where Qt has one, Qt's otherwise. Window-modal and shown with
// open(), never exec(), so the event loop runs on while the rider chooses. UI thread only.
class QtFilePanel final : public FilePanel {
public:
    // `startFolder`: where the panel opens; the documents folder when empty; the home folder when it does not exist.
    explicit QtFilePanel(QString startFolder = {});

    // The dialog is a child of `page`, so destroying the page closes it and the caller gets nothing.
    QCoro::Task<std::optional<QString>> openFile(FileTypeGroup types, QWidget* page) override;

    // The name filter the dialog offers for `types`: "GPX (*.gpx *.GPX)". Both cases of each suffix, because
    // devices write upper-case names and Qt's own dialog matches case on Linux.
    static QString nameFilterFor(const FileTypeGroup& types);

private:
    QString m_startFolder;
};

} // namespace kestrovel
