/*
 * Writes rides through SessionExport into a temporary folder, offers them to a fake share service
 * and checks the names, the bytes on disk and the errors that come back. Most tests build a
 * synthetic ride with rideNamed, run the returned coroutine through test::track and compare the
 * file with what FitActivityEncoder gives for the same ride. The target folder lies two levels
 * below the temporary directory and does not exist at first, so the first write has to make it.
 * The fixture is built anew for each test, so neither files nor share offers carry over.
 */
#include "export/session_export.h"

#include "core/atomic_file.h"
#include "coro_helpers.h"
#include "fake_share_service.h"
#include "file_size_limit.h"
#include "zone_override.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Fixed, so that tests can spell out in full the file names that carry the start.
const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} + 8h;

// Builds one sample per second, the first at 1 s and the last at the full duration. The 120 s
// default therefore ends at 960 m, with power cycling through 200 to 239 W and interval index 0
// for the first sixty samples and 1 for the rest. Equal arguments give equal rides, so a test can
// rebuild a ride instead of keeping it, and another length gives other file contents under the
// same name.
RecordedSession rideNamed(std::optional<QString> name, int seconds = 120)
{
    RecordedSession ride{.id = QStringLiteral("ride"),
                         .startedAt = kStart,
                         .duration = std::chrono::seconds{seconds},
                         .workoutName = std::move(name),
                         .ftpWatts = 250};
    for (int i = 0; i < seconds; ++i) {
        ride.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                              .timestamp = kStart + std::chrono::seconds{i + 1},
                                              .power = 200 + i % 40,
                                              .distanceMeters = 8.0 * (i + 1),
                                              .intervalIndex = i / 60});
    }
    return ride;
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing export shows up as a mismatch with
    // the encoded bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SessionExportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Both levels are missing at the start of a test. One test puts a plain file at "data" to make
    // the folder impossible to create.
    QString folder() const { return m_dir.filePath(QStringLiteral("data/kestrovel")); }

    QTemporaryDir m_dir;
    FakeShareService m_share;
};

