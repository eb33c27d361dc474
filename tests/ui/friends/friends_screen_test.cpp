#include "ui/friends/friends_screen.h"

#include "backend/account_controller.h"
#include "backend_fixture.h"
#include "fake_keychain.h"
#include "navigator_window.h"
#include "render_output.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;
using test::track;
using test::waitDone;
using test::waitUntil;

namespace {

const QByteArray kFriends = "/api/friends";
const QString kAna = QStringLiteral("ana@example.com");
const QString kBea = QStringLiteral("bea@example.com");

// One rider's app: an account controller signed in on the shared stand-in, and a window with a navigator.
struct Rider {
    FakeKeychain keychain;
    std::unique_ptr<AccountController> accounts;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // A plain pointer because holdNavigator hands it to the window in signIn; resetting the window
    // is what ends it.
    Navigator* nav = new Navigator;
    // Done when the page pushed by open() has closed, so tests use it to tell a closed page from
    // an open one.
    test::TaskResult<void> pushed;
    // Turns null by itself when the page is destroyed, which lets a test check that the page is
    // really gone.
    QPointer<FriendsScreen> page;
};

class FriendsScreenTest : public test::BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        addAccount(kAna, true);
        addAccount(kBea, true);
        signIn(ana, kAna);
        signIn(bea, kBea);
        // Signing in makes requests of its own; clearing them lets the tests count from zero.
        standin.clearRequests();
    }
    // Takes each rider down from the outside in. The window goes first, because its page uses the
    // controller, and deferred deletions are run at once. Requests still open must then end before
    // the controller is destroyed, and the keychain it was built on is released last.
    void TearDown() override
    {
        for (Rider* rider : {&ana, &bea}) {
            rider->window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            waitUntil([&] { return rider->accounts->client().requestsInFlight() == 0; });
            rider->accounts.reset();
            rider->keychain.releaseAll();
        }
    }

    void signIn(Rider& rider, const QString& email)
    {
        // The settings file is named after the address, so the two riders do not overwrite each
        // other's in the shared temporary directory.
        rider.accounts = std::make_unique<AccountController>(
            rider.keychain, scheduler,
            AccountController::Settings{standin.baseUrl(), dir.filePath(email + QStringLiteral(".json"))});
        run(rider.accounts->login(email, QStringLiteral("Secreto123"))).value();
        rider.window->resize(480, 720);
        rider.window->setPalette(themePalette(theme));
        test::holdNavigator(*rider.window, rider.nav);
        rider.window->show();
    }

    // Does not wait for the push, which finishes only when the page closes. The load begun by
    // opening may still be unanswered on return.
    FriendsScreen* open(Rider& rider)
    {
        rider.page = new FriendsScreen({.accounts = *rider.accounts, .clock = clock, .scheduler = scheduler}, theme);
        rider.pushed = test::track(rider.nav->push(rider.page));
        return rider.page;
    }

    // The page after its first load has been answered.
    FriendsScreen* openLoaded(Rider& rider)
    {
        // The count is taken before opening, so that an earlier load is not mistaken for this one.
        // A raised count only says that the request arrived; the second wait covers its answer.
        const int before = standin.countOf("GET", kFriends);
        FriendsScreen* page = open(rider);
        EXPECT_TRUE(waitUntil([&] { return standin.countOf("GET", kFriends) == before + 1; }));
        EXPECT_TRUE(waitUntil([&] { return rider.accounts->client().requestsInFlight() == 0; }));
        return page;
    }

    // Moves fake time by one refresh interval and waits for the answer. It needs an open page,
    // since otherwise no request follows and the wait fails.
    void tick(Rider& rider)
    {
        const int before = standin.countOf("GET", kFriends);
        scheduler.advance(FriendsModel::kRefreshInterval);
        EXPECT_TRUE(waitUntil([&] { return standin.countOf("GET", kFriends) > before; }));
        EXPECT_TRUE(waitUntil([&] { return rider.accounts->client().requestsInFlight() == 0; }));
    }

    void settle() const
    {
        // New entries are shown from the event loop, then laid out.
        QCoreApplication::processEvents();
        // Laying out a widget can post a new layout request for its parent, so one pass may not
        // reach the outermost layout.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // The field gets the focus first and then real key events, so its own input handling runs,
    // unlike with setText.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    const Theme& theme = test::appFontsTheme();
    QTemporaryDir dir;
    Rider ana;
    Rider bea;
};

