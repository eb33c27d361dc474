/*
 * Verifies that writeFileAtomically either puts the complete new content in place or throws
 * FileWriteError and leaves the earlier file as it was. Each test works in its own temporary
 * folder and reads the results back through contentsOf. Failures are provoked with a file size
 * limit and with paths that cannot be written.
 */
#include "core/atomic_file.h"

#include "file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here; the tests compare with non-empty content.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AtomicFileTest, WritesAndReplacesCreatingMissingFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a/b/file.bin"));

    writeFileAtomically(path, "first");
    EXPECT_EQ(contentsOf(path), "first");
    writeFileAtomically(path, "second, longer");
    EXPECT_EQ(contentsOf(path), "second, longer");
    // The listing must hold the target alone, so a helper file left beside it after a successful
    // write would show up.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files),
              QStringList{QStringLiteral("file.bin")});
}

TEST(AtomicFileTest, AFailedWriteLeavesTheEarlierFileAndNoPartialOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ride.fit"));
    writeFileAtomically(path, "the earlier file");

    // Smaller and larger than Qt's write buffer: a cut-off buffered write must fail too.
    for (const qsizetype size : {qsizetype(8 * 1024), qsizetype(64 * 1024)}) {
        // The limit of 1024 bytes is below both sizes. The object lives for one pass of the loop,
        // so it is gone before the folder is examined.
        const test::FileSizeLimit diskFull(1024);
        EXPECT_THROW(writeFileAtomically(path, QByteArray(size, 'x')), FileWriteError) << size;
    }
    EXPECT_EQ(contentsOf(path), "the earlier file");
    // Hidden entries are listed too, so a leftover whose name starts with a dot is also noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ride.fit")});
}

TEST(AtomicFileTest, FailuresNameTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFileAtomically(dir.filePath(QStringLiteral("plain")), "x");
    // Both paths fail because of what is already on disk: the first is an existing folder, and the
    // second needs "plain" to be a folder although it was just written as a file.
    const struct Case {
        const char* name;
        QString path;
    } cases[] = {
        {"a folder where a file must go", dir.path()},
        {"a file where a folder must go", dir.filePath(QStringLiteral("plain/inside.fit"))},
    };
    for (const auto& c : cases) {
        try {
            writeFileAtomically(c.path, "bytes");
            // Reached only when the write did not throw; an exception of another type would leave
            // the test and fail it.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const FileWriteError& e) {
            EXPECT_NE(std::string(e.what()).find(c.path.toStdString()), std::string::npos) << c.name << e.what();
        }
    }
}

} // namespace
