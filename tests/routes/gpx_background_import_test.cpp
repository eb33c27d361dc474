/*
 * Tests the import of GPX routes on Qt's global thread pool against the synchronous importer,
 * which serves as the reference. Files, bytes and text go through their own background function,
 * and both the route and the text of a GpxFormatError must match. BusyPool fills the pool to prove
 * that the work really waits there and that the calling thread stays free. Results arrive through
 * the event loop, so a test has to wait with waitDone before it reads a value.
 */
#include "routes/gpx_background_import.h"

#include "loopback_wait.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <variant>

using namespace kestrovel;

namespace {

const QString kDataDir = QStringLiteral(KESTROVEL_FIXTURES_DIR "/gpx/");

// A file that cannot be opened gives empty bytes, which the importer refuses, so a missing fixture
// does not pass unnoticed.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps every thread of Qt's global pool busy until released, so that work handed to the pool visibly waits. The
// semaphores are shared with the pool's jobs: a job may still be inside acquire() when the test has ended.
class BusyPool {
public:
    // Asks for as many jobs as the pool may have threads; one fewer would leave a thread free to
    // run the import.
    BusyPool() : m_gates(std::make_shared<Gates>()), m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            // Each job owns a share of the gates, so the semaphores live until the last job has
            // left acquire().
            QThreadPool::globalInstance()->start([gates = m_gates] {
                gates->started.release();
                gates->release.acquire();
            });
        }
        // Waits until every blocking job is running. Without this an import could be queued while
        // a thread is still free.
        m_gates->started.acquire(m_threads);
    }
    // Frees the threads even when an assertion ends the test early; otherwise the global pool
    // would stay blocked for later tests.
    ~BusyPool() { release(); }
    BusyPool(const BusyPool&) = delete;
    BusyPool& operator=(const BusyPool&) = delete;

    // The count is swapped for zero, so the destructor's call after an explicit release adds no
    // further permits.
    void release() { m_gates->release.release(std::exchange(m_threads, 0)); }

private:
    struct Gates {
        QSemaphore started;
        QSemaphore release;
    };
    std::shared_ptr<Gates> m_gates;
    int m_threads;
};

// The synchronous import's outcome: the route, or the text of its GpxFormatError.
using Outcome = std::variant<CourseRoute, std::string>;

// Catches the importer's own error only; other exceptions escape and fail the test.
Outcome outcomeOf(const std::function<CourseRoute()>& import)
{
    try {
        return import();
    } catch (const GpxFormatError& e) {
        return std::string(e.what());
    }
}

// The same for a finished background task, whose value() throws the stored error again. Both
// overloads give an Outcome, so the two can be compared directly.
template <typename T>
Outcome outcomeOf(const test::TaskResult<T>& result)
{
    try {
        return result.value();
    } catch (const GpxFormatError& e) {
        return std::string(e.what());
    }
    // Any other exception fails the test by escaping.
}

TEST(GpxBackgroundImportTest, GivesTheSameRoutesAsTheSynchronousImport)
{
    const struct Case {
        const char* file;
        std::optional<QString> name;
    } cases[] = {
        {"device_track_1_1.gpx", std::nullopt},
        {"planner_route_1_1.gpx", QStringLiteral("Vuelta al lago")},
        {"coursepointer__rwgps-cptr003.gpx", std::nullopt},
        {"gpx_1_0_track.gpx", std::nullopt},
    };
    // Settings other than the default 10 m step: a job that built its own default importer would
    // return a different route.
    const GpxImporter importer(GpxImporter::Settings{.stepMeters = 25.0, .smoothWindowMeters = 100.0});
    for (const Case& c : cases) {
        const QString path = kDataDir + QString::fromUtf8(c.file);
        const CourseRoute expected = importer.parseFile(path, c.name);
        // Makes sure there is a real profile to compare before the background results are held
        // against it.
        ASSERT_GE(expected.points.size(), 2u) << c.file;

        // All three are started before the first wait, so they may run side by side with the same
        // importer.
        auto fromFile = test::track(parseGpxFileInBackground(importer, path, c.name));
        auto fromBytes = test::track(parseGpxInBackground(importer, contentsOf(path), c.name));
        auto fromText = test::track(parseGpxTextInBackground(importer, QString::fromUtf8(contentsOf(path)), c.name));
        ASSERT_TRUE(test::waitDone(fromFile)) << c.file;
        ASSERT_TRUE(test::waitDone(fromBytes)) << c.file;
        ASSERT_TRUE(test::waitDone(fromText)) << c.file;
        // The importer's settings travel with the job.
        EXPECT_EQ(fromFile.value(), expected) << c.file;
        EXPECT_EQ(fromBytes.value(), expected) << c.file;
        EXPECT_EQ(fromText.value(), expected) << c.file;
    }
}

