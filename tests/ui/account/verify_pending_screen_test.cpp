/*
 * Tests the page that holds a signed-in rider until the email address is confirmed, first through
 * its model and then through its buttons. The model's recheck() and resend() yield the text to
 * show, or nothing, and the page passes that text to the snack bars. signIn() comes first in the
 * fixture's tests: it creates the unverified account and uses up one heartbeat, after which
 * showScreen() puts the page at the navigator's root. A recheck is itself a heartbeat, so tests
 * count or delay that request, and a delayed answer comes only when the scheduler is advanced.
 */
#include "backend/account_controller.h"
#include "backend_fixture.h"
#include "fake_clock.h"
#include "fake_keychain.h"
#include "render_output.h"
#include "ui/account/verify_pending_screen.h"
#include "ui/kit/button.h"
#include "ui/kit/navigator.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kHeartbeat = "/api/presence/heartbeat";
const QByteArray kResend = "/api/auth/resend";

class VerifyPendingTest : public test::BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        controller = std::make_unique<AccountController>(
            keychain, scheduler,
            AccountController::Settings{standin.baseUrl(), dir.filePath(QStringLiteral("kestrovel_account.json"))});
        window->resize(480, 760);
        window->setPalette(themePalette(theme)); // as applyTheme() does for the app
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav);
        bars = new SnackBarHost(window.get(), scheduler, theme);
    }
    // Deleting the window takes the navigator and its page along while the controller they use
    // still exists. Objects handed to deleteLater() go only when their event is delivered, and no
    // event loop runs here, so those events are sent by hand.
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Signs an unverified rider in and lets the first heartbeat pass.
    void signIn(const QString& email)
    {
        // Counts from the present total, because some tests sign in several riders against one
        // service. Waiting for the heartbeat and for an idle client matters to what follows: a
        // fault queued next is then met by the recheck, not by the sign-in's own heartbeat.
        const int before = standin.countOf("POST", kHeartbeat);
        addAccount(email);
        run(controller->login(email, QStringLiteral("Secreto123")));
        ASSERT_TRUE(test::waitUntil([&] {
            return standin.countOf("POST", kHeartbeat) == before + 1 && controller->client().requestsInFlight() == 0;
        }));
    }

    VerifyPendingScreen* showScreen()
    {
        auto* screen = new VerifyPendingScreen(
            {.accounts = *controller, .clock = clock, .scheduler = scheduler, .snackBars = *bars, .theme = theme});
        nav->setRoot(screen);
        window->show();
        return screen;
    }

    // Clicks and waits until the screen is no longer busy.
    bool clickAndSettle(VerifyPendingScreen* screen, Button* button)
    {
        // The model is busy by the time the click returns, so the wait cannot end before the work
        // has begun. Fake time stands still here; a test with a delayed answer has to advance the
        // scheduler itself.
        QTest::mouseClick(button, Qt::LeftButton);
        return test::waitUntil([&] { return !screen->model().isBusy(); });
    }

    QImage render(QWidget& widget)
    {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(theme.pageBackground);
        // DrawChildren alone leaves out the widget's own background, so the fill above supplies
        // the page colour behind the children.
        widget.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    const Theme& theme = test::appFontsTheme();
    FakeKeychain keychain;
    QTemporaryDir dir;
    std::unique_ptr<AccountController> controller;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Created without a parent; adding it to the window's layout in SetUp gives it to the window,
    // which deletes it.
    Navigator* nav = new Navigator;
    SnackBarHost* bars = nullptr;
};

TEST(VerifyPendingTextsTest, MessageNamesTheAddressWhenThereIsOne)
{
    EXPECT_EQ(VerifyPendingTexts::message(QStringLiteral("ana@example.com")),
              QStringLiteral("Te mandamos un correo a ana@example.com con un enlace para activar tu cuenta. "
                             "Confirmalo para entrar."));
    EXPECT_EQ(VerifyPendingTexts::message({}),
              QStringLiteral("Te mandamos un correo con un enlace para activar tu cuenta. Confirmalo para entrar."));
}

TEST_F(VerifyPendingTest, RecheckTellsVerifiedUnverifiedAndUnreachableApart)
{
    struct Case {
        const char* name;
        bool verifyOnService;
        bool closeService;
        std::optional<QString> snack;
    };
    // The closed service comes last: it stays closed.
    const Case cases[] = {
        {"confirmed meanwhile", true, false, std::nullopt},
        {"not yet", false, false, VerifyPendingTexts::notConfirmedYet()},
        {"unreachable", false, true, VerifyPendingTexts::checkFailed()},
    };
    int n = 0;
    // Each round signs in a rider of its own, rider0, rider1 and so on, so a confirmation from one
    // round cannot carry over. Signing in needs the service, which is why it is closed only after
    // signIn(). A confirmed address yields no text at all, while the two other outcomes each have
    // their own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("rider%1@example.com").arg(n++);
        signIn(email);
        VerifyPendingModel model(*controller);
        if (c.verifyOnService)
            standin.verifyEmail(email);
        if (c.closeService)
            standin.close();
        EXPECT_EQ(run(model.recheck()).value(), c.snack);
        EXPECT_FALSE(model.isBusy());
        EXPECT_EQ(controller->account()->emailVerified, c.verifyOnService);
    }
}

