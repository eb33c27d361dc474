#include "backend/account_controller.h"
#include "coro_helpers.h"
#include "fake_keychain.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"
#include "navigator_window.h"
#include "render_output.h"
#include "standin_service.h"
#include "ui/account/account_screen.h"
#include "ui/kit/button.h"
#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/navigator.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kRegister = "/api/auth/register";
const QByteArray kLogin = "/api/auth/token";

// Holds what a screen needs to run. Members are destroyed in reverse order, so the controller goes
// before the keychain and scheduler it was given, and those before the clock. A new screen is made
// by each test, since some push it and others make it the root.
class AccountScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standin.listen());
        ASSERT_TRUE(dir.isValid());
        controller = std::make_unique<AccountController>(
            keychain, scheduler,
            AccountController::Settings{standin.baseUrl(), dir.filePath(QStringLiteral("kestrovel_account.json"))});
        window->resize(1000, 900);
        window->setPalette(themePalette(theme));
        test::holdNavigator(*window, nav);
        window->show();
    }
    // The window goes first, while the controller, clock and scheduler that its screens use still
    // exist. Objects left to deleteLater() need the explicit delivery, because no event loop is
    // running that would do it.
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Puts a new screen on the navigator and keeps the result of the push in pushed, which is done
    // once the screen closes. The linking page is a bare Page, enough to be finished by hand.
    AccountScreen* pushScreen()
    {
        auto* screen = new AccountScreen(*controller,
                                         {.clock = clock,
                                          .scheduler = scheduler,
                                          .snackBars = *bars,
                                          .navigator = nav,
                                          .makeLinkingPage = [] { return new Page; }},
                                         theme);
        pushed = test::track(nav->push(screen));
        return screen;
    }

    // Keys are inserted at the cursor or replace the selection. A field with preset text, such as
    // FTP with 220, therefore needs selectAll() first if the text is to be replaced.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // A sign-up whose every field is right but its FTP of 0, which the form refuses.
    static void submitSignUpWithAZeroFtp(AccountScreen* screen)
    {
        click(screen->switchButton());
        type(screen->usernameField(), QStringLiteral("ana"));
        type(screen->emailField(), QStringLiteral("ana@example.com"));
        type(screen->passwordField(), QStringLiteral("Secreto1234"));
        // Without the selection the 0 would be added to the preset 220 instead of replacing it,
        // and the form would not refuse it.
        screen->ftpField()->selectAll();
        type(screen->ftpField(), QStringLiteral("0"));
        click(screen->mainButton());
    }

    // A successful submit can close and delete the screen during the wait, hence the guarded
    // pointer: a deleted screen counts as idle. A true result alone does not prove that the screen
    // still exists.
    bool waitIdle(AccountScreen* screen)
    {
        QPointer<AccountScreen> self = screen;
        return test::waitUntil([&] { return !self || !self->form().isBusy(); });
    }

    // Lays out what the last change showed, as the event loop does before the next paint; nested layouts ask
    // again once the one inside them has settled.
    static void settle()
    {
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    const Theme& theme = test::appFontsTheme();
    FakeClock clock;
    FakeScheduler scheduler{clock};
    standin::StandinService standin{clock, scheduler};
    FakeKeychain keychain;
    QTemporaryDir dir;
    std::unique_ptr<AccountController> controller;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = new Navigator;
    // A child of the window rather than of a screen, so a notice outlives the screen that raised
    // it. The window deletes it.
    SnackBarHost* bars = new SnackBarHost(window.get(), scheduler, theme);
    // Replaced by each pushScreen() call, so it tells about the screen pushed last.
    test::TaskResult<void> pushed;
};

