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
    EXPECT_NO_THROW(noteKeptRide(dir.filePath(QStringLiteral("file")), QStringLiteral("/data/a.fit")));
    EXPECT_TRUE(takeKeptRides(dir.filePath(QStringLiteral("file"))).isEmpty());
}
