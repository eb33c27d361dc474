/*
 * Puts a title bar on a page pushed onto a navigator, checks its layout, then clicks the back
 * arrow and follows the page's task to its end.
 */
#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "ui/kit/button.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page.h"
#include "ui/kit/title_bar.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(TitleBarTest, TheArrowClosesThePageWithoutTakingFocusAndActionsGoRight)
{
    FakeClock clock;
    FakeScheduler scheduler(clock);
    Navigator navigator;
    navigator.setRoot(new QWidget);
    navigator.resize(600, 400);
    auto* page = new Page;
    auto* bar = new TitleBar(*page, clock, scheduler, QStringLiteral("<b>Rodillo</b>"));
    auto* action = new QWidget;
    action->setFixedSize(40, 40);
    bar->addAction(action);
    bar->resize(600, TitleBar::kHeight);
    navigator.show();
    auto closed = test::track(navigator.push(page));

    EXPECT_EQ(bar->height(), TitleBar::kHeight);
    EXPECT_EQ(bar->titleLabel()->textFormat(), Qt::PlainText) << "a title may come from outside";
    // Without focus on the arrow, a click on it leaves the keyboard focus where it was.
    EXPECT_EQ(bar->backButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(action->parentWidget(), bar);
    EXPECT_GT(action->geometry().left(), bar->titleLabel()->geometry().left());

    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    // Lets any work scheduled by the closing run before the task is checked.
    scheduler.advance(std::chrono::seconds{1});
    EXPECT_TRUE(closed.done());
    // The root widget is not counted, so 0 means that only the root is left.
    EXPECT_EQ(navigator.depth(), 0);
}

} // namespace