TEST_F(VerifyPendingTest, ResendAcceptedRefusedOrUnreachable)
{
    struct Case {
        const char* name;
        std::optional<standin::Fault> fault;
        QString snack;
        int mails;
    };
    // The refusal's text must come through unchanged, tags included. The unreachable case stands
    // last because its fault applies to every later resend, not just to one. Mails are counted per
    // address, so the one sent in the first round does not show up in the others.
    const Case cases[] = {
        {"accepted", std::nullopt, VerifyPendingTexts::resent(), 1},
        {"refused", standin::Fault{.status = 429, .body = QByteArray(R"({"error":"Esperá <b>un rato</b>"})")},
         QStringLiteral("Esperá <b>un rato</b>"), 0},
        {"unreachable", standin::Fault{.drop = true, .times = standin::Fault::kEvery},
         VerifyPendingTexts::resendFailed(), 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("rider%1@example.com").arg(n++);
        signIn(email);
        if (c.fault)
            standin.addFault("POST", kResend, *c.fault);
        VerifyPendingModel model(*controller);
        EXPECT_EQ(run(model.resend()).value(), c.snack);
        EXPECT_FALSE(model.isBusy());
        EXPECT_EQ(standin.verificationMailsSent(email), c.mails);
    }
}

TEST_F(VerifyPendingTest, UseAnotherAccountSignsOut)
{
    signIn(QStringLiteral("ana@example.com"));
    VerifyPendingModel model(*controller);
    EXPECT_EQ(model.email(), QStringLiteral("ana@example.com"));
    model.useAnotherAccount();
    // Signing out finishes after useAnotherAccount() has returned, so the account, the address and
    // the keychain entry are looked at only after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return !controller->account(); }));
    EXPECT_EQ(model.email(), QString());
    EXPECT_FALSE(keychain.value(AccountController::keychainKey()).has_value());
}

TEST_F(VerifyPendingTest, ScreenShowsTheAddressAsPlainText)
{
    signIn(QStringLiteral("ana@example.com"));
    auto* screen = showScreen();
    EXPECT_EQ(screen->messageLabel()->text(), VerifyPendingTexts::message(QStringLiteral("ana@example.com")));
    EXPECT_EQ(screen->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(screen->recheckButton()->text(), QStringLiteral("Ya lo confirmé"));
    EXPECT_EQ(screen->resendButton()->text(), QStringLiteral("Reenviar correo"));
    EXPECT_EQ(screen->otherAccountButton()->text(), QStringLiteral("Usar otra cuenta"));
    EXPECT_EQ(screen->recheckButton()->style(), ButtonStyle::Filled);
    EXPECT_EQ(screen->resendButton()->style(), ButtonStyle::Outlined);
    EXPECT_EQ(screen->recheckButton()->height(), int(VerifyPendingScreen::kButtonHeight));
    EXPECT_FALSE(screen->allowsBack());
    QCoreApplication::processEvents();
    test::saveRender(render(*window), QStringLiteral("verify_pending_idle"));
}

TEST_F(VerifyPendingTest, TheColumnIsCentredAtMost380WideAndNarrowsWithTheWindow)
{
    struct Case {
        int windowWidth;
        int columnWidth;
    };
    // 24 px of margin on each side.
    const Case cases[] = {{1000, 380}, {428, 380}, {400, 352}, {320, 272}};
    signIn(QStringLiteral("ana@example.com"));
    auto* screen = showScreen();
    // Both margins come off before the cap: 428 - 48 is exactly 380, 400 - 48 leaves 352 and 320 -
    // 48 leaves 272. At 1000 the column starts at (1000 - 380) / 2 = 310.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        window->resize(c.windowWidth, 760);
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(screen->column()->width(), c.columnWidth);
        EXPECT_NEAR(screen->column()->mapTo(screen, QPoint(0, 0)).x(), (c.windowWidth - c.columnWidth) / 2, 1);
        EXPECT_EQ(screen->recheckButton()->width(), c.columnWidth);
    }
    test::saveRender(render(*window), QStringLiteral("verify_pending_narrow"));
}

TEST_F(VerifyPendingTest, BusyWhileAskingThenTheAnswerAsASnackBar)
{
    signIn(QStringLiteral("ana@example.com"));
    auto* screen = showScreen();
    // Queued after signIn(), so it is the recheck that is held back and the page stays busy long
    // enough to be inspected.
    standin.addFault("POST", kHeartbeat, standin::Fault{.delay = 5s});
    QTest::mouseClick(screen->recheckButton(), Qt::LeftButton);
    ASSERT_TRUE(screen->model().isBusy());
    EXPECT_TRUE(screen->recheckButton()->isBusy());
    ASSERT_NE(screen->recheckButton()->busyRing(), nullptr);
    EXPECT_TRUE(screen->recheckButton()->busyRing()->isVisible()) << "a ring in the button";
    for (const Button* button : {screen->recheckButton(), screen->resendButton(), screen->otherAccountButton()})
        EXPECT_FALSE(button->isEnabled());
    scheduler.advance(400ms); // the ring into a visible arc; the answer waits 5 s
    EXPECT_TRUE(screen->model().isBusy());
    test::saveRender(render(*window), QStringLiteral("verify_pending_busy"));

    // A disabled button ignores the mouse, so this click must start no second request and leave no
    // second snack bar behind the first.
    QTest::mouseClick(screen->resendButton(), Qt::LeftButton);
    // The two are the sign-in's heartbeat and the recheck. The request may reach the service only
    // after the 400 ms above, so its delay may start that late; the full 5 seconds that follow
    // cover it either way.
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kHeartbeat) == 2; }));
    scheduler.advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return !screen->model().isBusy(); }));
    EXPECT_EQ(bars->currentText(), VerifyPendingTexts::notConfirmedYet());
    EXPECT_EQ(bars->waitingCount(), 0) << "the disabled resend did nothing";
    EXPECT_EQ(standin.countOf("POST", kResend), 0);
    for (const Button* button : {screen->recheckButton(), screen->resendButton(), screen->otherAccountButton()})
        EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(screen->recheckButton()->isBusy());
}

