/*
 * Checks a stack of pages in which pushing a page is awaited and closing it resumes whoever waits.
 * The tests keep hold of the push coroutines through test::track, close pages in different ways
 * and look at the result, the stack and the visible widget. Closing hides a page at once but
 * deletes it later, so flushDeletes is called before a test expects an object to be gone. The
 * lifecycle tests use a navigator owned by a window, to cover the window going away, hooks that
 * run while closing, and coroutines that resume after their page has closed.
 */
#include "coro_helpers.h"
#include "ui/kit/dialog.h"
#include "ui/kit/navigator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

using namespace kestrovel;

namespace {

// deleteLater() takes effect when its event is delivered, and no event loop runs in these tests.
// This delivers the pending deletions for every object of this thread, and no other events.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Refuses back and Escape, but its own finish() still closes it.
class StayingPage : public Page {
public:
    bool allowsBack() const override { return false; }
};

// Reads the number while the coroutine still owns the pointer, so the test handles a plain int.
// Both an empty result and a null pointer come back as -1.
QCoro::Task<int> valueOfOwnedResult(Navigator* nav, Page* page)
{
    const std::optional<std::unique_ptr<int>> owned = co_await nav->push<std::unique_ptr<int>>(page);
    co_return owned&&* owned ? **owned : -1;
}

QString describePage(const std::optional<QString>& result)
{
    return QStringLiteral("page: ") + result.value_or(QStringLiteral("none"));
}

// Appends when it resumes, so `order` shows in which sequence the awaiting coroutines ran on. The
// vector must outlive the wait.
QCoro::Task<> recordPage(Navigator* nav, Page* page, std::vector<QString>* order)
{
    const std::optional<QString> result = co_await nav->push<QString>(page);
    order->push_back(describePage(result));
}

// An answer is the index of the action: 0 for the first, 1 for the second.
MessageDialogOptions saveQuestion()
{
    return {.title = QStringLiteral("¿Guardar?"), .actions = {QStringLiteral("No"), QStringLiteral("Sí")}};
}

QString describe(const std::optional<int>& choice)
{
    return QStringLiteral("dialog: ") + (choice ? QString::number(*choice) : QStringLiteral("none"));
}

// The dialog's counterpart to recordPage, writing to the same list so that the two can be put in
// order.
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
    // This body runs before the members are destroyed, so pages closed by the test are deleted
    // while the navigator, if it was not reset, still exists.
    ~NavigatorTest() override { flushDeletes(); }

    // The cast is unchecked and relies on the navigator's layout being a QStackedLayout.
    QWidget* current() const { return static_cast<QStackedLayout*>(nav->layout())->currentWidget(); }

    std::unique_ptr<Navigator> nav = std::make_unique<Navigator>();
    // Handed to the navigator in the constructor, which from then on looks after its lifetime; the
    // test that replaces the root sees it deleted.
    QLabel* root = new QLabel(QStringLiteral("root"));
};

TEST_F(NavigatorTest, PushShowsThePageAndAnswersItsResultOnceItFinishes)
{
    auto* page = new Page;
    // push() runs up to its wait straight away: the page is already on top before there is a
    // result.
    auto result = test::track(nav->push<QString>(page));
    EXPECT_EQ(nav->top(), page);
    EXPECT_EQ(current(), page);
    EXPECT_FALSE(result.done());

    // The waiting coroutine resumes inside finish(), so the result is there on the next line
    // without an event loop.
    page->finish(QStringLiteral("Sweet Spot 3x10"));
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), QStringLiteral("Sweet Spot 3x10"));
    EXPECT_EQ(nav->depth(), 0);
    EXPECT_EQ(current(), root);

    // The page is closed but not yet deleted, so the pointer can still be taken here; it turns
    // null once the deletion is delivered.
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
        // In the last case the page is deleted directly by this call, so it is not touched
        // afterwards.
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
    // Refusing back blocks the user's way out, not the page's own: finish() still closes it and
    // hands over its value.
    page->finish(3);
    EXPECT_EQ(result.value(), 3);
}

