/*
 * Drives the Qt file panel through real QFileDialog widgets and checks what its openFile() task
 * returns. A test starts the task, finds the open dialog among the application's widgets, then
 * confirms, cancels or destroys it and expects the task to be done straight after. Confirming
 * yields the path, every other end yields nothing. No event loop runs on its own here, so deferred
 * deletions are delivered by hand before a test checks that the dialog is gone.
 */
#include "qt_file_panel.h"

#include "coro_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

// Only the label and the suffixes show up in the dialog's name filter; the type identifiers leave
// no trace in it.
const FileTypeGroup kGpx{.label = QStringLiteral("GPX"),
                         .suffixes = {QStringLiteral("gpx")},
                         .typeIdentifiers = {QStringLiteral("public.xml"), QStringLiteral("public.data")}};

std::vector<QFileDialog*> fileDialogs()
{
    std::vector<QFileDialog*> found;
    // allWidgets() also lists hidden widgets and children, so a dialog is found with or without a
    // page as its parent, and one that is closed but not yet deleted still counts.
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w))
            found.push_back(d);
    }
    return found;
}

// The file dialog answers a name it cannot find with a modal message box, whose nested loop nothing in a test would
// ever end. The box is refused as soon as it shows and its text kept, so such a run fails instead of hanging.
class MessageBoxRefuser : public QObject {
public:
    // A filter on the application object sees the events of all widgets in the GUI thread, so the
    // box is caught without knowing who created it.
    MessageBoxRefuser() { qApp->installEventFilter(this); }
    ~MessageBoxRefuser() override { qApp->removeEventFilter(this); }

    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                texts << box->text();
                // A modal box is shown before its nested loop starts, so rejecting it right here
                // would come too early to end that loop. Queued, the call runs inside the loop.
                QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
            }
        }
        // The event is only watched; returning true would keep it from the box.
        return false;
    }
};

class QtFilePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The file must really exist, because the dialog accepts existing files only. Its name has
        // spaces, so the path has to survive them too.
        QFile file(route());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<gpx/>");
    }
    void TearDown() override
    {
        // A test that failed halfway may leave its dialog open, and the next test's onlyDialog()
        // would then count two.
        for (QFileDialog* d : fileDialogs())
            delete d;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString route() const { return m_dir.filePath(QStringLiteral("Vuelta al lago.gpx")); }

    static QFileDialog* onlyDialog()
    {
        const auto dialogs = fileDialogs();
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. Callers check for null instead.
        EXPECT_EQ(dialogs.size(), 1u);
        return dialogs.empty() ? nullptr : dialogs.front();
    }

    // Chooses the route as a rider would and confirms it through the dialog's own checks.
    void chooseRoute(QFileDialog* dialog)
    {
        dialog->selectFile(route());
        ASSERT_EQ(dialog->selectedFiles(), QStringList{route()});
        // QFileDialog keeps accept() protected; through QDialog it still runs the file dialog's own checks.
        static_cast<QDialog*>(dialog)->accept();
        EXPECT_TRUE(m_refuser.texts.isEmpty()) << m_refuser.texts.join(u'|').toStdString();
    }

    QTemporaryDir m_dir;
    MessageBoxRefuser m_refuser;
};

TEST_F(QtFilePanelTest, NameFilterOffersEachSuffixInBothCases)
{
    // A suffix gives its own spelling, then lower and upper case, without repeats: "png" gives two
    // patterns, "Jpg" three. With no suffixes the filter is a plain *.
    const struct Case {
        FileTypeGroup types;
        const char* expected;
    } cases[] = {
        {kGpx, "GPX (*.gpx *.GPX)"},
        {{.label = QStringLiteral("Imagen"), .suffixes = {QStringLiteral("png"), QStringLiteral("Jpg")}},
         "Imagen (*.png *.PNG *.Jpg *.jpg *.JPG)"},
        {{.label = QStringLiteral("Cualquiera")}, "Cualquiera (*)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtFilePanel::nameFilterFor(c.types), QString::fromUtf8(c.expected)) << c.expected;
}

TEST_F(QtFilePanelTest, OffersOneExistingFileModalToThePageWithoutBlocking)
{
    QWidget page;
    QtFilePanel panel(m_dir.path());
    const auto result = test::track(panel.openFile(kGpx, &page));
    EXPECT_FALSE(result.done()); // the event loop goes on while the panel is open

    QFileDialog* dialog = onlyDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &page);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("GPX (*.gpx *.GPX)")});
    // Canonical paths on both sides, as the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(m_dir.path()).canonicalPath());

    chooseRoute(dialog);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), route());
    // The dialog is deleted later rather than at once, so it is still among the widgets until this
    // call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(fileDialogs().empty());
}

TEST_F(QtFilePanelTest, EndsWithNothingWhenCancelledOrWhenThePageGoes)
{
    enum class End { Cancel, ClosePanel, DestroyPage };
    const struct Case {
        const char* name;
        End end;
    } cases[] = {{"cancelled", End::Cancel}, {"panel closed", End::ClosePanel}, {"page destroyed", End::DestroyPage}};
    for (const Case& c : cases) {
        // Held by pointer so that one case can destroy the page while its dialog is open.
        auto page = std::make_unique<QWidget>();
        QtFilePanel panel(m_dir.path());
        const auto result = test::track(panel.openFile(kGpx, page.get()));
        QFileDialog* dialog = onlyDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        // A file chosen but not confirmed is no answer.
        dialog->selectFile(route());
        EXPECT_FALSE(result.done()) << c.name;

        switch (c.end) {
        case End::Cancel:
            dialog->reject();
            break;
        case End::ClosePanel:
            dialog->close();
            break;
        case End::DestroyPage:
            // The dialog is a child of the page and dies with it, without being accepted or
            // rejected first. The task must still end instead of waiting forever.
            page.reset();
            break;
        }
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_EQ(result.value(), std::nullopt) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(fileDialogs().empty()) << c.name;
    }
}

TEST_F(QtFilePanelTest, WorksWithoutAPage)
{
    QtFilePanel panel(m_dir.path());
    const auto result = test::track(panel.openFile(kGpx, nullptr));
    QFileDialog* dialog = onlyDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    chooseRoute(dialog);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), route());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(fileDialogs().empty());
}

TEST_F(QtFilePanelTest, AStartFolderThatIsGoneOpensAtHomeNotInTheWorkingDirectory)
{
    const QByteArray home = qgetenv("HOME");
    // Set up before HOME is changed, so the old value also comes back when an ASSERT leaves the
    // test early.
    const auto restore = qScopeGuard([&] { qputenv("HOME", home); });
    qputenv("HOME", m_dir.path().toUtf8());
    // The folder "gone" was not created. HOME points to its parent, so the dialog opening there
    // shows that home was used and not the working directory.
    QtFilePanel panel(m_dir.filePath(QStringLiteral("gone")));
    const auto result = test::track(panel.openFile(kGpx, nullptr));
    QFileDialog* dialog = onlyDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath().toStdString(),
              QDir(m_dir.path()).canonicalPath().toStdString());
    dialog->reject();
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
}

TEST_F(QtFilePanelTest, ThePanelMayGoBeforeItsDialog)
{
    QWidget page;
    auto panel = std::make_unique<QtFilePanel>(m_dir.path());
    const auto result = test::track(panel->openFile(kGpx, &page));
    // The dialog belongs to the page and the task must not touch the panel any more, so choosing a
    // file still gives the result.
    panel.reset();
    QFileDialog* dialog = onlyDialog();
    ASSERT_NE(dialog, nullptr);
    chooseRoute(dialog);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), route());
}

} // namespace
