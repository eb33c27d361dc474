/*
 * Runs the route picker screen together with the real file panel, from the tap on the import card
 * to the route that comes back. The fixture writes a small GPX file, builds a window with a
 * navigator, and pushes the picker as a page whose result is tracked. One test chooses the file
 * and waits for the import, the other leaves the page while the dialog is open. openPicker() must
 * come before tapImport(), which uses the screen it creates.
 */
#include "backend/account_controller.h"
#include "coro_helpers.h"
#include "fake_keychain.h"
#include "fake_scheduler.h"
#include "l10n/l10n.h"
#include "loopback_wait.h"
#include "qt_file_panel.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/pickers/route_picker_screen.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

std::vector<QFileDialog*> fileDialogs()
{
    std::vector<QFileDialog*> found;
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w))
            found.push_back(d);
    }
    return found;
}

// The route picker with the Linux open panel: the rider's file comes through a real QFileDialog, and the window
// keeps running while it is open and while the file is imported.
class RoutePickerFilePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile file(route());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray gpx = "<gpx><trk><name>Costanera</name><trkseg>";
        // Thirty points along the equator, 0.0009 degrees or about 100 m apart, so the track is
        // about 2.9 km long and climbs from 20 to 49 m.
        for (int i = 0; i < 30; ++i)
            gpx += "<trkpt lat=\"0\" lon=\"" + QByteArray::number(i * 0.0009, 'f', 6) + "\"><ele>"
                 + QByteArray::number(20 + i) + "</ele></trkpt>";
        file.write(gpx + "</trkseg></trk></gpx>");
        // Closing writes out the buffered bytes, so the import later reads the complete file.
        file.close();

        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator;
        layout->addWidget(navigator);
        // A page beneath the picker, so that back() has somewhere to return to.
        navigator->setRoot(new QLabel(QStringLiteral("hub")));
        snackBars = new SnackBarHost(&window, scheduler);
        window.resize(600, 800);
        window.show();
    }

    void TearDown() override
    {
        for (QFileDialog* d : fileDialogs())
            delete d;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString route() const { return dir.filePath(QStringLiteral("costanera.gpx")); }

    void openPicker()
    {
        screen = new RoutePickerScreen({accounts, panel, lookupL10n(u"es"), {}}, {clock, scheduler, *snackBars});
        result = test::track(navigator->push<PickedRoute>(screen));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QFileDialog* tapImport()
    {
        // The import card is expected to be the last one; the check on its kind reports it if the
        // order of the cards changes.
        RoutePickerCardView* import = screen->cardViews().back();
        EXPECT_EQ(import->card().kind, RoutePickerCard::Kind::ImportGpx);
        QTest::mouseClick(import, Qt::LeftButton, {}, import->rect().center());
        const auto dialogs = fileDialogs();
        EXPECT_EQ(dialogs.size(), 1u);
        return dialogs.empty() ? nullptr : dialogs.front();
    }

    QTemporaryDir dir;
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeKeychain keychain;
    AccountController accounts{keychain, scheduler,
                               AccountController::Settings{QStringLiteral("http://127.0.0.1:9"), {}}};
    QtFilePanel panel{dir.path()};
    // Declared after the panel, accounts and scheduler and so destroyed before them: the widgets
    // inside go while the objects they refer to still exist.
    QWidget window;
    Navigator* navigator = nullptr;
    SnackBarHost* snackBars = nullptr;
    // Becomes null by itself when the page is deleted, which happens outside the control of the
    // fixture.
    QPointer<RoutePickerScreen> screen;
    test::TaskResult<std::optional<PickedRoute>> result;
};

TEST_F(RoutePickerFilePanelTest, TheChosenFileComesBackAsARouteWithoutAWorld)
{
    openPicker();
    QFileDialog* dialog = tapImport();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("GPX (*.gpx *.GPX)")});
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // The dialog is a window of its own, so its parent is asked for the window it lies in.
    EXPECT_EQ(dialog->window()->parentWidget()->window(), &window);
    EXPECT_FALSE(result.done()) << "the panel does not hold up the loop";

    dialog->selectFile(route());
    static_cast<QDialog*>(dialog)->accept();
    // Importing goes on after the dialog has closed, so the event loop has to run before the
    // result is there.
    ASSERT_TRUE(test::waitDone(result));
    const auto picked = result.value();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->worldId, std::nullopt);
    // The name comes from the track inside the file, with a capital C, and not from the file name
    // costanera.gpx.
    EXPECT_EQ(picked->route.name, QStringLiteral("Costanera"));
}

TEST_F(RoutePickerFilePanelTest, TheDialogClosesWhenTheRiderLeavesThePicker)
{
    openPicker();
    ASSERT_TRUE(tapImport());
    navigator->back();
    ASSERT_TRUE(result.done());
    EXPECT_FALSE(result.value());
    // No deferred deletions are delivered before this check, so the dialog must already have been
    // destroyed by back() itself.
    EXPECT_TRUE(fileDialogs().empty()) << "gone with the page, before the page itself is deleted";
}

} // namespace
