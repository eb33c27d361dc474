/*
 * Shows the history screen in a real window and works it as a rider would, with keys, clicks,
 * hover and drags, over rides in the real database. open() pushes the screen and settle() then
 * gives database answers, layouts and deferred deletes their turn, so that tests read a finished
 * list. Dialogs, page changes and failures are awaited with waitUntil(), as they come at no fixed
 * moment. Some tests also save a picture of the window.
 */
#include "fake_share_service.h"
#include "history_fixture.h"
#include "navigator_window.h"
#include "render_output.h"
#include "ui/history/delete_ride_dialog.h"
#include "ui/history/history_list.h"
#include "ui/history/history_screen.h"
#include "ui/history/session_detail_screen.h"
#include "ui/kit/button.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

class HistoryScreenTest : public HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        profileId = createProfile();
        window = std::make_unique<QWidget>();
        window->resize(720, 900);
        navigator = new Navigator;
        test::holdNavigator(*window, navigator);
        snackBars = new SnackBarHost(window.get(), scheduler, theme);
        window->show();
    }
    void TearDown() override
    {
        // The screen was given the fixture's store, share service and scheduler, so the window is
        // destroyed while those still live. Deletes posted with deleteLater() are then carried out
        // by hand, as no event loop follows to do it.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    HistoryScreen* open()
    {
        screen = new HistoryScreen({.sessions = *sessions,
                                    .navigator = *navigator,
                                    .snackBars = *snackBars,
                                    .share = &share,
                                    .exportDirectory = QString(),
                                    .clock = clock,
                                    .scheduler = scheduler},
                                   profileId, theme);
        // The result is kept in a member so that it outlives this call.
        pushed = track(navigator->push(screen));
        settle();
        return screen;
    }

    void settle()
    {
        // One pass can start work for the next: an answer changes the rows, and their new layout
        // may ask for another page. A single pass could therefore stop halfway.
        for (int pass = 0; pass < 3; ++pass) {
            drain();
            // The list lays its rows out on a zero timer.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // processEvents() does not carry out deferred deletes, so without this line a closed
            // dialog could still be found by dialog().
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Null means that no dialog is there; tests use this both to wait for one and to show that
    // none came.
    DeleteRideDialog* dialog() const { return window->findChild<DeleteRideDialog*>(); }

    // Pending layouts are sent first, or widgets could be pictured at their old places. The fill
    // is needed because a new QImage starts with undefined pixels.
    QImage render() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        window->render(&image);
        return image;
    }

    // Sends one mouse event straight to the target without moving the real pointer. `buttons` are
    // those still down after the event: the left one for a press or a drag, none for a release or
    // a hover.
    void send(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // In viewport coordinates, so events aimed with it must go to the viewport. Row rideCount() is
    // the end row.
    QRect rowRect(int row) const { return screen->list()->visualRect(screen->model().index(row)); }

    const Theme& theme = appFontsTheme();
    QString profileId;
    FakeShareService share;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    SnackBarHost* snackBars = nullptr;
    HistoryScreen* screen = nullptr;
    TaskResult<void> pushed;
};

TEST_F(HistoryScreenTest, ListsTheFirstPageWithAnEndRowAndLoadsMoreWhenScrolledNearTheEnd)
{
    seedRides(profileId, 95);
    // Days 600 and 601 lie far after the 95 seeded days, so these two rides head the list and the
    // unnamed one is row 0. That makes 97 rides, listed as 30, 60, 90 and then 97.
    save(rideOf(rideId(500), dayStart(600)), profileId);
    RecordedSession freeRide = rideOf(rideId(501), dayStart(601));
    freeRide.workoutName.reset();
    save(freeRide, profileId);
    open();
    EXPECT_EQ(screen->model().rideCount(), 30);
    EXPECT_EQ(screen->model().textsAt(0).title, QStringLiteral("Rodada libre"));
    ASSERT_TRUE(screen->endRowWidget());
    EXPECT_FALSE(screen->retryButton());
    saveRender(render(), QStringLiteral("history_list"));

    QScrollBar* bar = screen->list()->verticalScrollBar();
    // maximum() minus the value is the height still hidden below. 500 stays clear of the 400 px
    // limit, and 399 is the first whole pixel inside it.
    bar->setValue(bar->maximum() - 500);
    settle();
    EXPECT_EQ(screen->model().rideCount(), 30) << "500 px still below: no load";
    bar->setValue(bar->maximum() - 399);
    settle();
    EXPECT_EQ(screen->model().rideCount(), 60);
    // Each loaded page raises maximum(), so the bar is sent to the new bottom on each pass. The
    // guard ends the loop if the list never runs out.
    for (int guard = 0; guard < 10 && !screen->model().isExhausted(); ++guard) {
        bar->setValue(bar->maximum());
        settle();
    }
    EXPECT_EQ(screen->model().rideCount(), 97);
    EXPECT_EQ(screen->model().endRow(), HistoryEndRow::None);
    EXPECT_FALSE(screen->endRowWidget());
}

TEST_F(HistoryScreenTest, TheDeleteKeyAsksAndOnlyBorrarTakesTheRideOutBeforeTheStoreAnswers)
{
    seedRides(profileId, 3);
    open();
    screen->list()->setFocus();
    // The rides read 2, 1, 0 from the top, so row 1 is ride 1.
    screen->list()->setCurrentIndex(screen->model().index(1));

    QTest::keyClick(screen->list(), Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(screen->model().rideCount(), 3) << "cancel keeps the row";

    QTest::keyClick(screen->list(), Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->model().rideCount() == 2; }));
    EXPECT_EQ(screen->model().rowOf(rideId(1)), -1);
    settle();
    EXPECT_FALSE(run(sessions->findById(rideId(1))).value().has_value()) << "deleted in the store";
    // A delete that worked is silent; a snack bar tells only of a refused one.
    EXPECT_FALSE(snackBars->currentText());
}

TEST_F(HistoryScreenTest, TheRowsButtonAndADragToTheLeftAskToo)
{
    seedRides(profileId, 3);
    open();
    QWidget* viewport = screen->list()->viewport();

    // Hover shows the button; a click on it asks.
    const QRect row0 = rowRect(0);
    send(viewport, QEvent::MouseMove, row0.center(), Qt::NoButton);
    EXPECT_EQ(screen->list()->hoveredRow(), 0);
    const QPoint button = historyDeleteButtonRect(QRectF(row0)).center().toPoint();
    send(viewport, QEvent::MouseButtonPress, button, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, button, Qt::NoButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(navigator->top() == screen) << "the button does not open the ride";
    // Ending the dialog without its delete button keeps all three rides for the drags below, whose
    // last checks expect two to be left.
    dialog()->finish();
    settle();

    // A short drag springs back without asking; a long one asks.
    struct Case {
        int distance;
        bool asks;
    };
    // The asking case must come last: its dialog stays open and is the one clicked after the loop.
    for (const Case c : {Case{60, false}, Case{400, true}}) {
        SCOPED_TRACE(c.distance);
        // Starting 200 px right of the middle lets the long drag end 200 px left of it instead of
        // running far off the row.
        const QPoint from = rowRect(2).center() + QPoint(200, 0);
        send(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(viewport, QEvent::MouseMove, from - QPoint(c.distance / 2, 0), Qt::LeftButton);
        send(viewport, QEvent::MouseMove, from - QPoint(c.distance, 0), Qt::LeftButton);
        EXPECT_EQ(screen->list()->draggedRow(), 2);
        // The offset is measured from the press, not from the last move, and is negative to the
        // left: moves to 30 and then 60 px give -60.
        EXPECT_EQ(screen->list()->dragOffset(), -c.distance);
        if (c.asks)
            saveRender(render(), QStringLiteral("history_drag"));
        send(viewport, QEvent::MouseButtonRelease, from - QPoint(c.distance, 0), Qt::NoButton);
        // The row is let go as soon as the button is up, even when the dialog is still to come.
        EXPECT_EQ(screen->list()->draggedRow(), -1);
        settle();
        EXPECT_EQ(dialog() != nullptr, c.asks);
    }
    QTest::mouseClick(dialog()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->model().rideCount() == 2; }));
    EXPECT_EQ(screen->model().rowOf(rideId(0)), -1) << "the dragged row went";
}

TEST_F(HistoryScreenTest, ARefusedDeleteComesBackWithASnackBar)
{
    seedRides(profileId, 3);
    open();
    // The rows are loaded before the database closes, so the list can still be worked and the
    // delete is what fails.
    run(db->close());
    screen->askToDelete(0);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackBars->currentText().has_value(); }));
    EXPECT_EQ(*snackBars->currentText(), QStringLiteral("No se pudo borrar."));
    EXPECT_EQ(screen->model().rideCount(), 3);
    // The newest ride was the one taken out, so it must return to the top and not to the end.
    EXPECT_EQ(screen->model().rideAt(0).id, rideId(2));
}

