/*
 * Tests the note that remembers FIT files of rides that could not be saved. noteKeptRide adds a
 * path to a note in a folder, takeKeptRides returns the paths and removes the note, and
 * keptRidesText turns them into the rider's notice.
 */
#include "ride/kept_rides.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;

TEST(KeptRidesTest, TheNoteListsEachKeptFileOnceAndIsGoneOnceRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(takeKeptRides(dir.path()).isEmpty()) << "no note, nothing kept";
    noteKeptRide(dir.path(), QStringLiteral("/data/a.fit"));
    noteKeptRide(dir.path(), QStringLiteral("/data/b.fit"));
    // Noting a.fit again moves it to the end instead of listing it twice: a, b, a is read back as
    // b, a.
    noteKeptRide(dir.path(), QStringLiteral("/data/a.fit"));
    EXPECT_EQ(takeKeptRides(dir.path()), (QStringList{QStringLiteral("/data/b.fit"), QStringLiteral("/data/a.fit")}));
    EXPECT_FALSE(QFile::exists(dir.filePath(kKeptRidesNote)));
    EXPECT_TRUE(takeKeptRides(dir.path()).isEmpty());
}

TEST(KeptRidesTest, ANoteInAFolderThatCannotBeWrittenIsLoggedNotThrown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file where the folder should be.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path names a plain file, so no note can be created beneath it. Reading from there gives
    // an empty list as well.
    EXPECT_NO_THROW(noteKeptRide(dir.filePath(QStringLiteral("file")), QStringLiteral("/data/a.fit")));
    EXPECT_TRUE(takeKeptRides(dir.filePath(QStringLiteral("file"))).isEmpty());
}

TEST(KeptRidesTest, TheNoticeNamesEveryKeptFile)
{
    // One path is put inside a singular sentence; with several the text opens with their number
    // and gives each path a line, in the order passed.
    const struct Case {
        QStringList paths;
        QString expected;
    } cases[] = {
        {{QStringLiteral("/data/a.fit")},
         QStringLiteral("Un recorrido no se pudo guardar; su archivo FIT quedó en /data/a.fit")},
        {{QStringLiteral("/data/a.fit"), QStringLiteral("/data/a (2).fit"), QStringLiteral("/otra/b.fit")},
         QStringLiteral("3 recorridos no se pudieron guardar; sus archivos FIT quedaron en:\n/data/a.fit\n"
                        "/data/a (2).fit\n/otra/b.fit")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keptRidesText(c.paths), c.expected);
}