TEST_F(VerifyPendingTest, UnreachableServiceShowsTheConnectionMessage)
{
    signIn(QStringLiteral("ana@example.com"));
    auto* screen = showScreen();
    standin.close();
    ASSERT_TRUE(clickAndSettle(screen, screen->recheckButton()));
    EXPECT_EQ(bars->currentText(), VerifyPendingTexts::checkFailed());
    QCoreApplication::processEvents();
    test::saveRender(render(*window), QStringLiteral("verify_pending_error"));
}

TEST_F(VerifyPendingTest, ResendFromTheScreen)
{
    signIn(QStringLiteral("ana@example.com"));
    auto* screen = showScreen();
    ASSERT_TRUE(clickAndSettle(screen, screen->resendButton()));
    EXPECT_EQ(bars->currentText(), VerifyPendingTexts::resent());
    EXPECT_EQ(standin.verificationMailsSent(QStringLiteral("ana@example.com")), 1);
}

TEST_F(VerifyPendingTest, AnAnswerAfterTheScreenClosedShowsNothing)
{
    // Two ways to be closed: RootReplaced leaves the page to the navigator, which may delete it,
    // and FinishedButStanding keeps a finished page in memory. In the second case a null check
    // would not be enough to keep the answer off the screen.
    enum class Close { RootReplaced, FinishedButStanding };
    int n = 0;
    for (const Close close : {Close::RootReplaced, Close::FinishedButStanding}) {
        SCOPED_TRACE(int(close));
        signIn(QStringLiteral("rider%1@example.com").arg(n++));
        auto* screen = showScreen();
        QPointer<VerifyPendingScreen> watched(screen);
        const int beats = standin.countOf("POST", kHeartbeat);
        standin.addFault("POST", kHeartbeat, standin::Fault{.delay = 5s});
        QTest::mouseClick(screen->recheckButton(), Qt::LeftButton);
        // Closing waits until the request has arrived, so that an answer really is on its way to a
        // closed page.
        ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kHeartbeat) == beats + 1; }));
        // Declared outside the branch so that the finished page lives through the answer and is
        // deleted at the end of the round.
        std::unique_ptr<VerifyPendingScreen> standing;
        if (close == Close::RootReplaced) {
            nav->setRoot(new QLabel(QStringLiteral("hub")));
        } else {
            // Out of the navigator, so nothing deletes it: closed, yet still there when the answer comes.
            nav->setRoot(new QLabel(QStringLiteral("hub")));
            standing.reset(new VerifyPendingScreen(
                {.accounts = *controller, .clock = clock, .scheduler = scheduler, .snackBars = *bars, .theme = theme}));
            watched = standing.get();
            standin.addFault("POST", kHeartbeat, standin::Fault{.delay = 5s});
            QTest::mouseClick(standing->recheckButton(), Qt::LeftButton);
            // The page replaced just above has sent one recheck and this one sends another, each
            // with its own delay, hence two beyond the count taken before.
            ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kHeartbeat) == beats + 2; }));
            standing->finish();
        }
        EXPECT_TRUE(!watched || !watched->isLive());
        scheduler.advance(5s);
        ASSERT_TRUE(test::waitUntil([&] { return controller->client().requestsInFlight() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(bars->currentText(), std::nullopt);
        EXPECT_EQ(bars->waitingCount(), 0);
    }
}

TEST_F(VerifyPendingTest, UseAnotherAccountFromTheScreen)
{
    signIn(QStringLiteral("ana@example.com"));
    auto* screen = showScreen();
    int notified = 0;
    // Using the window as context ends the connection with it, and waiting for the count shows
    // that the sign-out is announced, which is what an owner of the page would react to.
    QObject::connect(controller.get(), &Observable::changed, window.get(), [&] { ++notified; });
    QTest::mouseClick(screen->otherAccountButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return notified == 1; }));
    EXPECT_FALSE(controller->account().has_value());
    EXPECT_TRUE(screen->isLive()) << "the root, not the screen, chooses what comes next";
}

} // namespace
