#include "coro_helpers.h"
#include "ui/kit/dialog.h"
#include "ui/kit/navigator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class StayingPage : public Page {
public:
    bool allowsBack() const override { return false; }
};

QCoro::Task<int> valueOfOwnedResult(Navigator* nav, Page* page)
{
    const std::optional<std::unique_ptr<int>> owned = co_await nav->push<std::unique_ptr<int>>(page);
    co_return owned&&* owned ? **owned : -1;
}

QString describePage(const std::optional<QString>& result)
{
    return QStringLiteral("page: ") + result.value_or(QStringLiteral("none"));
}

QCoro::Task<> recordPage(Navigator* nav, Page* page, std::vector<QString>* order)
{
    const std::optional<QString> result = co_await nav->push<QString>(page);
    order->push_back(describePage(result));
}

MessageDialogOptions saveQuestion()
{
    return {.title = QStringLiteral("¿Guardar?"), .actions = {QStringLiteral("No"), QStringLiteral("Sí")}};
}

QString describe(const std::optional<int>& choice)
{
    return QStringLiteral("dialog: ") + (choice ? QString::number(*choice) : QStringLiteral("none"));
}

QCoro::Task<> recordDialog(QWidget* host, std::vector<QString>* order)
{
    const std::optional<int> choice = co_await showMessageDialog(host, saveQuestion());
    order->push_back(describe(choice));
}

class NavigatorTest : public ::testing::Test {
protected:
    NavigatorTest()
    {
        nav->resize(480, 320);
        nav->setRoot(root);
        nav->show();
    }
    ~NavigatorTest() override { flushDeletes(); }

    QWidget* current() const { return static_cast<QStackedLayout*>(nav->layout())->currentWidget(); }

    std::unique_ptr<Navigator> nav = std::make_unique<Navigator>();
    QLabel* root = new QLabel(QStringLiteral("root"));
};

TEST_F(NavigatorTest, PushShowsThePageAndAnswersItsResultOnceItFinishes)
{
    auto* page = new Page;
    auto result = test::track(nav->push<QString>(page));
    EXPECT_EQ(nav->top(), page);
    EXPECT_EQ(current(), page);
    EXPECT_FALSE(result.done());

    page->finish(QStringLiteral("Sweet Spot 3x10"));
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), QStringLiteral("Sweet Spot 3x10"));
    EXPECT_EQ(nav->depth(), 0);
    EXPECT_EQ(current(), root);

    QPointer<Page> gone = page;
    flushDeletes();
    EXPECT_TRUE(gone.isNull());
}

TEST_F(NavigatorTest, WaysOfClosingWithoutAResultAnswerNothing)
{
    struct Case {
        const char* name;
        std::function<void(Navigator&, Page&)> close;
    };
    const Case cases[] = {
        {"finish without result", [](Navigator&, Page& p) { p.finish(); }},
        {"back", [](Navigator& n, Page&) { EXPECT_TRUE(n.back()); }},
        {"escape", [](Navigator& n, Page&) { QTest::keyClick(&n, Qt::Key_Escape); }},
        {"page deleted", [](Navigator&, Page& p) { delete &p; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* page = new Page;
        auto result = test::track(nav->push<int>(page));
        c.close(*nav, *page);
        ASSERT_TRUE(result.done());
        EXPECT_EQ(result.value(), std::nullopt);
        EXPECT_EQ(nav->depth(), 0);
        EXPECT_EQ(current(), root);
        flushDeletes();
    }
}

TEST_F(NavigatorTest, BackLeavesAPageThatRefusesItAndDoesNothingWithoutPages)
{
    EXPECT_FALSE(nav->back());
    auto* page = new StayingPage;
    auto result = test::track(nav->push<int>(page));
    EXPECT_FALSE(nav->back());
    QTest::keyClick(nav.get(), Qt::Key_Escape);
    EXPECT_FALSE(result.done());
    EXPECT_EQ(nav->top(), page);
    page->finish(3);
    EXPECT_EQ(result.value(), 3);
}

TEST_F(NavigatorTest, AFinishingPageTakesOnlyItselfAway)
{
    auto* lower = new Page;
    auto* upper = new Page;
    auto lowerResult = test::track(nav->push<int>(lower));
    auto upperResult = test::track(nav->push<int>(upper));

    lower->finish(1);
    ASSERT_TRUE(lowerResult.done());
    EXPECT_EQ(lowerResult.value(), 1);
    EXPECT_FALSE(upperResult.done());
    EXPECT_EQ(nav->pages(), std::vector<Page*>{upper});
    EXPECT_EQ(current(), upper);

    upper->finish(2);
    EXPECT_EQ(upperResult.value(), 2);
    EXPECT_EQ(current(), root);
}

TEST_F(NavigatorTest, OnlyTheFirstFinishCounts)
{
    auto* page = new Page;
    auto result = test::track(nav->push<int>(page));
    page->finish(1);
    page->finish(2);
    page->finish();
    EXPECT_EQ(result.value(), 1);
}

TEST_F(NavigatorTest, AMoveOnlyResultPassesToTheCaller)
{
    auto* page = new Page;
    auto result = test::track(valueOfOwnedResult(nav.get(), page));
    page->finish(std::make_unique<int>(42));
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), 42);
}