TEST_F(AccountScreenTest, SignUpSendsTheExactBodyAndLeavesTheNoticeOnTheWindow)
{
    AccountScreen* screen = pushScreen();
    click(screen->switchButton());
    ASSERT_TRUE(screen->form().isSignUp());
    EXPECT_EQ(screen->ftpField()->text(), QStringLiteral("220"));
    type(screen->nameField(), QStringLiteral(" Ana Ruiz "));
    type(screen->usernameField(), QStringLiteral("@@Ana_Ruiz99"));
    type(screen->emailField(), QStringLiteral("  ana@example.com "));
    type(screen->passwordField(), QStringLiteral(" Secreto1234"));
    screen->ftpField()->selectAll();
    type(screen->ftpField(), QStringLiteral("abc"));

    QPointer<AccountScreen> self = screen;
    click(screen->mainButton());
    // Read straight after the click, while the request is still open. The waitUntil() below is
    // what lets the reply in.
    EXPECT_TRUE(screen->mainButton()->isBusy());
    EXPECT_FALSE(screen->mainButton()->isEnabled());
    EXPECT_FALSE(screen->switchButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return pushed.done(); })) << "a pushed screen closes after success";

    const auto requests = standin.requestsTo("POST", kRegister);
    ASSERT_EQ(requests.size(), 1U);
    // Compares the raw bytes, so key order counts too. Email and name are trimmed, the @@ is gone,
    // "abc" has become 220, and the password keeps its leading blank.
    EXPECT_EQ(requests.front().body, QByteArray(R"({"email":"ana@example.com","password":" Secreto1234",)"
                                                R"("name":"Ana Ruiz","username":"Ana_Ruiz99","ftpWatts":220})"));
    ASSERT_TRUE(controller->account());
    EXPECT_EQ(bars->currentText(), QStringLiteral("Te mandamos un mail a ana@example.com para verificar tu cuenta."));
    // One millisecond short of five seconds the notice is still up, and the next millisecond
    // removes it.
    scheduler.advance(4999ms);
    EXPECT_TRUE(bars->currentText());
    scheduler.advance(1ms);
    EXPECT_FALSE(bars->currentText()) << "five seconds";
}

TEST_F(AccountScreenTest, TheNoticeShowsWhenTheRootReplacesTheScreenOnTheNotification)
{
    // No navigator and no linking page are passed, as this screen is the root from the start.
    auto* screen = new AccountScreen(*controller, {.clock = clock, .scheduler = scheduler, .snackBars = *bars}, theme);
    nav->setRoot(screen);
    // The app root swaps the root screen as soon as the controller notifies, before the request's await resumes.
    QObject::connect(controller.get(), &Observable::changed, nav,
                     [this] { nav->setRoot(new QLabel(QStringLiteral("verify"))); });
    QPointer<AccountScreen> self = screen;
    screen->form().switchMode();
    screen->form().setName(QStringLiteral("Ana"));
    screen->form().setUsername(QStringLiteral("ana"));
    screen->form().setEmail(QStringLiteral("ana@example.com"));
    screen->form().setPassword(QStringLiteral("Secreto1234"));
    click(screen->mainButton());
    // Waits for the notice rather than for the form, because the screen is replaced on the way.
    // The bar has to be filled even though the screen that sent the request is no longer in place.
    ASSERT_TRUE(test::waitUntil([&] { return bars->currentText().has_value(); }));
    // The guarded pointer is null, so the notice cannot depend on the old screen being alive.
    EXPECT_FALSE(self);
}

TEST_F(AccountScreenTest, FailuresShowUnderTheFormAndClearBusy)
{
    standin.addAccount({.email = QStringLiteral("ana@example.com"),
                        .password = QStringLiteral("Secreto123"),
                        .name = QStringLiteral("Ana"),
                        .username = QStringLiteral("ana")});
    AccountScreen* screen = pushScreen();

    // Empty fields are sent as they are; the service's refusal is shown as plain text.
    click(screen->mainButton());
    ASSERT_TRUE(waitIdle(screen));
    ASSERT_EQ(standin.countOf("POST", kLogin), 1);
    ASSERT_TRUE(screen->form().error());
    EXPECT_FALSE(screen->form().error()->isEmpty());
    EXPECT_EQ(screen->errorLabel()->text(), *screen->form().error());
    // Plain text matters because the message may come from the service: Qt's automatic format
    // could read tags in it as markup.
    EXPECT_EQ(screen->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(screen->mainButton()->isEnabled());
    EXPECT_FALSE(screen->mainButton()->isBusy());

    type(screen->emailField(), QStringLiteral("ana@example.com"));
    type(screen->passwordField(), QStringLiteral("equivocada"));
    click(screen->mainButton());
    ASSERT_TRUE(waitIdle(screen));
    EXPECT_EQ(screen->form().error(), QStringLiteral("Email o contraseña incorrectos"));
    EXPECT_FALSE(screen->mainButton()->isBusy());

    // Makes the service answer with tags in its message. The label has to show them literally, as
    // the comparison below checks.
    standin.addFault("POST", kLogin, {.status = 401, .body = QByteArray(R"({"error":"<b>No</b> autorizado"})")});
    click(screen->mainButton());
    ASSERT_TRUE(waitIdle(screen));
    EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("<b>No</b> autorizado"));

    standin.close();
    click(screen->mainButton());
    ASSERT_TRUE(waitIdle(screen));
    EXPECT_EQ(screen->form().error(), QStringLiteral("No se pudo conectar con Kestrovel"));
    EXPECT_TRUE(screen->mainButton()->isEnabled());
    EXPECT_TRUE(screen->switchButton()->isEnabled());
    // After all these failures the pushed screen is still open and no account has been stored.
    EXPECT_FALSE(pushed.done());
    EXPECT_FALSE(controller->account());
}