TEST_F(SessionExportTest, FileNameComesFromTheActivityTitle)
{
    // A ride without a workout name gets a default title. Characters that do not belong in a file
    // name become spaces, and runs of spaces shrink to one: "a/b: 8%" turns into "a b 8%", where
    // the colon and the space after it leave a single space. The percent sign stays.
    const struct Case {
        std::optional<QString> workoutName;
        QString expected;
    } cases[] = {
        {QStringLiteral("Sweet Spot"), QStringLiteral("Kestrovel - Sweet Spot.fit")},
        {std::nullopt, QStringLiteral("Kestrovel - Rodada libre.fit")},
        {QStringLiteral("Subida a/b: 8%"), QStringLiteral("Kestrovel - Subida a b 8%.fit")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionExport::fileNameFor(rideNamed(c.workoutName, 1)), c.expected);
}

TEST_F(SessionExportTest, WritesTheEncodedRideIntoTheFolderCreatingIt)
{
    const SessionExport exporter(m_share, folder());
    const RecordedSession ride = rideNamed(QStringLiteral("Sweet Spot"));

    const auto written = test::track(exporter.writeFit(ride));
    ASSERT_TRUE(written.done());
    const QString path = written.value();
    EXPECT_EQ(path, QDir(folder()).filePath(QStringLiteral("Kestrovel - Sweet Spot.fit")));
    EXPECT_EQ(contentsOf(path), FitActivityEncoder{}.encode(ride));

    // A later ride of the same name replaces the file.
    const RecordedSession shorter = rideNamed(QStringLiteral("Sweet Spot"), 30);
    ASSERT_EQ(test::track(exporter.writeFit(shorter)).value(), path);
    EXPECT_EQ(contentsOf(path), FitActivityEncoder{}.encode(shorter));
    // Hidden files are counted too, so a temporary file left beside the export would raise the
    // count above one.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(SessionExportTest, ANewFileTakesTheStartAndACounterAndNeverReplacesAnother)
{
    // kStart is 08:00 UTC: 10:00 in Madrid in May.
    const test::ZoneOverride madrid("Europe/Madrid");
    // The zone has to be overridden before the writes below, because the start in the file name is
    // given in local time.
    const SessionExport exporter(m_share, folder());
    const QString stem = QStringLiteral("Kestrovel - Sweet Spot 2024-05-01 10.00.00");
    const QString expected[] = {stem + QStringLiteral(".fit"), stem + QStringLiteral(" (2).fit"),
                                stem + QStringLiteral(" (3).fit")};
    // The plain name of writeFit is another file: it neither blocks nor is replaced.
    const QString plain = test::track(exporter.writeFit(rideNamed(QStringLiteral("Sweet Spot"), 5))).value();
    std::vector<std::pair<QString, QByteArray>> written;
    for (int i = 0; i < 3; ++i) {
        // The lengths 10, 11 and 12 s give each ride its own bytes, and the plain file holds a 5 s
        // ride. With equal rides, one file overwriting another would go unnoticed.
        const RecordedSession ride = rideNamed(QStringLiteral("Sweet Spot"), 10 + i);
        const QString path = test::track(exporter.writeNewFit(ride)).value();
        EXPECT_EQ(QFileInfo(path).fileName(), expected[i]);
        written.emplace_back(path, FitActivityEncoder{}.encode(ride));
    }
    // The contents are compared only after the last write, so a later export that replaced an
    // earlier one is caught here.
    for (const auto& [path, bytes] : written)
        EXPECT_EQ(contentsOf(path), bytes) << path.toStdString();
    EXPECT_EQ(contentsOf(plain), FitActivityEncoder{}.encode(rideNamed(QStringLiteral("Sweet Spot"), 5)));
}

TEST_F(SessionExportTest, ALongNameIsCutBeforeTheStartNeverTheStart)
{
    const test::ZoneOverride utc("UTC");
    const SessionExport exporter(m_share, folder());
    // The letter takes two bytes in UTF-8, so the title alone needs 600 bytes. A cut that counted
    // 255 characters would still leave a name too long for the usual file systems.
    const QString path = test::track(exporter.writeNewFit(rideNamed(QString(300, u'\u00e9'), 1))).value();
    const QString name = QFileInfo(path).fileName();
    EXPECT_LE(name.toUtf8().size(), 255);
    // The leading space belongs to the check: the cut title must still be parted from the start,
    // and the start and suffix must survive whole.
    EXPECT_TRUE(name.endsWith(QStringLiteral(" 2024-05-01 08.00.00.fit"))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(SessionExportTest, UsesTheEncoderItWasGiven)
{
    const FitActivityEncoder encoder{.manufacturer = 1, .product = 2, .serialNumber = 3};
    const SessionExport exporter(m_share, folder(), encoder);
    const RecordedSession ride = rideNamed(QStringLiteral("Z2"));
    // The expected bytes come from the same encoder that was handed over, so the ids set in it
    // have to reach the file.
    EXPECT_EQ(contentsOf(test::track(exporter.writeFit(ride)).value()), encoder.encode(ride));
}

TEST_F(SessionExportTest, AFailedWriteReachesTheCallerAndKeepsTheEarlierFile)
{
    const SessionExport exporter(m_share, folder());
    // This ride must encode to more than the 2048 bytes allowed below, or the write would succeed.
    // Its 600 samples see to that, while the 5 s ride is written before the limit applies.
    const RecordedSession ride = rideNamed(QStringLiteral("Sweet Spot"), 600);
    const QString path = test::track(exporter.writeFit(rideNamed(QStringLiteral("Sweet Spot"), 5))).value();
    const QByteArray earlier = contentsOf(path);

    // Declared outside the block so that the outcome outlives the limit, which is lifted before
    // the checks run.
    test::TaskResult<QString> failed;
    {
        const test::FileSizeLimit diskFull(2048);
        failed = test::track(exporter.writeFit(ride));
    }
    ASSERT_TRUE(failed.done());
    EXPECT_THROW(failed.value(), FileWriteError);
    EXPECT_EQ(contentsOf(path), earlier);
    // The earlier file must be the only entry, hidden ones included: a failed write may not leave
    // a partial file behind.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

TEST_F(SessionExportTest, AFolderThatCannotBeMadeFailsTheWrite)
{
    QFile blocker(m_dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder must go
    blocker.close();
    const SessionExport exporter(m_share, folder());

    const auto written = test::track(exporter.writeFit(rideNamed(QStringLiteral("Z2"))));
    ASSERT_TRUE(written.done());
    EXPECT_TRUE(written.failed());
    // Only a part of the message is matched, so the rest of the text may change without breaking
    // the test.
    EXPECT_NE(written.errorMessage().find("No se pudo escribir"), std::string::npos);

    // Sharing writes the file first, so the same folder problem surfaces as a FileWriteError
    // rather than a ShareError, and the share service receives no offer.
    const auto shared = test::track(exporter.shareFit(rideNamed(QStringLiteral("Z2"))));
    ASSERT_TRUE(shared.done());
    EXPECT_THROW(shared.value(), FileWriteError);
    EXPECT_TRUE(m_share.offers().empty());
}

TEST_F(SessionExportTest, SharesTheWrittenFileAsAFitActivity)
{
    const SessionExport exporter(m_share, folder());
    // The workout name already carries the app name and a date. The expected title is just
    // "Kestrovel - Sweet Spot", so the prefix must not be doubled and the trailing date must go.
    const RecordedSession ride = rideNamed(QStringLiteral("Kestrovel - Sweet Spot - 2024-05-01"));
    // Dismissed differs from the Success that the fake gives by default, which shows that the
    // service's own result is passed on.
    m_share.setResult(ShareResult{.status = ShareStatus::Dismissed});

    const auto shared = test::track(exporter.shareFit(ride));
    ASSERT_TRUE(shared.done());
    EXPECT_EQ(shared.value(), ShareResult{.status = ShareStatus::Dismissed});

    ASSERT_EQ(m_share.offers().size(), 1u);
    const auto& offer = m_share.offers().front();
    EXPECT_EQ(offer.request,
              (ShareRequest{.filePath = QDir(folder()).filePath(QStringLiteral("Kestrovel - Sweet Spot.fit")),
                            .mimeType = QStringLiteral("application/vnd.ant.fit"),
                            .fileName = QStringLiteral("Kestrovel - Sweet Spot.fit"),
                            .subject = QStringLiteral("Kestrovel - Sweet Spot")}));
    // The file is complete on disk before the sheet opens.
    EXPECT_EQ(offer.fileBytes, FitActivityEncoder{}.encode(ride));
}

TEST_F(SessionExportTest, AShareFailureReachesTheCaller)
{
    m_share.failNext(QStringLiteral("No hay dónde compartir"));
    // The exporter is a temporary that dies at the end of this statement. That works because the
    // share settles within the call, as the check on the next line confirms.
    const auto shared = test::track(SessionExport(m_share, folder()).shareFit(rideNamed(std::nullopt)));
    ASSERT_TRUE(shared.done());
    EXPECT_THROW(shared.value(), ShareError);
    EXPECT_EQ(shared.errorMessage(), "No hay dónde compartir");
    // The next share goes through.
    const auto again = test::track(SessionExport(m_share, folder()).shareFit(rideNamed(std::nullopt)));
    // The scripted failure applies to one share only, so this call gets the fake's default result.
    EXPECT_EQ(again.value().status, ShareStatus::Success);
}

} // namespace
