/*
 * Checks how the path of the checked-rides file follows from the database path, and that a set of
 * rides comes back unchanged after being written.
 */
#include "data/checked_rides.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(CheckedRides, ADatabaseInMemoryHasNoFile)
{
    // Both URI spellings count as in memory, whether by name or by mode.
    for (const char* path : {"", ":memory:", "file::memory:?cache=shared", "file:rides?mode=memory"})
        EXPECT_TRUE(checkedRidesPath(QString::fromLatin1(path)).isEmpty()) << path;
    EXPECT_EQ(checkedRidesPath(QStringLiteral("/data/quorvane.sqlite")),
              QStringLiteral("/data/quorvane.sqlite.distance-checks"));
}

TEST(CheckedRides, WhatIsWrittenReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("checks"));
    // Both sets go to one path, so the second write must replace the first; -5 checks that the
    // sign is kept.
    for (const CheckedRides& rides :
         {CheckedRides{}, CheckedRides{{QStringLiteral("00000000-0000-4000-8000-000000000001"), 1'704'067'200},
                                       {QStringLiteral("00000000-0000-4000-8000-000000000002"), -5}}}) {
        writeCheckedRides(path, rides);
        EXPECT_EQ(readCheckedRides(path), rides);
    }
}

} // namespace