TEST_F(NavigatorTest, AFinishingPageTakesOnlyItselfAway)
{
    auto* lower = new Page;
    auto* upper = new Page;
    auto lowerResult = test::track(nav->push<int>(lower));
    auto upperResult = test::track(nav->push<int>(upper));

    // The lower page is covered by the upper one when it finishes. Just its own entry goes, and
    // the page on show does not change.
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
    // The page still exists after the first finish because its deletion is deferred, so these
    // calls reach a valid object and must be ignored.
    page->finish(2);
    page->finish();
    EXPECT_EQ(result.value(), 1);
}

TEST_F(NavigatorTest, AMoveOnlyResultPassesToTheCaller)
{
    auto* page = new Page;
    auto result = test::track(valueOfOwnedResult(nav.get(), page));
    // A unique_ptr cannot be copied, so this compiles and passes just when the result is moved the
    // whole way from finish() to the awaiter.
    page->finish(std::make_unique<int>(42));
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), 42);
}

TEST_F(NavigatorTest, APageClosedUnderItsOpenDialogEndsTheDialogFirst)
{
    std::vector<QString> order;
    auto* page = new Page;
    auto pageDone = test::track(recordPage(nav.get(), page, &order));
    // The page itself is the dialog's host, which is why the overlay is found among the page's
    // children and ends with it.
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

    // Hidden already but not yet deleted, so it can still be asked for its visibility above. It
    // goes when the deferred deletions run.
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
    // Button 1 is the second action, so the dialog answers 1 and the page below stays open.
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    ASSERT_TRUE(dialogDone.done());
    EXPECT_EQ(order, std::vector<QString>{QStringLiteral("dialog: 1")});
    EXPECT_FALSE(pageDone.done());
    EXPECT_EQ(nav->top(), page);
    // Closes the page while `order` still exists, since recordPage appends to it when it resumes.
    page->finish();
}

TEST_F(NavigatorTest, DestroyingTheNavigatorEndsEveryOpenPageEmpty)
{
    auto first = test::track(nav->push<int>(new Page));
    auto second = test::track(nav->push(new Page));
    // Destroying the navigator must resume both waits with nothing; a coroutine left suspended
    // would never finish.
    nav.reset();
    ASSERT_TRUE(first.done());
    EXPECT_EQ(first.value(), std::nullopt);
    EXPECT_TRUE(second.done());
}

TEST_F(NavigatorTest, SetRootClosesThePagesAboveTheOldRootWithoutAResult)
{
    auto* lower = new Page;
    auto* upper = new Page;
    auto lowerResult = test::track(nav->push<int>(lower));
    auto upperResult = test::track(nav->push<int>(upper));
    // Watches the old root, which is replaced at once but deleted later, so it is checked after
    // the flush.
    QPointer<QWidget> oldRoot = root;
    auto* hub = new QLabel(QStringLiteral("hub"));
    nav->setRoot(hub);
    EXPECT_EQ(nav->root(), hub);
    EXPECT_EQ(nav->depth(), 0);
    EXPECT_EQ(current(), hub);
    ASSERT_TRUE(lowerResult.done());
    ASSERT_TRUE(upperResult.done());
    EXPECT_EQ(lowerResult.value(), std::nullopt);
    EXPECT_EQ(upperResult.value(), std::nullopt);
    flushDeletes();
    EXPECT_TRUE(oldRoot.isNull());

    auto* next = new Page;
    auto nextResult = test::track(nav->push<int>(next));
    EXPECT_EQ(current(), next) << "pages pushed over the new root show as usual";
    next->finish(5);
    EXPECT_EQ(nextResult.value(), 5);
    EXPECT_EQ(current(), hub);
}

// Counts its close hook into a counter that outlives it; `onClose` runs inside the hook.
class CountingPage : public Page {
public:
    explicit CountingPage(int* closes, std::function<void()> onClose = {}) :
        m_closes(closes),
        m_onClose(std::move(onClose))
    { }

protected:
    void aboutToClose() override
    {
        // Counted before the callback, because the callback may take down the whole window;
        // nothing of the page is used after it.
        ++*m_closes;
        if (m_onClose)
            m_onClose();
    }

private:
    int* m_closes;
    std::function<void()> m_onClose;
};

// A navigator inside a window, as the app has it.
struct WindowWithNavigator {
    WindowWithNavigator()
    {
        auto* layout = new QVBoxLayout(window.get());
        // Adding the navigator to the layout makes it a child of the window. Resetting `window`
        // therefore destroys it too, and `nav` must not be used after that.
        layout->addWidget(nav);
        nav->setRoot(new QLabel(QStringLiteral("hub")));
        window->resize(400, 300);
        window->show();
    }
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = new Navigator;
};