TEST_F(AccountScreenTest, RefusedFormsSendNothingAndStayUsable)
{
    AccountScreen* screen = pushScreen();
    submitSignUpWithAZeroFtp(screen);
    EXPECT_EQ(screen->form().error(), AccountForm::ftpTooLowText());
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_TRUE(screen->mainButton()->isEnabled());
    EXPECT_FALSE(screen->mainButton()->isBusy());
    // Gives a request sent by mistake the chance to go out, without which the count of 0 would
    // prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(standin.countOf("POST", kRegister), 0);
}

TEST_F(AccountScreenTest, SwitchingModesKeepsTheFieldsAndClearsTheError)
{
    AccountScreen* screen = pushScreen();
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Entrar"));
    // isVisibleTo() asks whether the widget would show if the screen did, so the result does not
    // depend on the window being on display.
    EXPECT_FALSE(screen->nameField()->isVisibleTo(screen));
    EXPECT_TRUE(screen->phoneButton()->isVisibleTo(screen));
    click(screen->switchButton());
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Crear cuenta"));
    EXPECT_EQ(screen->mainButton()->text(), QStringLiteral("Crear cuenta"));
    EXPECT_TRUE(screen->nameField()->isVisibleTo(screen));
    EXPECT_FALSE(screen->phoneButton()->isVisibleTo(screen));
    // One letter breaks the username rule, which is checked before the password, so the password
    // can stay empty here.
    type(screen->usernameField(), QStringLiteral("x"));
    type(screen->emailField(), QStringLiteral("ana@example.com"));
    click(screen->mainButton());
    ASSERT_EQ(screen->form().error(), AccountForm::usernameRuleText());
    click(screen->switchButton());
    EXPECT_FALSE(screen->form().error());
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("ana@example.com"));
    // The third switch leads back to sign-up, where the username hidden in the meantime still has
    // its text, in the field and in the form alike.
    click(screen->switchButton());
    EXPECT_EQ(screen->usernameField()->text(), QStringLiteral("x"));
    EXPECT_EQ(screen->form().username(), QStringLiteral("x"));
}

// The top and bottom of what the column shows, in the scroll area's viewport.
std::pair<int, int> contentExtent(QWidget* column, QWidget* viewport)
{
    // The limits start swapped so that the first visible child sets both. With no visible child
    // they are returned as they are, top above any bottom.
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    // Hidden children are skipped, since the fields of the other mode stay in the column and would
    // stretch the extent.
    for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(column))
            continue;
        top = std::min(top, child->mapTo(viewport, QPoint(0, 0)).y());
        bottom = std::max(bottom, child->mapTo(viewport, QPoint(0, child->height())).y());
    }
    return {top, bottom};
}

TEST_F(AccountScreenTest, TheColumnIsCentredAtMost380WideAndNarrowsWithTheWindow)
{
    // The width is the window's less 48, capped at 380: 1000 gives 952 and so 380, 428 gives
    // exactly 380, 400 gives 352 and 320 gives 272.
    struct Case {
        int windowWidth;
        int columnWidth;
    };
    // 24 px of margin on each side.
    const Case cases[] = {{1000, 380}, {428, 380}, {400, 352}, {320, 272}};
    AccountScreen* screen = pushScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        window->resize(c.windowWidth, 900);
        settle();
        QWidget* column = screen->column();
        QWidget* viewport = screen->scrollArea()->viewport();
        // A vertical scroll bar would take its width from the viewport and upset the sums below,
        // so the test stops here if there is one.
        ASSERT_EQ(viewport->width(), c.windowWidth) << "no scroll bar";
        EXPECT_EQ(column->width(), c.columnWidth);
        // At 1000 wide the column starts at (1000 - 380) / 2 = 310. One pixel of slack allows for
        // rounding.
        EXPECT_NEAR(column->mapTo(viewport, QPoint(0, 0)).x(), (viewport->width() - c.columnWidth) / 2, 1);
        EXPECT_EQ(screen->mainButton()->height(), 48);
        EXPECT_EQ(screen->mainButton()->width(), c.columnWidth);
        EXPECT_EQ(screen->emailField()->width(), c.columnWidth);
    }
}