TEST_F(NavigatorTest, APageClosedUnderItsOpenDialogEndsTheDialogFirst)
{
    std::vector<QString> order;
    auto* page = new Page;
    auto pageDone = test::track(recordPage(nav.get(), page, &order));
    auto dialogDone = test::track(recordDialog(page, &order));
    auto* overlay = page->findChild<Overlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(dialogDone.done());

    // The companion stops the ride while the end dialog is open: the dialog ends empty, then the page's own result
    // reaches whoever pushed it, and nothing else on the stack moves.
    page->finish(QStringLiteral("stopped"));
    ASSERT_TRUE(dialogDone.done());
    ASSERT_TRUE(pageDone.done());
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("dialog: none"), QStringLiteral("page: stopped")}));
    EXPECT_EQ(nav->depth(), 0);
    EXPECT_EQ(current(), root);
    EXPECT_FALSE(overlay->isVisible());

    QPointer<Overlay> gone = overlay;
    flushDeletes();
    EXPECT_TRUE(gone.isNull());
}

TEST_F(NavigatorTest, ADialogAnsweredKeepsItsPageOpen)
{
    std::vector<QString> order;
    auto* page = new Page;
    auto pageDone = test::track(recordPage(nav.get(), page, &order));
    auto dialogDone = test::track(recordDialog(page, &order));
    auto* dialog = page->findChild<MessageDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    ASSERT_TRUE(dialogDone.done());
    EXPECT_EQ(order, std::vector<QString>{QStringLiteral("dialog: 1")});
    EXPECT_FALSE(pageDone.done());
    EXPECT_EQ(nav->top(), page);
    page->finish();
}

TEST_F(NavigatorTest, DestroyingTheNavigatorEndsEveryOpenPageEmpty)
{
    auto first = test::track(nav->push<int>(new Page));
    auto second = test::track(nav->push(new Page));
    nav.reset();
    ASSERT_TRUE(first.done());
    EXPECT_EQ(first.value(), std::nullopt);
    EXPECT_TRUE(second.done());
}

TEST_F(NavigatorTest, SetRootReplacesTheBottomScreenAndKeepsThePages)
{
    auto* page = new Page;
    auto result = test::track(nav->push<int>(page));
    QPointer<QWidget> oldRoot = root;
    auto* hub = new QLabel(QStringLiteral("hub"));
    nav->setRoot(hub);
    EXPECT_EQ(nav->root(), hub);
    EXPECT_EQ(current(), page);
    flushDeletes();
    EXPECT_TRUE(oldRoot.isNull());
    page->finish();
    EXPECT_EQ(current(), hub);
}

} // namespace
