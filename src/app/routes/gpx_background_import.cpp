#include "routes/gpx_background_import.h"

#include <QException>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <utility>

namespace kestrovel {

namespace {

QCoro::Task<CourseRoute> routeOf(QFuture<CourseRoute> job)
{
    try {
        // Awaited as a future without a value, then taken: the route is moved out, never copied on the UI thread.
        // Named, not a temporary: GCC 12 can destroy a temporary inside a co_await expression twice.
        QFuture<void> finished(job);
        co_await finished;
        co_return job.takeResult();
    } catch (const QUnhandledException& e) {
        // QtConcurrent wraps every exception that is not a QException; callers catch the importer's own.
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}

} // namespace

QCoro::Task<CourseRoute> parseGpxInBackground(GpxImporter importer, QByteArray document, std::optional<QString> name)
{
    return routeOf(QtConcurrent::run(
        [importer, document = std::move(document), name = std::move(name)] { return importer.parse(document, name); }));
}

QCoro::Task<CourseRoute> parseGpxTextInBackground(GpxImporter importer, QString document, std::optional<QString> name)
{
    return routeOf(QtConcurrent::run([importer, document = std::move(document), name = std::move(name)] {
        return importer.parse(document.toUtf8(), name);
    }));
}

QCoro::Task<CourseRoute> parseGpxFileInBackground(GpxImporter importer, QString path, std::optional<QString> name)
{
    return routeOf(QtConcurrent::run(
        [importer, path = std::move(path), name = std::move(name)] { return importer.parseFile(path, name); }));
}

} // namespace kestrovel
