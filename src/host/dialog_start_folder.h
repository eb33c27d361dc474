#pragma once

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace kestrovel {

// Where a file dialog opens: `preferred`, else the documents folder; the home folder when that folder does not exist
// (no Documents on a fresh account), since Qt's own dialog would open in the process's working directory instead.
inline QString dialogStartFolder(const QString& preferred)
{
    const QString folder = preferred.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                               : preferred;
    return QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

} // namespace kestrovel
