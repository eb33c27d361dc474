/*
 * Checks the snack bar host of a window: bars queue up, show one at a time for their duration and
 * belong to the window, not to the page that asked for them. A fake scheduler drives the
 * durations, so the tests can stop one millisecond before a bar ends.
 */
#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

class SnackBarHostTest : public ::testing::Test {
protected:
    SnackBarHostTest()
    {
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the window the navigator's parent and thus its owner. The bar host
        // isn't added to the layout, as it places itself along the bottom edge.
        layout->addWidget(nav);
        nav->setRoot(new QLabel(QStringLiteral("hub")));
        window->show();
    }
    ~SnackBarHostTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    // Declared before the bar host, which takes this window in its initialiser.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = new Navigator;
    SnackBarHost* bars = new SnackBarHost(window.get(), scheduler);
};

TEST_F(SnackBarHostTest, ABarShownByAPageOutlivesThePage)
{
    auto* ride = new Page;
    auto closed = test::track(nav->push(ride));
    bars->showSnackBar({.text = QStringLiteral("No se grabó ningún dato")});
    ride->finish();
    // Destroys the finished page for real, so that the checks below show the bar living on without
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closed.done());

    EXPECT_EQ(bars->currentText(), QStringLiteral("No se grabó ningún dato"));
    EXPECT_TRUE(bars->isVisible());
    EXPECT_EQ(bars->geometry().bottom(), window->rect().bottom());
    EXPECT_EQ(bars->width(), window->width());

    // Without a given duration a bar stays for 4 s; the two steps pin the end to the exact
    // millisecond.
    scheduler.advance(3999ms);
    EXPECT_TRUE(bars->isVisible());
    scheduler.advance(1ms);
    EXPECT_FALSE(bars->isVisible());
    EXPECT_EQ(bars->currentText(), std::nullopt);
}

TEST_F(SnackBarHostTest, BarsShowOneAfterAnotherEachForItsDuration)
{
    bars->showSnackBar({.text = QStringLiteral("Guardado")});
    bars->showSnackBar({.text = QStringLiteral("Link copiado"), .duration = 5s});
    EXPECT_EQ(bars->currentText(), QStringLiteral("Guardado"));
    // The bar on display doesn't count as waiting.
    EXPECT_EQ(bars->waitingCount(), 1);
    scheduler.advance(4s);
    EXPECT_EQ(bars->currentText(), QStringLiteral("Link copiado"));
    // The second bar's 5 s start when it appears, not when it was requested: shown at 4 s, it ends
    // at 9 s.
    scheduler.advance(4999ms);
    EXPECT_EQ(bars->currentText(), QStringLiteral("Link copiado"));
    scheduler.advance(1ms);
    EXPECT_EQ(bars->currentText(), std::nullopt);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(SnackBarHostTest, TextIsPlainAndTheActionRunsOnceAndHidesTheBar)
{
    int runs = 0;
    bars->showSnackBar({.text = QStringLiteral("<b>No se pudo guardar: </b>disk full"),
                        .actionLabel = QStringLiteral("Reintentar"),
                        .onAction = [&runs] { ++runs; }});
    auto* label = bars->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    ASSERT_TRUE(bars->actionButton()->isVisible());
    QTest::mouseClick(bars->actionButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(bars->currentText(), std::nullopt);
    EXPECT_EQ(scheduler.pendingCount(), 0) << "the hidden bar's timer is cancelled";
}

TEST_F(SnackBarHostTest, ClearDropsTheWaitingBars)
{
    bars->showSnackBar({.text = QStringLiteral("a")});
    bars->showSnackBar({.text = QStringLiteral("b")});
    // Clearing removes the bar on display as well as the queued one; otherwise the second would
    // move up.
    bars->clearSnackBars();
    EXPECT_EQ(bars->currentText(), std::nullopt);
    EXPECT_EQ(bars->waitingCount(), 0);
    EXPECT_FALSE(bars->isVisible());
}

TEST_F(SnackBarHostTest, TheBarFollowsTheWindowsSize)
{
    bars->showSnackBar({.text = QStringLiteral("Guardado")});
    window->resize(1024, 700);
    EXPECT_EQ(bars->width(), 1024);
    // QRect::bottom() is top + height - 1, so a window 700 high ends at 699.
    EXPECT_EQ(bars->geometry().bottom(), 699);
}

} // namespace