TEST(PageLifecycleTest, TheCloseHookRunsExactlyOnceOnEveryClosePath)
{
    struct Case {
        const char* name;
        std::function<void(WindowWithNavigator&, Page& lower, Page& upper)> close;
        // Whether the pages still stand right after `close` (not so when the window went).
        bool navigatorStays;
    };
    // Each case ends with both pages closed without a result, by the pages themselves, by the
    // navigator or by the loss of the window. Some finish a page first and then close again, to
    // try for a second run of the hook.
    const Case cases[] = {
        {"own finish",
         [](WindowWithNavigator&, Page& l, Page& u) {
             u.finish();
             l.finish();
         },
         true},
        {"back twice", [](WindowWithNavigator& w, Page&, Page&) { w.nav->back(), w.nav->back(); }, true},
        {"navigator cleared", [](WindowWithNavigator& w, Page&, Page&) { w.nav->clear(); }, true},
        {"root change", [](WindowWithNavigator& w, Page&, Page&) { w.nav->setRoot(new QLabel); }, true},
        {"window closing", [](WindowWithNavigator& w, Page&, Page&) { w.window.reset(); }, false},
        {"finish, then the window closes",
         [](WindowWithNavigator& w, Page&, Page& u) {
             u.finish();
             w.window.reset();
         },
         false},
        {"finish again, then clear",
         [](WindowWithNavigator& w, Page&, Page& u) {
             u.finish();
             u.finish();
             w.nav->clear();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowWithNavigator w;
        int lowerCloses = 0;
        int upperCloses = 0;
        // Guarded pointers, because some cases delete the pages before the checks below look at
        // them.
        QPointer<Page> upper = new CountingPage(&upperCloses);
        // The lower page finishes the upper one from its own hook, as a ride page ends its sheet: never a second
        // close of the upper page, whichever closes first.
        QPointer<Page> lower = new CountingPage(&lowerCloses, [&upper] {
            // The upper page may already be deleted when the lower one closes, so the pointer is
            // tested first. If it is merely closed, finish() must do nothing.
            if (upper)
                upper->finish();
        });
        auto lowerResult = test::track(w.nav->push<int>(lower));
        auto upperResult = test::track(w.nav->push<int>(upper));
        c.close(w, *lower, *upper);
        EXPECT_EQ(lowerCloses, 1);
        EXPECT_EQ(upperCloses, 1);
        ASSERT_TRUE(lowerResult.done());
        ASSERT_TRUE(upperResult.done());
        EXPECT_EQ(lowerResult.value(), std::nullopt);
        EXPECT_EQ(upperResult.value(), std::nullopt);
        // After the window has gone `nav` dangles, so the depth is asked for just in the cases
        // that keep it.
        if (c.navigatorStays) {
            EXPECT_EQ(w.nav->depth(), 0);
            // Finishing pages that are closed but not yet deleted must not run their hooks again;
            // the counts are compared once more at the end of the loop.
            for (Page* page : {lower.data(), upper.data()})
                if (page)
                    page->finish();
        }
        flushDeletes();
        EXPECT_TRUE(lower.isNull());
        EXPECT_TRUE(upper.isNull());
        // Does nothing where the case has already reset the window. Otherwise it destroys the
        // navigator, which must not close the pages a second time.
        w.window.reset();
        EXPECT_EQ(lowerCloses, 1);
        EXPECT_EQ(upperCloses, 1);
    }
}

TEST(PageLifecycleTest, TheWindowClosingFromInsideAFinishClosesThePageOnce)
{
    WindowWithNavigator w;
    int closes = 0;
    // The hook destroys the window, and the navigator with it, while finish() is still running.
    // The page pointer is not used after that call.
    auto* page = new CountingPage(&closes, [&w] { w.window.reset(); });
    auto result = test::track(w.nav->push<int>(page));
    page->finish(1);
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), 1) << "the result the page chose is handed on by whichever path settles it";
}

