/*
 * Drives a share service that hands a file over through a Qt save dialog. A request goes to
 * shareFile, the returned task is tracked and stays unfinished while the dialog is open, and the
 * tests then accept, reject or destroy the dialog to make it finish. The fixture keeps the offered
 * file in one temporary folder and the folder the dialog starts in separate, so a test can tell
 * copying from moving and see whether anything was written. Dialogs are found through the
 * application's widget list or the parent window, because the service does not hand them out.
 */
#include "save_dialog_share_service.h"

#include "coro_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

QByteArray contentsOf(const QString& path)
{
    // A file that cannot be opened reads as empty, so comparing with the non-empty m_bytes also
    // catches a missing copy.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT_TRUE returns from this helper only; the calling test runs on with a recorded failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives each test a fresh temporary tree with "outbox", holding the offered file, and an empty
// "chosen", so a check that "chosen" is empty means the service wrote nothing there.
class SaveDialogShareServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(outbox()));
        ASSERT_TRUE(QDir().mkpath(chosenFolder()));
        writeFile(source(), m_bytes);
    }
    void TearDown() override
    {
        // Services built with a null parent window have no widget to delete their dialog, so one
        // left open by a failed assertion would be counted by the next test. The list is a
        // snapshot, so deleting a dialog does not disturb the loop.
        for (QFileDialog* d : openDialogs())
            delete d;
        // No event loop runs between tests, so deletions queued with deleteLater are carried out
        // here by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString outbox() const { return m_dir.filePath(QStringLiteral("outbox")); }
    QString chosenFolder() const { return m_dir.filePath(QStringLiteral("chosen")); }
    QString source() const { return QDir(outbox()).filePath(QStringLiteral("ride.fit")); }

    ShareRequest request() const
    {
        return ShareRequest{.filePath = source(),
                            .mimeType = QStringLiteral("application/vnd.ant.fit"),
                            .fileName = QStringLiteral("Kestrovel - Sweet Spot.fit"),
                            .subject = QStringLiteral("Kestrovel - Sweet Spot")};
    }

    // Looks through all widgets of the application, not through the service. Only visible dialogs
    // count: one that was closed but still waits for its deletion is left out.
    static std::vector<QFileDialog*> openDialogs()
    {
        std::vector<QFileDialog*> found;
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                found.push_back(d);
        }
        return found;
    }

    static QFileDialog* theDialog()
    {
        const auto dialogs = openDialogs();
        // EXPECT, not ASSERT, because a fatal assertion cannot return a value. With no dialog open
        // the result is null, which callers must check before they use it.
        EXPECT_EQ(dialogs.size(), 1u);
        return dialogs.empty() ? nullptr : dialogs.front();
    }

    QTemporaryDir m_dir;
    // The literal has nine characters, so a length of 10 takes in its closing zero byte as well. A
    // copy that treated the content as text and stopped at a zero would not match.
    const QByteArray m_bytes = QByteArray("\x0e\x20 a ride", 10);
};

TEST_F(SaveDialogShareServiceTest, OffersASaveDialogWithTheSuggestedNameWithoutBlocking)
{
    SaveDialogShareService service(nullptr, chosenFolder());
    const auto result = test::track(service.shareFile(request()));
    EXPECT_FALSE(result.done()); // the event loop goes on while the dialog is open

    QFileDialog* dialog = theDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kestrovel - Sweet Spot"));
    // The suggested name is already joined to the start folder, so accepting without touching
    // anything gives a full path.
    EXPECT_EQ(dialog->selectedFiles(),
              QStringList{QDir(chosenFolder()).filePath(QStringLiteral("Kestrovel - Sweet Spot.fit"))});
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("FIT (*.fit)")});

    // QFileDialog keeps accept() protected; through QDialog it still runs the file dialog's own checks.
    static_cast<QDialog*>(dialog)->accept();
    // No events are processed between accept() and this check: the copy and the task's completion
    // must happen within the accept call itself.
    ASSERT_TRUE(result.done());
    const QString saved = QDir(chosenFolder()).filePath(QStringLiteral("Kestrovel - Sweet Spot.fit"));
    EXPECT_EQ(result.value(), (ShareResult{.status = ShareStatus::Success, .destination = saved}));
    EXPECT_EQ(contentsOf(saved), m_bytes);
    EXPECT_EQ(contentsOf(source()), m_bytes); // the offered file is left where it was
}

TEST_F(SaveDialogShareServiceTest, CopiesWhereTheRiderChooses)
{
    SaveDialogShareService service(nullptr, chosenFolder());
    const auto result = test::track(service.shareFile(request()));
    QFileDialog* dialog = theDialog();
    ASSERT_NE(dialog, nullptr);

    // A path directly under the temporary root, outside the start folder, and with a name other
    // than the suggested one, so neither can come from the request.
    const QString elsewhere = m_dir.filePath(QStringLiteral("mi salida.fit"));
    dialog->selectFile(elsewhere);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value().destination, elsewhere);
    EXPECT_EQ(contentsOf(elsewhere), m_bytes);
}

