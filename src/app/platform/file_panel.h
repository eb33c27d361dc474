#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace kestrovel {

// The kind of file a panel offers, as one entry of its type menu.
struct FileTypeGroup {
    QString label;        // "GPX"
    QStringList suffixes; // without the dot: {"gpx"}
    // What panels that filter by type rather than by name go by ("public.xml", "public.data"); Linux ignores it.
    QStringList typeIdentifiers;

    bool operator==(const FileTypeGroup&) const = default;
};

// The platform's panel for choosing a file. Lives on the UI thread; registered by the host, which owns it for the
// whole run.
class FilePanel {
public:
    virtual ~FilePanel() = default;

    // Lets the rider choose one existing file of `types` without blocking the UI, modal to the window of `page`.
    // Completes with the file's path, or with nothing when the rider cancels or `page` is destroyed first (the panel
    // closes with it, and whatever it answers later is dropped). `page` may be null: the panel then belongs to no
    // window.
    virtual QCoro::Task<std::optional<QString>> openFile(FileTypeGroup types, QWidget* page) = 0;
};

} // namespace kestrovel