// `watched` is held by value in the coroutine, so it can still be asked after the page is deleted.
// What is recorded is whether that page counts as live at the moment of resuming.
QCoro::Task<> recordLiveness(Navigator* nav, Page* page, QPointer<Page> watched, std::vector<bool>* seen)
{
    co_await nav->push(page);
    seen->push_back(Page::isLive(watched));
}

TEST(PageLifecycleTest, PagesClosingTogetherAreAllClosedBeforeAnyAwaiterResumes)
{
    struct Case {
        const char* name;
        std::function<void(WindowWithNavigator&)> close;
    };
    const Case cases[] = {
        {"clear", [](WindowWithNavigator& w) { w.nav->clear(); }},
        {"root change", [](WindowWithNavigator& w) { w.nav->setRoot(new QLabel); }},
        {"window closing", [](WindowWithNavigator& w) { w.window.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowWithNavigator w;
        auto* hub = new Page;
        // The root is a page here, so that its liveness can be watched like that of the pages
        // above it.
        w.nav->setRoot(hub);
        QPointer<Page> lower = new Page;
        auto* upper = new Page;
        std::vector<bool> seen;
        // The hub waits on the lower page and the lower page waits on the upper one; the upper awaiter resumes
        // first and must already see its own page closed, the hub's awaiter must see the hub closed.
        auto hubWait = test::track(recordLiveness(w.nav, lower, QPointer<Page>(hub), &seen));
        auto lowerWait = test::track(recordLiveness(w.nav, upper, lower, &seen));
        // clear() keeps the root, so the hub is still live and the list is {false, true}; the
        // other two cases take the hub away and give {false, false}. The string_view compares the
        // text, where two plain pointers would compare addresses.
        const bool rootChanges = std::string_view(c.name) != "clear";
        c.close(w);
        ASSERT_TRUE(hubWait.done());
        ASSERT_TRUE(lowerWait.done());
        EXPECT_EQ(seen, (std::vector<bool>{false, !rootChanges}));
        flushDeletes();
    }
}

// A page that loads a value and shows it: the value must not land once the page has closed.
class LoadingPage : public Page {
public:
    explicit LoadingPage(std::optional<int>* shown) : m_shown(shown) { }

    QCoro::Task<> load(Completion<int> source)
    {
        // Taken before the wait, because afterwards `this` may point to a deleted page.
        QPointer<LoadingPage> self = this;
        const std::optional<int> value = co_await source.wait();
        // Must come before any use of a member. A null check alone would not do: a finished page
        // exists until its deferred deletion, but is no longer live.
        if (!isLive(self))
            co_return;
        *m_shown = value;
    }

private:
    std::optional<int>* m_shown;
};

TEST(PageLifecycleTest, ACoroutineResumedAfterItsPageClosedDoesNothing)
{
    struct Case {
        const char* name;
        std::function<void(WindowWithNavigator&, LoadingPage&)> before;
        bool applies;
    };
    // The second case has a closed page that still exists and the third one that is deleted; both
    // must leave `shown` empty. The first shows that an open page does take the value.
    const Case cases[] = {
        {"still open", [](WindowWithNavigator&, LoadingPage&) {}, true},
        {"finished, not yet deleted", [](WindowWithNavigator&, LoadingPage& p) { p.finish(); }, false},
        {"finished and deleted",
         [](WindowWithNavigator&, LoadingPage& p) {
             p.finish();
             flushDeletes();
         },
         false},
        {"root changed", [](WindowWithNavigator& w, LoadingPage&) { w.nav->setRoot(new QLabel); }, false},
        {"window closed", [](WindowWithNavigator& w, LoadingPage&) { w.window.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowWithNavigator w;
        std::optional<int> shown;
        QPointer<LoadingPage> page = new LoadingPage(&shown);
        auto pushed = test::track(w.nav->push(page.data()));
        Completion<int> source;
        // load() runs up to its wait and takes the completion by value, yet completing `source`
        // below resumes it, so the copies share one state.
        auto loading = test::track(page->load(source));
        c.before(w, *page.data());
        // Comes after the page was closed, so the coroutine resumes in exactly the situation the
        // case describes.
        source.complete(7);
        ASSERT_TRUE(loading.done());
        EXPECT_EQ(shown.has_value(), c.applies);
        // Just the first case still has an open page here; elsewhere the pointer is null or the
        // page has closed.
        if (Page::isLive(page))
            page->finish();
        flushDeletes();
    }
}

} // namespace