TEST_F(FriendsScreenTest, AnaAsksBeaAndBothSeeTheFriendshipOnceBeaAccepts)
{
    FriendsScreen* anaPage = openLoaded(ana);
    FriendsScreen* beaPage = openLoaded(bea);
    EXPECT_FALSE(anaPage->onlineCountLabel()) << "no count without friends";

    // The spaces around the address are deliberate: the request must still find Bea.
    type(anaPage->emailField(), QStringLiteral("  bea@example.com "));
    QTest::mouseClick(anaPage->addButton(), Qt::LeftButton);
    // Checked before the event loop runs again: the click itself has to mark the page busy and
    // disable the button, which keeps a second click from sending twice.
    EXPECT_TRUE(anaPage->model().isBusy());
    EXPECT_FALSE(anaPage->addButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !anaPage->model().isBusy(); }));
    EXPECT_EQ(anaPage->messageLabel()->text(), QStringLiteral("Solicitud enviada"));
    EXPECT_TRUE(anaPage->emailField()->text().isEmpty());
    ASSERT_EQ(anaPage->model().lists().outgoing.size(), 1u);
    EXPECT_EQ(anaPage->withdrawButtons().size(), 1u);
    settle();
    test::saveRender(ana.window->grab().toImage(), QStringLiteral("friends_sent"));

    // Bea's page finds the request by itself on its next refresh.
    EXPECT_TRUE(beaPage->model().lists().incoming.empty());
    // Only time passes here; nothing on Bea's page is clicked.
    tick(bea);
    ASSERT_EQ(beaPage->model().lists().incoming.size(), 1u);
    EXPECT_EQ(beaPage->model().lists().incoming[0].email, kAna);
    ASSERT_EQ(beaPage->acceptButtons().size(), 1u);
    QTest::mouseClick(beaPage->acceptButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return beaPage->model().lists().friends.size() == 1; }));
    EXPECT_TRUE(beaPage->model().lists().incoming.empty());
    EXPECT_EQ(beaPage->model().lists().friends[0].name, QStringLiteral("Ana"));
    // Ana was seen by the service at sign-in only; online or not, a status line is shown.
    EXPECT_EQ(beaPage->statusLines().size(), 1);
    EXPECT_TRUE(beaPage->onlineCountLabel());

    // Ana's page is not told of the acceptance. Its next refresh moves the entry from outgoing to
    // friends.
    tick(ana);
    ASSERT_EQ(anaPage->model().lists().friends.size(), 1u);
    EXPECT_EQ(anaPage->model().lists().friends[0].name, QStringLiteral("Bea"));
    EXPECT_TRUE(anaPage->model().lists().outgoing.empty());
    settle();
    test::saveRender(ana.window->grab().toImage(), QStringLiteral("friends_friend"));

    // Removing asks nothing and takes effect at once.
    QTest::mouseClick(anaPage->removeButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return anaPage->model().lists().friends.empty(); }));
    tick(bea);
    EXPECT_TRUE(beaPage->model().lists().friends.empty());
}

TEST_F(FriendsScreenTest, DecliningAndWithdrawingEachReload)
{
    // Sent through the client, not Ana's page, and before Bea's page opens, so that its first load
    // already holds the request.
    run(ana.accounts->client().requestFriend(ana.accounts->account()->token, kBea)).value();
    FriendsScreen* beaPage = openLoaded(bea);
    ASSERT_EQ(beaPage->declineButtons().size(), 1u);
    QTest::mouseClick(beaPage->declineButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return beaPage->model().lists().incoming.empty(); }));

    // Declining has cleared the first request, so the same one can be made again for the
    // withdrawal.
    run(ana.accounts->client().requestFriend(ana.accounts->account()->token, kBea)).value();
    FriendsScreen* anaPage = openLoaded(ana);
    ASSERT_EQ(anaPage->withdrawButtons().size(), 1u);
    QTest::mouseClick(anaPage->withdrawButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return anaPage->model().lists().outgoing.empty(); }));
    // Of the two actions only one posts to this path, and it does so once.
    EXPECT_EQ(standin.countOf("POST", "/api/friends/remove"), 1);
}

