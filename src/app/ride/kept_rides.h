#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace kestrovel {

// The note of rides kept as FIT files because their save failed while the window closed. It lives in the folder of
// the files, so that the next start can tell the rider where they are.
inline const QString kKeptRidesNote = QStringLiteral("recorridos_sin_guardar.txt");

// How long the next start's notice stays: long enough to read a path.
inline constexpr std::chrono::milliseconds kKeptRidesNoticeFor{10000};

// The next start's notice: where each kept file is.
QString keptRidesText(const QStringList& paths);

// Adds `path` to the note in `folder`; a note that cannot be written is logged, never thrown.
void noteKeptRide(const QString& folder, const QString& path);
// The paths noted in `folder`, oldest first; the note is removed once read.
QStringList takeKeptRides(const QString& folder);

} // namespace kestrovel