TEST_F(AccountScreenTest, TheFormIsCentredVerticallyInBothModes)
{
    AccountScreen* screen = pushScreen();
    // Sign-in comes first because a new screen starts there. The second pass clicks over to
    // sign-up on the same screen.
    for (const bool signUp : {false, true}) {
        SCOPED_TRACE(signUp);
        if (signUp)
            click(screen->switchButton());
        settle();
        QWidget* viewport = screen->scrollArea()->viewport();
        const auto [top, bottom] = contentExtent(screen->column(), viewport);
        EXPECT_GT(top, 24 + 16) << "room above the lockup";
        // The gap above the first visible child has to match the gap below the last one, within
        // two pixels.
        EXPECT_NEAR(top, viewport->height() - bottom, 2);
    }
}

TEST_F(AccountScreenTest, PushedItOffersABackArrowAndAsTheRootItDoesNot)
{
    AccountScreen* screen = pushScreen();
    settle();
    ASSERT_TRUE(screen->backButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->backButton()->accessibleName(), QStringLiteral("Volver"));
    EXPECT_EQ(screen->backButton()->focusPolicy(), Qt::NoFocus) << "Enter on a stray focus must not leave the page";
    EXPECT_LT(screen->backButton()->mapTo(screen, QPoint(0, 0)).x(),
              screen->titleLabel()->mapTo(screen, QPoint(0, 0)).x());
    // Going back ends the push and empties the navigator, and nothing has been sent to the
    // service.
    click(screen->backButton());
    ASSERT_TRUE(test::waitUntil([&] { return pushed.done(); }));
    EXPECT_EQ(nav->depth(), 0);
    EXPECT_EQ(standin.requests().size(), 0U);

    // This one gets the navigator too, so the missing arrow comes from being the root and not from
    // having nowhere to go.
    auto* root = new AccountScreen(
        *controller, {.clock = clock, .scheduler = scheduler, .snackBars = *bars, .navigator = nav}, theme);
    nav->setRoot(root);
    settle();
    EXPECT_TRUE(root->isVisible());
    EXPECT_FALSE(root->backButton()->isVisibleTo(root));
}

TEST_F(AccountScreenTest, EnterGoesOnToTheNextFieldAndSubmitsFromTheLast)
{
    // hasFocus() is true only inside the active window, so without this the checks of the focus
    // hand-over would fail.
    QApplication::setActiveWindow(window.get());
    AccountScreen* screen = pushScreen();
    struct Case {
        bool signUp;
        std::vector<QLineEdit*> fields;
        QByteArray path;
    };
    const Case cases[] = {
        {false, {screen->emailField(), screen->passwordField()}, kLogin},
        {true,
         {screen->nameField(), screen->usernameField(), screen->emailField(), screen->passwordField(),
          screen->ftpField()},
         kRegister},
    };
    // Filled once, in sign-in mode and with the name and username fields still hidden, because a
    // switch keeps the texts. FTP stays at its preset.
    type(screen->nameField(), QStringLiteral("Ana"));
    type(screen->usernameField(), QStringLiteral("ana"));
    type(screen->emailField(), QStringLiteral("ana@example.com"));
    type(screen->passwordField(), QStringLiteral("Secreto1234"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.constData());
        if (c.signUp != screen->form().isSignUp())
            click(screen->switchButton());
        settle();
        for (std::size_t i = 0; i + 1 < c.fields.size(); ++i) {
            c.fields[i]->setFocus();
            // Return and the keypad's Enter take turns, so both are covered: in sign-up the four
            // hand-overs use Return, Enter, Return, Enter.
            QTest::keyClick(c.fields[i], i % 2 == 0 ? Qt::Key_Return : Qt::Key_Enter);
            EXPECT_TRUE(c.fields[i + 1]->hasFocus()) << "field " << i << " hands on to the next";
            EXPECT_FALSE(screen->form().isBusy());
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(standin.countOf("POST", c.path), 0);
        c.fields.back()->setFocus();
        QTest::keyClick(c.fields.back(), Qt::Key_Return);
        EXPECT_TRUE(screen->form().isBusy()) << "Enter in the last field submits";
        ASSERT_TRUE(waitIdle(screen));
        EXPECT_EQ(standin.countOf("POST", c.path), 1);
        // A sign-up that succeeds closes the screen, and its fields must not be touched after
        // that.
        if (pushed.done())
            break;
    }
}

TEST_F(AccountScreenTest, AnErrorClearsOnceAFieldIsEdited)
{
    AccountScreen* screen = pushScreen();
    submitSignUpWithAZeroFtp(screen);
    ASSERT_EQ(screen->form().error(), AccountForm::ftpTooLowText());
    ASSERT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    screen->ftpField()->selectAll();
    // A single key is enough. The new text is not validated here; editing alone removes the
    // message.
    type(screen->ftpField(), QStringLiteral("2"));
    EXPECT_FALSE(screen->form().error());
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen));

    // A refusal of the service clears the same way.
    click(screen->switchButton());
    click(screen->mainButton());
    ASSERT_TRUE(waitIdle(screen));
    ASSERT_TRUE(screen->form().error());
    type(screen->passwordField(), QStringLiteral("x"));
    EXPECT_FALSE(screen->form().error());
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen));
}

