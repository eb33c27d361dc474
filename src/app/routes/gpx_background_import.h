#pragma once

#include "domain/course_route.h"
#include "routes/gpx_importer.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

// GPX import off the UI thread, for a file the rider opens or a document the service sends: the work runs on Qt's
// global thread pool with copies of the importer and its input, touches no QObject, and the route comes back to
// the awaiting coroutine on the UI thread. A large device track then never holds up a frame. Failures are the
// synchronous import's own: GpxFormatError, as parse() and parseFile() throw it. Call and await on the UI thread.
QCoro::Task<CourseRoute> parseGpxInBackground(GpxImporter importer, QByteArray document,
                                              std::optional<QString> name = std::nullopt);
// The document as text (a download): its UTF-8 bytes are made on the pool too.
QCoro::Task<CourseRoute> parseGpxTextInBackground(GpxImporter importer, QString document,
                                                  std::optional<QString> name = std::nullopt);
// Reading the file happens on the pool too.
QCoro::Task<CourseRoute> parseGpxFileInBackground(GpxImporter importer, QString path,
                                                  std::optional<QString> name = std::nullopt);

} // namespace kestrovel