TEST_F(SaveDialogShareServiceTest, ReplacesAFileTheRiderAgreedToOverwrite)
{
    const QString existing = QDir(chosenFolder()).filePath(QStringLiteral("old.fit"));
    // These 21 bytes are more than the 10 of m_bytes. Writing over them without truncating would
    // leave 11 old bytes at the end and fail the comparison below.
    writeFile(existing, "an older, longer file");
    SaveDialogShareService service(nullptr, chosenFolder());
    const auto result = test::track(service.shareFile(request()));
    QFileDialog* dialog = theDialog();
    ASSERT_NE(dialog, nullptr);

    // Past the dialog's own overwrite question, which the test does not drive.
    dialog->selectFile(existing);
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value().status, ShareStatus::Success);
    EXPECT_EQ(contentsOf(existing), m_bytes);
}

// Two ways to end without a choice: the dialog is rejected, or its parent window is destroyed and
// takes the dialog with it. Both must finish the task with Dismissed, since a caller awaiting it
// would otherwise hang.
TEST_F(SaveDialogShareServiceTest, ACancelledOrVanishedDialogIsDismissed)
{
    const struct Case {
        const char* name;
        bool closeWindow;
    } cases[] = {{"cancelled", false}, {"window closed", true}};
    for (const auto& c : cases) {
        auto window = std::make_unique<QWidget>();
        SaveDialogShareService service(window.get(), chosenFolder());
        const auto result = test::track(service.shareFile(request()));
        QFileDialog* dialog = nullptr;
        // The search goes through this round's own window, so a dialog from the round before
        // cannot be picked up. It also shows that the dialog is a child of the window, which the
        // second case relies on.
        for (QFileDialog* d : window->findChildren<QFileDialog*>())
            dialog = d;
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_FALSE(result.done()) << c.name;

        // Destroying the window deletes its child dialog without accept() or reject() being
        // called, and the service object is still alive at that moment.
        if (c.closeWindow)
            window.reset();
        else
            dialog->reject();
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_EQ(result.value(), ShareResult{.status = ShareStatus::Dismissed}) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(QDir(chosenFolder()).isEmpty());
}

// The source is checked before the first suspension, so the task is finished as soon as shareFile
// returns and the rider is not asked for a place for a file that cannot be copied.
TEST_F(SaveDialogShareServiceTest, AMissingFileFailsBeforeAnyDialog)
{
    SaveDialogShareService service(nullptr, chosenFolder());
    ShareRequest missing = request();
    missing.filePath = QDir(outbox()).filePath(QStringLiteral("gone.fit"));
    const auto result = test::track(service.shareFile(missing));
    ASSERT_TRUE(result.done());
    // A failed task counts as done; its exception comes out only when value() is called.
    EXPECT_THROW(result.value(), ShareError);
    EXPECT_TRUE(openDialogs().empty());
}

TEST_F(SaveDialogShareServiceTest, AFailedCopyReachesTheCaller)
{
    SaveDialogShareService service(nullptr, chosenFolder());
    const auto result = test::track(service.shareFile(request()));
    QFileDialog* dialog = theDialog();
    ASSERT_NE(dialog, nullptr);

    ASSERT_TRUE(QFile::remove(source())); // gone while the dialog was open
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(result.done());
    EXPECT_THROW(result.value(), ShareError);
    // Only a part of the message is compared, which shows that the failure came from reading the
    // source and not from writing the copy.
    EXPECT_NE(result.errorMessage().find("No se pudo leer"), std::string::npos);
    // The failed copy must not leave an empty or partial file under the chosen name.
    EXPECT_TRUE(QDir(chosenFolder()).isEmpty());
}

// HOME and the XDG settings folder pointed at a test's folders for as long as it lives, so that the documents
// folder is one the test makes or leaves out.
class ScopedHome {
public:
    explicit ScopedHome(const QString& home) : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", home.toUtf8());
        // No user-dirs.dirs there: the documents folder is $HOME/Documents.
        qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toUtf8());
    }
    // A copy would put the old environment back a second time, possibly while another scope still
    // needs its own values.
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    ~ScopedHome()
    {
        qputenv("HOME", m_home);
        qputenv("XDG_CONFIG_HOME", m_config);
    }

private:
    QByteArray m_home;
    QByteArray m_config;
};

TEST_F(SaveDialogShareServiceTest, OpensInTheDocumentsFolderElseAtHomeNeverInTheWorkingDirectory)
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString documents = QDir(home).filePath(QStringLiteral("Documents"));
    // An empty startFolder means none was given. A given folder that no longer exists falls back
    // to home even though Documents exists in that case, so the two fallbacks differ.
    const struct Case {
        const char* name;
        QString startFolder;
        bool documentsExist;
        QString expected;
    } cases[] = {
        {"documents", {}, true, documents},
        {"no documents folder", {}, false, home},
        {"a start folder", chosenFolder(), false, chosenFolder()},
        {"a start folder that is gone", m_dir.filePath(QStringLiteral("gone")), true, home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(home));
        // Sets up or clears Documents for each case, since the cases share one home.
        // removeRecursively() also returns true when the folder is not there.
        ASSERT_TRUE(c.documentsExist ? QDir().mkpath(documents) : QDir(documents).removeRecursively());
        // Declared before the service and thus destroyed after it, so the changed environment
        // covers the service's whole life.
        ScopedHome scoped(home);
        SaveDialogShareService service(nullptr, c.startFolder);
        const auto result = test::track(service.shareFile(request()));
        QFileDialog* dialog = theDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), c.expected.toStdString());
        EXPECT_EQ(dialog->selectedFiles().join(u',').toStdString(),
                  QDir(c.expected).filePath(request().fileName).toStdString());
        // Closes this round's dialog, because theDialog() in the next round expects exactly one
        // visible.
        dialog->reject();
        ASSERT_TRUE(result.done());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