TEST_F(HistoryScreenTest, TheEmptyViewRefreshesWithF5AndTheButton)
{
    open();
    EXPECT_EQ(screen->model().rideCount(), 0);
    ASSERT_TRUE(screen->emptyView()->isVisible());
    EXPECT_TRUE(screen->emptyView()->findChild<QLabel*>());
    saveRender(render(), QStringLiteral("history_empty"));

    seedRides(profileId, 2);
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_F5);
    // Read before settle() gives the answer of the database its turn.
    EXPECT_TRUE(screen->refreshButton()->isBusy()) << "busy until the first page is in";
    settle();
    EXPECT_FALSE(screen->refreshButton()->isBusy());
    EXPECT_EQ(screen->model().rideCount(), 2);
    EXPECT_TRUE(screen->list()->isVisible());

    // Saves one ride numbered 2 on day 2, newer than rides 0 and 1, so it must appear above them.
    seedRides(profileId, 1, 2);
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->model().rideCount(), 3);
    EXPECT_EQ(screen->model().rideAt(0).id, rideId(2));
}

TEST_F(HistoryScreenTest, AFailedPageShowsItsMessageAndRetryInTheEndRow)
{
    seedRides(profileId, 40);
    open();
    run(db->close());
    screen->list()->verticalScrollBar()->setValue(screen->list()->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return screen->model().loadFailed(); }));
    // The model can report the failure before the list has laid out its end row again, so the
    // widgets are read only after this.
    settle();
    ASSERT_TRUE(screen->retryButton());
    const QLabel* message = screen->endRowWidget()->findChild<QLabel*>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("No se pudo cargar el historial."));
    EXPECT_EQ(screen->model().rideCount(), 30);
    // The end row comes straight after the last ride, so its index is the ride count, here 30.
    const QRect endRect = rowRect(screen->model().rideCount());
    EXPECT_EQ(screen->endRowWidget()->geometry(), endRect) << "the end row's widget fills its row";
    saveRender(render(), QStringLiteral("history_failed"));
}

TEST_F(HistoryScreenTest, ARowOpensItsRide)
{
    seedRides(profileId, 3);
    open();
    screen->list()->setFocus();
    screen->list()->setCurrentIndex(screen->model().index(1));
    QTest::keyClick(screen->list(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SessionDetailScreen*>(navigator->top()) != nullptr; }));
    auto* detail = qobject_cast<SessionDetailScreen*>(navigator->top());
    // The page is on top before its ride has been read, so session() is looked at only once
    // loading ends.
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    EXPECT_EQ(detail->session()->id, rideId(1));

    ASSERT_TRUE(navigator->back());
    ASSERT_TRUE(waitUntil([&] { return navigator->top() == screen; }));
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, rowRect(2).center());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SessionDetailScreen*>(navigator->top()) != nullptr; }));
    // back() closed the page opened by the key, so the pointer is taken anew from the navigator.
    detail = qobject_cast<SessionDetailScreen*>(navigator->top());
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    EXPECT_EQ(detail->session()->id, rideId(0)) << "one click opens the ride";
}

} // namespace