TEST(GpxBackgroundImportTest, RunsOnThePoolWhileTheUiLoopTurns)
{
    const QString path = kDataDir + QStringLiteral("device_track_1_1.gpx");
    const CourseRoute expected = GpxImporter().parseFile(path);

    // Set up after the reference route is parsed and before the imports are started, so that both
    // of them have to queue.
    BusyPool busy;
    auto fromFile = test::track(parseGpxFileInBackground(GpxImporter(), path));
    // The importer and the bytes are temporaries, gone before the pool gets to the job, so the job
    // needs its own copies.
    auto fromBytes = test::track(parseGpxInBackground(GpxImporter(), contentsOf(path)));
    // Had the import run on the calling thread, both would be done by now.
    EXPECT_FALSE(fromFile.done());
    EXPECT_FALSE(fromBytes.done());
    // Turning the loop delivers anything already finished; both imports are still queued behind
    // the blocked threads.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fromFile.done());
    EXPECT_FALSE(fromBytes.done());

    busy.release();
    ASSERT_TRUE(test::waitDone(fromFile));
    ASSERT_TRUE(test::waitDone(fromBytes));
    EXPECT_EQ(fromFile.value(), expected);
    EXPECT_EQ(fromBytes.value(), expected);
}

TEST(GpxBackgroundImportTest, FailuresArriveAsTheImportersOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tooBigFile = dir.filePath(QStringLiteral("huge.gpx"));
    {
        // The block closes the file before it is imported. Setting the size alone avoids writing
        // 64 MiB of content.
        QFile sparse(tooBigFile);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(GpxImporter::kMaxBytes + 1));
    }
    const QString notGpxFile = dir.filePath(QStringLiteral("notes.gpx"));
    {
        QFile file(notGpxFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<notes><note>Llevar agua</note></notes>");
    }

    // The inputs cover failures of the bytes themselves and of the file around them. The variant's
    // type picks the background function below.
    const struct Case {
        const char* name;
        std::variant<QByteArray, QString> input; // bytes, or a file's path
    } cases[] = {
        {"not XML", QByteArray("just text")},
        {"no points", QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"></gpx>")},
        {"not UTF-8", QByteArray("<gpx name=\"\xff\"/>")},
        {"too big", QByteArray(GpxImporter::kMaxBytes + 1, ' ')},
        {"missing file", dir.filePath(QStringLiteral("gone.gpx"))},
        {"file over the limit", tooBigFile},
        {"file without points", notGpxFile},
    };
    const GpxImporter importer;
    for (const Case& c : cases) {
        Outcome expected;
        test::TaskResult<CourseRoute> result;
        if (const auto* bytes = std::get_if<QByteArray>(&c.input)) {
            expected = outcomeOf([&] { return importer.parse(*bytes); });
            result = test::track(parseGpxInBackground(importer, *bytes));
        } else {
            const QString& path = std::get<QString>(c.input);
            expected = outcomeOf([&] { return importer.parseFile(path); });
            result = test::track(parseGpxFileInBackground(importer, path));
        }
        // The reference must itself be a failure; otherwise two equal routes would pass as a
        // matching error.
        ASSERT_TRUE(std::holds_alternative<std::string>(expected)) << c.name;
        ASSERT_TRUE(test::waitDone(result)) << c.name;
        EXPECT_EQ(outcomeOf(result), expected) << c.name;
    }
}

} // namespace