TEST_F(AccountScreenTest, TextsAreSetInTheAppsOwnFaces)
{
    // Sizes probed here and in the renders are those of Barlow, not of whatever the machine falls back to.
    AccountScreen* screen = pushScreen();
    // QFontInfo reports the face actually in use, while QFont would only repeat the one asked for.
    for (const QWidget* widget :
         {static_cast<QWidget*>(screen->titleLabel()), static_cast<QWidget*>(screen->emailField())})
        EXPECT_EQ(QFontInfo(widget->font()).family(), kTextFamily);
    const auto* lockup = screen->column()->findChild<KestrovelLockup*>();
    ASSERT_NE(lockup, nullptr);
    EXPECT_EQ(QFontInfo(lockup->layout().font).family(), kCondensedFamily);
}

TEST_F(AccountScreenTest, FieldsAskForTheirKindOfKeyboard)
{
    AccountScreen* screen = pushScreen();
    const Qt::InputMethodHints email = screen->emailField()->inputMethodHints();
    EXPECT_TRUE(email.testFlag(Qt::ImhEmailCharactersOnly));
    EXPECT_TRUE(email.testFlag(Qt::ImhNoPredictiveText)) << "no autocorrection";
    const Qt::InputMethodHints username = screen->usernameField()->inputMethodHints();
    EXPECT_TRUE(username.testFlag(Qt::ImhNoPredictiveText)) << "no suggestions";
    EXPECT_TRUE(username.testFlag(Qt::ImhNoAutoUppercase));
    EXPECT_TRUE(screen->ftpField()->inputMethodHints().testFlag(Qt::ImhDigitsOnly));
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);
}

TEST_F(AccountScreenTest, ALinkDoneOnThePhoneClosesThePushedScreen)
{
    AccountScreen* screen = pushScreen();
    click(screen->phoneButton());
    // The linking page now lies on top of the account screen.
    ASSERT_EQ(nav->depth(), 2);
    // Finishing with true stands for a completed link. The account screen below then has to close
    // by itself, with no further click.
    nav->top()->finish(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(test::waitUntil([&] { return pushed.done(); }));
}

// Works on the screen as it stands, so the caller sets the state up first. The layout passes are
// repeated here because settle() is a protected member of the fixture. An image that is blank
// fails the test but is still saved.
void renderState(AccountScreen* screen, const QString& name)
{
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage image = screen->grab().toImage();
    EXPECT_FALSE(test::isBlank(image));
    test::saveRender(image, name);
}

TEST_F(AccountScreenTest, RendersEveryState)
{
    AccountScreen* screen = pushScreen();
    renderState(screen, QStringLiteral("account_sign_in"));
    type(screen->emailField(), QStringLiteral("ana@example.com"));
    type(screen->passwordField(), QStringLiteral("equivocada"));
    // Has to be in place before the click, as it shapes the answer to the login request that
    // follows.
    standin.addFault("POST", kLogin,
                     {.status = 401, .body = QByteArray(R"({"error":"Email o contraseña incorrectos"})")});
    click(screen->mainButton());
    scheduler.advance(400ms); // the ring into a visible arc
    // Must come before waitIdle(), which lets the answer in and ends the busy state.
    renderState(screen, QStringLiteral("account_busy"));
    ASSERT_TRUE(screen->mainButton()->busyRing());
    EXPECT_TRUE(screen->mainButton()->busyRing()->isVisible());
    ASSERT_TRUE(waitIdle(screen));
    renderState(screen, QStringLiteral("account_error"));
    click(screen->switchButton());
    type(screen->nameField(), QStringLiteral("Ana Ruiz"));
    type(screen->usernameField(), QStringLiteral("ana_ruiz"));
    renderState(screen, QStringLiteral("account_sign_up"));
    // Too low for the sign-up form, so the page has to scroll. The width of 340 is also below the
    // 428 at which the column reaches its full 380.
    window->resize(340, 640);
    // The scroll area shows its bar on a queued call.
    settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen->scrollArea()->verticalScrollBar()->isVisible()) << "the form is taller than the page";
    EXPECT_GT(screen->scrollArea()->verticalScrollBar()->maximum(), 0);
    renderState(screen, QStringLiteral("account_sign_up_narrow"));
}

} // namespace
