#include "backend/account_controller.h"
#include "coro_helpers.h"
#include "fake_keychain.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"
#include "render_output.h"
#include "standin_service.h"
#include "ui/account/account_screen.h"
#include "ui/kit/button.h"
#include "ui/kit/navigator.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kRegister = "/api/auth/register";
const QByteArray kLogin = "/api/auth/token";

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
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav);
        nav->setRoot(new QLabel(QStringLiteral("hub")));
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AccountScreen* pushScreen()
    {
        auto* screen = new AccountScreen(
            *controller,
            {.clock = clock, .scheduler = scheduler, .snackBars = *bars, .navigator = nav, .makeLinkingPage = [] {
                 return new Page;
             }});
        pushed = test::track(nav->push(screen));
        return screen;
    }

    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

    bool waitIdle(AccountScreen* screen)
    {
        QPointer<AccountScreen> self = screen;
        return test::waitUntil([&] { return !self || !self->form().isBusy(); });
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    standin::StandinService standin{clock, scheduler};
    FakeKeychain keychain;
    QTemporaryDir dir;
    std::unique_ptr<AccountController> controller;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = new Navigator;
    SnackBarHost* bars = new SnackBarHost(window.get(), scheduler);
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
    QTest::keyClick(screen->ftpField(), Qt::Key_Return);
    EXPECT_FALSE(screen->form().isBusy()) << "Enter never submits";

    QPointer<AccountScreen> self = screen;
    click(screen->mainButton());
    EXPECT_TRUE(screen->mainButton()->isBusy());
    EXPECT_FALSE(screen->mainButton()->isEnabled());
    EXPECT_FALSE(screen->switchButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return pushed.done(); })) << "a pushed screen closes after success";

    const auto requests = standin.requestsTo("POST", kRegister);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests.front().body, QByteArray(R"({"email":"ana@example.com","password":" Secreto1234",)"
                                                R"("name":"Ana Ruiz","username":"Ana_Ruiz99","ftpWatts":220})"));
    ASSERT_TRUE(controller->account());
    EXPECT_EQ(bars->currentText(), QStringLiteral("Te mandamos un mail a ana@example.com para verificar tu cuenta."));
    scheduler.advance(4999ms);
    EXPECT_TRUE(bars->currentText());
    scheduler.advance(1ms);
    EXPECT_FALSE(bars->currentText()) << "five seconds";
}

TEST_F(AccountScreenTest, TheNoticeShowsWhenTheRootReplacesTheScreenOnTheNotification)
{
    auto* screen = new AccountScreen(*controller, {.clock = clock, .scheduler = scheduler, .snackBars = *bars});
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
    ASSERT_TRUE(test::waitUntil([&] { return bars->currentText().has_value(); }));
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
    EXPECT_EQ(screen->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(screen->mainButton()->isEnabled());
    EXPECT_FALSE(screen->mainButton()->isBusy());

    type(screen->emailField(), QStringLiteral("ana@example.com"));
    type(screen->passwordField(), QStringLiteral("equivocada"));
    click(screen->mainButton());
    ASSERT_TRUE(waitIdle(screen));
    EXPECT_EQ(screen->form().error(), QStringLiteral("Email o contraseña incorrectos"));
    EXPECT_FALSE(screen->mainButton()->isBusy());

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
    EXPECT_FALSE(pushed.done());
    EXPECT_FALSE(controller->account());
}

TEST_F(AccountScreenTest, RefusedFormsSendNothingAndStayUsable)
{
    AccountScreen* screen = pushScreen();
    click(screen->switchButton());
    type(screen->usernameField(), QStringLiteral("ana"));
    type(screen->emailField(), QStringLiteral("ana@example.com"));
    type(screen->passwordField(), QStringLiteral("Secreto1234"));
    screen->ftpField()->selectAll();
    type(screen->ftpField(), QStringLiteral("0"));
    click(screen->mainButton());
    EXPECT_EQ(screen->form().error(), AccountForm::ftpTooLowText());
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_TRUE(screen->mainButton()->isEnabled());
    EXPECT_FALSE(screen->mainButton()->isBusy());
    QCoreApplication::processEvents();
    EXPECT_EQ(standin.countOf("POST", kRegister), 0);
}

TEST_F(AccountScreenTest, SwitchingModesKeepsTheFieldsAndClearsTheError)
{
    AccountScreen* screen = pushScreen();
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Entrar"));
    EXPECT_FALSE(screen->nameField()->isVisibleTo(screen));
    EXPECT_TRUE(screen->phoneButton()->isVisibleTo(screen));
    click(screen->switchButton());
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Crear cuenta"));
    EXPECT_EQ(screen->mainButton()->text(), QStringLiteral("Crear cuenta"));
    EXPECT_TRUE(screen->nameField()->isVisibleTo(screen));
    EXPECT_FALSE(screen->phoneButton()->isVisibleTo(screen));
    type(screen->usernameField(), QStringLiteral("x"));
    type(screen->emailField(), QStringLiteral("ana@example.com"));
    click(screen->mainButton());
    ASSERT_EQ(screen->form().error(), AccountForm::usernameRuleText());
    click(screen->switchButton());
    EXPECT_FALSE(screen->form().error());
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("ana@example.com"));
    click(screen->switchButton());
    EXPECT_EQ(screen->usernameField()->text(), QStringLiteral("x"));
    EXPECT_EQ(screen->form().username(), QStringLiteral("x"));
}

TEST_F(AccountScreenTest, TheColumnIsCentredAndAtMost380Wide)
{
    AccountScreen* screen = pushScreen();
    QCoreApplication::sendPostedEvents();
    QWidget* column = screen->column();
    EXPECT_EQ(column->width(), 380);
    QWidget* viewport = screen->scrollArea()->viewport();
    EXPECT_NEAR(column->mapTo(viewport, QPoint(0, 0)).x(), (viewport->width() - 380) / 2, 1);
    EXPECT_EQ(screen->mainButton()->height(), 48);
    EXPECT_EQ(screen->mainButton()->width(), 380);
}

TEST_F(AccountScreenTest, ALinkDoneOnThePhoneClosesThePushedScreen)
{
    AccountScreen* screen = pushScreen();
    click(screen->phoneButton());
    ASSERT_EQ(nav->depth(), 2);
    nav->top()->finish(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(test::waitUntil([&] { return pushed.done(); }));
}

void renderState(AccountScreen* screen, const QString& name)
{
    QCoreApplication::sendPostedEvents();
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
    standin.addFault("POST", kLogin,
                     {.status = 401, .body = QByteArray(R"({"error":"Email o contraseña incorrectos"})")});
    click(screen->mainButton());
    renderState(screen, QStringLiteral("account_busy"));
    ASSERT_TRUE(screen->mainButton()->busyRing());
    EXPECT_TRUE(screen->mainButton()->busyRing()->isVisible());
    ASSERT_TRUE(waitIdle(screen));
    renderState(screen, QStringLiteral("account_error"));
    click(screen->switchButton());
    type(screen->nameField(), QStringLiteral("Ana Ruiz"));
    type(screen->usernameField(), QStringLiteral("ana_ruiz"));
    renderState(screen, QStringLiteral("account_sign_up"));
}

} // namespace