TEST_F(FriendsScreenTest, ARefusedAddressShowsTheServiceTextAndStaysInTheField)
{
    FriendsScreen* page = openLoaded(ana);
    type(page->emailField(), QStringLiteral("nadie@example.com"));
    // Return in the field has to work like the add button.
    QTest::keyClick(page->emailField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->model().message().has_value() && !page->model().isBusy(); }));
    EXPECT_EQ(page->messageLabel()->text(), QStringLiteral("No encontramos a nadie con ese email"));
    // The text comes from the service, so it must not be read as markup.
    EXPECT_EQ(page->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->emailField()->text(), QStringLiteral("nadie@example.com"));
    EXPECT_TRUE(page->addButton()->isEnabled());

    // A blank address sends nothing and leaves the message.
    const int sent = standin.countOf("POST", "/api/friends/request");
    // The refused address was kept in the field, so it is cleared before typing blanks.
    page->emailField()->clear();
    type(page->emailField(), QStringLiteral("   "));
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(standin.countOf("POST", "/api/friends/request"), sent);
    EXPECT_EQ(page->messageLabel()->text(), QStringLiteral("No encontramos a nadie con ese email"));
}

TEST_F(FriendsScreenTest, ANetworkFailureShowsItsOwnDescription)
{
    FriendsScreen* page = openLoaded(ana);
    // With kEvery each attempt is dropped, so trying again could not turn this into a success.
    standin.addFault("POST", "/api/friends/request", standin::Fault{.drop = true, .times = standin::Fault::kEvery});
    type(page->emailField(), QStringLiteral("bea@example.com"));
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->model().message().has_value() && !page->model().isBusy(); }));
    // The wording depends on the network layer, so the test only asks that there is a text and
    // that it is not the success message.
    EXPECT_FALSE(page->messageLabel()->text().isEmpty());
    EXPECT_NE(page->messageLabel()->text(), QStringLiteral("Solicitud enviada"));
}

TEST_F(FriendsScreenTest, ALateAnswerToAnOlderLoadNeverOverwritesANewerOne)
{
    // The first load is answered with the state of its time, but only 3 s later.
    standin.addFault("GET", kFriends, standin::Fault{.delay = 3s});
    FriendsScreen* page = open(bea);
    // The first load must have reached the service before Ana asks; otherwise its answer would
    // already contain her request.
    ASSERT_TRUE(waitUntil([&] { return standin.countOf("GET", kFriends) == 1; }));
    run(ana.accounts->client().requestFriend(ana.accounts->account()->token, kBea)).value();
    // This load finishes before the fake clock moves, so it overtakes the first, whose answer is
    // still held back.
    auto newer = track(page->model().load());
    ASSERT_TRUE(waitDone(newer));
    ASSERT_EQ(page->model().lists().incoming.size(), 1u);
    // Taken after the newer answer has been shown, so any rebuild counted later could come only
    // from the old one.
    const int rebuilds = page->rebuildCount();
    scheduler.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return bea.accounts->client().requestsInFlight() == 0; }));
    EXPECT_EQ(page->model().lists().incoming.size(), 1u) << "the older, empty answer came last and was dropped";
    EXPECT_EQ(page->rebuildCount(), rebuilds);
}

TEST_F(FriendsScreenTest, AnUnchangedAnswerRebuildsNothingAndTheRefreshEndsWithThePage)
{
    run(ana.accounts->client().requestFriend(ana.accounts->account()->token, kBea)).value();
    FriendsScreen* page = openLoaded(bea);
    const int rebuilds = page->rebuildCount();
    // Two refreshes with the same data: the page has to compare the answer with what it shows, not
    // rebuild on each one.
    tick(bea);
    tick(bea);
    EXPECT_EQ(page->rebuildCount(), rebuilds);
    EXPECT_TRUE(page->model().isRefreshing());

    page->finish();
    ASSERT_TRUE(waitDone(bea.pushed));
    // Carries out the pending deletion, so that the silence checked below is that of a page that
    // no longer exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int loads = standin.countOf("GET", kFriends);
    // Three intervals would bring three more loads if the refresh timer had outlived the page.
    scheduler.advance(FriendsModel::kRefreshInterval * 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(standin.countOf("GET", kFriends), loads);
}

TEST_F(FriendsScreenTest, APageClosedDuringALoadOrAnAddIsLeftAlone)
{
    standin.addFault("GET", kFriends, standin::Fault{.delay = 1s});
    standin.addFault("POST", "/api/friends/request", standin::Fault{.delay = 1s});
    FriendsScreen* page = open(ana);
    type(page->emailField(), QStringLiteral("bea@example.com"));
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    // At this point neither the load nor the add has been answered, as both are held for 1 s of
    // fake time.
    ASSERT_TRUE(waitUntil([&] { return standin.countOf("POST", "/api/friends/request") == 1; }));
    page->finish();
    ASSERT_TRUE(waitDone(ana.pushed));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The page is destroyed while its requests are still open.
    EXPECT_FALSE(ana.page);
    // Lets both answers arrive now. Their waiting code must not touch the page that is gone.
    scheduler.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return ana.accounts->client().requestsInFlight() == 0; }));
}

TEST_F(FriendsScreenTest, SignOutAsksFirstAndOnlyYesSignsOut)
{
    FriendsScreen* page = openLoaded(ana);
    struct Case {
        const char* what;
        std::optional<int> press; // none: dismissed
        bool signedOut;
    };
    // Confirming comes last because it closes the page that the other cases still need. Button 0
    // cancels and button 1 confirms; dismissing the overlay must count as cancelling.
    for (const Case& c : {Case{"cancel", 0, false}, Case{"dismiss", std::nullopt, false}, Case{"confirm", 1, true}}) {
        QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
        auto* dialog = page->findChild<MessageDialog*>();
        ASSERT_TRUE(dialog) << c.what;
        if (c.press) {
            QTest::mouseClick(dialog->button(*c.press), Qt::LeftButton);
        } else {
            page->findChild<Overlay*>()->dismiss();
        }
        if (c.signedOut) {
            // Signing out also closes the page, which is what completes the push.
            ASSERT_TRUE(waitDone(ana.pushed)) << c.what;
            EXPECT_FALSE(ana.accounts->account());
        } else {
            ASSERT_TRUE(waitUntil([&] { return page->findChild<MessageDialog*>() == nullptr; })) << c.what;
            // Finishes deferred deletions before the next round searches the page for a dialog and
            // an overlay again.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(ana.accounts->account()) << c.what;
            EXPECT_FALSE(ana.pushed.done()) << c.what;
        }
    }
}

TEST_F(FriendsScreenTest, NamesFromTheServiceAreShownAsPlainTextCutToTheirWidth)
{
    // Replaces the service's answer with a fixed one, so the name can hold markup and be too long
    // for the card without such an account existing.
    standin.addFault(
        "GET", kFriends,
        standin::Fault{
            .body = QByteArrayLiteral(
                R"({"friends":[{"friendshipId":"f1","name":"<b>Bea</b> con un nombre muy, muy, muy largo que no entra en la tarjeta","online":true,"world":{"name":"Ruta del lago"},"distanceMeters":12345}],"incoming":[],"outgoing":[]})")});
    FriendsScreen* page = openLoaded(ana);
    settle();
    EXPECT_EQ(page->statusLines(), QStringList{QStringLiteral("Rodando en Ruta del lago · km 12.3")});
    EXPECT_EQ(page->onlineCountLabel()->text(), QStringLiteral("1 en línea"));
    bool found = false;
    for (QLabel* label : page->listsColumn()->findChildren<QLabel*>()) {
        // The visible text is cut, so the label is found by its tooltip, which keeps the full name
        // with its tags as written.
        if (!label->toolTip().startsWith(QStringLiteral("<b>Bea</b>")))
            continue;
        found = true;
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // U+2026 is the single ellipsis character, not three full stops.
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        // Measured with the label's own font: the cut text, ellipsis included, has to fit the
        // width it was given.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    }
    // Without this the test would pass even if no label matched, since the checks in the loop
    // would not run.
    EXPECT_TRUE(found);
    test::saveRender(ana.window->grab().toImage(), QStringLiteral("friends_long_name"));
}

} // namespace
