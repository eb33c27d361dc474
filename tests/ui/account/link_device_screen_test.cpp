/*
 * Drives the device-linking page from the first code through countdown, expiry, retry and approval
 * to its closing. The page talks over loopback to a local test service, while one fake clock and
 * scheduler set the time for both, so minutes pass only when a test advances them. A test queues
 * any special answer first; open() then pushes the page and waits for the code request to be
 * answered, advance() moves time and collects the answers of polls, and render() yields pixels to
 * compare with libqrencode's own symbol. How the page closed ends up in result.
 */
#include "backend/account_controller.h"
#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_device_info.h"
#include "fake_keychain.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"
#include "render_output.h"
#include "standin_service.h"
#include "ui/account/link_device_screen.h"
#include "ui/kit/button.h"
#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/navigator.h"
#include "ui/kit/progress_ring.h"
#include "ui/views/qr_code.h"

#include <qrencode.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <limits>
#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kDevice = "/api/auth/device";
const QByteArray kClaim = "/api/auth/device/token";
const QString kLinkingPage = QStringLiteral("https://kestrovel.app/vincular");

class LinkDeviceScreenTest : public ::testing::Test {
protected:
    // The service has to listen before the controller is built, because its base URL goes into the
    // controller's settings. The account file lies in a temporary folder, so no test finds an
    // account left by another.
    void SetUp() override
    {
        ASSERT_TRUE(standin.listen()) << standin.errorString().toStdString();
        accounts = std::make_unique<AccountController>(
            keychain, scheduler,
            AccountController::Settings{standin.baseUrl(), dir.filePath(QStringLiteral("kestrovel_account.json"))});
        navigator = std::make_unique<Navigator>();
        navigator->setRoot(new QWidget);
        navigator->resize(800, 900);
        navigator->show();
    }

    // Destroys the window and its pages while the rest of the fixture still stands. Left to member
    // destruction, result and screen would go first, being declared after navigator.
    void TearDown() override { navigator.reset(); }

    // Pushes the screen and waits until its code request has been answered.
    void open()
    {
        screen = new LinkDeviceScreen({*accounts, device, clock, scheduler},
                                      {.linkingPage = kLinkingPage, .theme = theme});
        result = test::track(navigator->push<bool>(screen));
        // Any step but Requesting ends the wait, so a refused code gets through here too. A failed
        // assertion leaves only this helper and not the test, so a test that relies on a code has
        // to check for Waiting itself.
        ASSERT_TRUE(test::waitUntil([&] { return screen && screen->model().step() != LinkingStep::Requesting; }));
    }

    void answerCodeRequestWith(const QByteArray& body)
    {
        standin.addFault("POST", kDevice, standin::Fault{.body = body});
    }

    // Moves fake time on and lets the answers of any polls it sent arrive.
    void advance(Micros by)
    {
        // Advancing fires the due timers at once, but the requests they send travel over a real
        // loopback connection and need the event loop. Without the wait, a test could look at the
        // page before a poll's answer had reached it.
        scheduler.advance(by);
        ASSERT_TRUE(test::waitUntil([&] { return accounts->client().requestsInFlight() == 0; }));
    }

    QImage render() const
    {
        // Lay out what the last change showed, as the event loop does before the next paint; each nested layout
        // asks again when the one inside it has settled.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QImage image(screen->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        screen->render(&image);
        return image;
    }

    bool shows(QWidget* widget) const { return widget && widget->isVisibleTo(screen); }
    int claims() const { return standin.countOf("POST", kClaim); }

    const Theme& theme = test::appFontsTheme();
    FakeClock clock;
    // The scheduler takes the clock and the service takes both, so this order of declaration has
    // to stay; destruction runs in reverse and the clock outlives its users.
    FakeScheduler scheduler{clock};
    standin::StandinService standin{clock, scheduler};
    FakeKeychain keychain;
    FakeDeviceInfo device;
    QTemporaryDir dir;
    std::unique_ptr<AccountController> accounts;
    std::unique_ptr<Navigator> navigator;
    // Turns null when the page is deleted, which is why open() checks it before asking for the
    // step.
    QPointer<LinkDeviceScreen> screen;
    test::TaskResult<std::optional<bool>> result;
};

// Whether every module of `data`'s symbol, as libqrencode makes it, shows in `image` where the view at `viewAt` puts
// it; the first wrong module otherwise.
testing::AssertionResult showsSymbol(const QImage& image, QPoint viewAt, const QByteArray& data)
{
    // Version 0 lets libqrencode pick the smallest symbol that holds the data at error correction
    // level L. The view has to arrive at the same symbol for the modules to agree.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return testing::AssertionFailure() << "libqrencode refused the data";
    const QrLayout layout = qrLayout(code->width, QrCodeView::kSide, QrCodeView::kMargin, 1.0);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of a libqrencode byte is the colour; the others describe the
            // module's role. Rows follow each other without padding: in a symbol 21 wide, the
            // module at x 3, y 2 is byte 2 * 21 + 3 = 45.
            const bool dark = (code->data[y * code->width + x] & 1) != 0;
            const QPoint centre = viewAt
                                + QPoint(layout.origin + x * layout.moduleSize + layout.moduleSize / 2,
                                         layout.origin + y * layout.moduleSize + layout.moduleSize / 2);
            // Compares alpha too: qRgb() is fully opaque, so a module that was never painted fails
            // even where black is expected.
            if (image.pixel(centre) != (dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255)))
                return testing::AssertionFailure() << "module " << x << "," << y;
        }
    }
    return testing::AssertionSuccess();
}

// qGray() ignores alpha, and a transparent pixel reads as black, so an unpainted area in an image
// from render() counts as dark. A false result therefore means the whole area was painted light.
bool anyDarkIn(const QImage& image, QRect area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

TEST_F(LinkDeviceScreenTest, WaitingItShowsTheQrOfTheAddressTheCodeTheLinkingPageAndTheCountdown)
{
    open();
    ASSERT_EQ(screen->model().step(), LinkingStep::Waiting);
    const QString url = *screen->model().flow()->verificationUrl();
    const QString code = *screen->model().flow()->userCode();
    EXPECT_TRUE(shows(screen->qrCode()));
    EXPECT_FALSE(shows(screen->progressRing()));
    EXPECT_FALSE(shows(screen->retryButton()));
    EXPECT_EQ(screen->qrCode()->data(), url.toUtf8());
    EXPECT_EQ(screen->userCodeLabel()->text(), code);
    EXPECT_EQ(screen->addressLabel()->text(), QStringLiteral("o entrá a kestrovel.app/vincular y escribí"));
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 5:00"));
    EXPECT_LE(screen->qrCode()->parentWidget()->parentWidget()->width(), LinkDeviceScreen::kColumnWidth);

    const QImage image = render();
    test::saveRender(image, QStringLiteral("account_link_device_waiting"));
    const QPoint qrAt = screen->qrCode()->mapTo(screen, QPoint(0, 0));
    EXPECT_TRUE(showsSymbol(image, qrAt, url.toUtf8()));
    // Each strip starts 4 px in from the view's corner and is 212 px long, which leaves 4 px at
    // the far end of a 220 px side. The centring check uses half that side: on a page 800 px wide
    // the view must start at 290.
    EXPECT_FALSE(anyDarkIn(image, QRect(qrAt + QPoint(4, 4), QSize(212, 6)))) << "top margin white";
    EXPECT_FALSE(anyDarkIn(image, QRect(qrAt + QPoint(4, 4), QSize(6, 212)))) << "left margin white";
    EXPECT_EQ(qrAt.x() + 110, screen->width() / 2) << "centred";
}

TEST_F(LinkDeviceScreenTest, TheColumnIsCentredAtMost360WideAndNarrowsWithTheWindow)
{
    struct Case {
        int windowWidth;
        int columnWidth;
    };
    // 24 px of margin on each side.
    const Case cases[] = {{800, 360}, {408, 360}, {380, 332}, {300, 252}};
    open();
    ASSERT_EQ(screen->model().step(), LinkingStep::Waiting);
    // The margins come off both sides and the rest is capped: 800 - 48 = 752 becomes 360, 408 - 48
    // is exactly 360, and 380 - 48 leaves 332.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        navigator->resize(c.windowWidth, 900);
        // Called for its layout passes, not for the picture; without them the widths below could
        // still be those from before the resize.
        render();
        EXPECT_EQ(screen->column()->width(), c.columnWidth);
        EXPECT_NEAR(screen->column()->mapTo(screen, QPoint(0, 0)).x(), (c.windowWidth - c.columnWidth) / 2, 1);
        EXPECT_LE(screen->addressLabel()->width(), c.columnWidth);
        EXPECT_EQ(screen->qrCode()->mapTo(screen, QPoint(0, 0)).x() + 110, c.windowWidth / 2) << "QR centred";
    }
    test::saveRender(render(), QStringLiteral("account_link_device_narrow"));
}

TEST_F(LinkDeviceScreenTest, ItShowsNoLockupAndCentresItsContentVertically)
{
    open();
    EXPECT_EQ(screen->findChild<KestrovelLockup*>(), nullptr) << "the lockup is for the account screens only";
    render();
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    for (QWidget* child : screen->column()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(screen))
            continue;
        top = std::min(top, child->mapTo(screen, QPoint(0, 0)).y());
        bottom = std::max(bottom, child->mapTo(screen, QPoint(0, child->height())).y());
    }
    const int titleBar = 56;
    // The content must start below 96. The next check balances the free space: on a page 900 high,
    // content 600 high leaves 900 - 56 - 600 = 244, so it runs from 178 to 778 with 122 above and
    // 122 below.
    EXPECT_GT(top, titleBar + 24 + 16);
    EXPECT_NEAR(top - titleBar, screen->height() - bottom, 2);
}

TEST_F(LinkDeviceScreenTest, TheQrCarriesEachAddressTheServiceSends)
{
    const QByteArray addresses[] = {
        "https://kestrovel.app/vincular?code=QX7K-4PLD",
        "x",
        "https://kestrovel.app/vincular?code=ABCD-EFGH&device=Taller%20de%20Ana&lang=es-AR&from=desktop-app",
    };
    for (const QByteArray& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        answerCodeRequestWith(R"({"deviceCode":"d","userCode":"AB12","verificationUrl":")" + address + "\"}");
        open();
        ASSERT_EQ(screen->model().step(), LinkingStep::Waiting);
        EXPECT_TRUE(showsSymbol(render(), screen->qrCode()->mapTo(screen, QPoint(0, 0)), address));
        // Closing the page and waiting for its result lets the next round push a fresh page and
        // reuse screen and result.
        screen->finish();
        ASSERT_TRUE(test::waitDone(result));
    }
}

TEST_F(LinkDeviceScreenTest, AnEmptyOrOverlongAddressDrawsTheCardWithoutASymbolAndKeepsCodeAndCountdown)
{
    const QByteArray bodies[] = {
        R"({"deviceCode":"d","userCode":"AB12"})",
        R"({"deviceCode":"d","userCode":"AB12","verificationUrl":""})",
        R"({"deviceCode":"d","userCode":"AB12","verificationUrl":"https://k.app/)" + QByteArray(2990, 'q') + "\"}",
    };
    // The first body leaves the address out, the second sends it empty, and the third holds 14 +
    // 2990 = 3004 bytes, more than the 2953 the largest QR symbol takes at level L. None has an
    // expiresIn, so the 5:00 below is the default lifetime of 300 seconds.
    int index = 0;
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(index);
        answerCodeRequestWith(body);
        open();
        ASSERT_EQ(screen->model().step(), LinkingStep::Waiting);
        EXPECT_FALSE(screen->qrCode()->matrix());
        const QImage image = render();
        const QRect card(screen->qrCode()->mapTo(screen, QPoint(0, 0)), screen->qrCode()->size());
        EXPECT_FALSE(anyDarkIn(image, card.adjusted(6, 6, -6, -6)));
        EXPECT_EQ(image.pixel(card.center()), qRgb(255, 255, 255));
        EXPECT_EQ(screen->userCodeLabel()->text(), QStringLiteral("AB12"));
        EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 5:00"));
        if (index == 2)
            test::saveRender(image, QStringLiteral("account_link_device_overlong_address"));
        screen->finish();
        ASSERT_TRUE(test::waitDone(result));
        ++index;
    }
}

TEST_F(LinkDeviceScreenTest, TheCountdownRunsEverySecondBetweenPollsThenExpires)
{
    // 245 seconds is 4:05, and an interval of 100 seconds keeps the first minute free of polls, so
    // only the countdown timer can change the label during it.
    answerCodeRequestWith(R"({"deviceCode":"d","userCode":"AB12","expiresIn":245,"interval":100})");
    open();
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 4:05"));
    EXPECT_TRUE(screen->isCountdownRunning());
    advance(1s);
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 4:04"));
    advance(59s);
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 3:05"));
    EXPECT_EQ(claims(), 0) << "no poll yet: the page's own timer redrew it";
    advance(184s);
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 0:01"));
    test::saveRender(render(), QStringLiteral("account_link_device_last_second"));
    advance(1s);
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Venciendo…"));
    EXPECT_FALSE(screen->isCountdownRunning()) << "nothing left to count";
    EXPECT_EQ(screen->model().step(), LinkingStep::Waiting) << "until the next poll";
    test::saveRender(render(), QStringLiteral("account_link_device_expiring"));
    // Adds one full interval, so a poll falls due after the code has run out; until then the page
    // stays in Waiting although its lifetime is over.
    advance(100s);
    EXPECT_EQ(screen->model().step(), LinkingStep::Expired);
    EXPECT_TRUE(shows(screen->failureLabel()));
    EXPECT_TRUE(shows(screen->retryButton()));
    EXPECT_FALSE(shows(screen->qrCode()));
    EXPECT_EQ(screen->failureLabel()->text(), LinkDeviceModel::expiredText());
    EXPECT_EQ(screen->retryButton()->frame().text, QStringLiteral("Pedir otro"));
    test::saveRender(render(), QStringLiteral("account_link_device_expired"));
}

TEST_F(LinkDeviceScreenTest, TheCountdownFollowsAFractionalSecondToTheNextWholeOne)
{
    // With the first poll 1000 seconds away the countdown is the nearest timer, so nextDueIn()
    // below reports it. Time is moved on the scheduler directly, as no request goes out that would
    // need waiting for.
    answerCodeRequestWith(R"({"deviceCode":"d","expiresIn":3,"interval":1000})");
    open();
    scheduler.advance(1500ms);
    // A poll's notification redraws at any moment; the timer then waits for the next whole second.
    Q_EMIT screen->model().flow()->changed();
    // 1.5 of the 3 seconds are left: the label rounds down to 0:01, and the timer is due in the
    // 500 ms that lead to the next whole second, not in a fresh full second.
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 0:01"));
    EXPECT_EQ(scheduler.nextDueIn(), Micros{500ms});
    scheduler.advance(500ms);
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 0:01"));
    scheduler.advance(999ms);
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Vence en 0:01"));
    scheduler.advance(1ms);
    EXPECT_EQ(screen->countdownLabel()->text(), QStringLiteral("Venciendo…"));
}

TEST_F(LinkDeviceScreenTest, ExpiredOrFailedItAsksForAnotherCodeOnRetry)
{
    struct Case {
        const char* name;
        standin::Fault fault;
        QString failure;
    };
    // A lifetime of 0 gives a code that is over on arrival, while the 503 gives no code at all and
    // the page shows the service's own error text.
    const Case cases[] = {
        {"expired", standin::Fault{.body = QByteArray(R"({"deviceCode":"d","userCode":"OLD1","expiresIn":0})")},
         LinkDeviceModel::expiredText()},
        {"refused", standin::Fault{.status = 503, .body = QByteArray(R"({"error":"Sin códigos por ahora"})")},
         QStringLiteral("Sin códigos por ahora")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin.addFault("POST", kDevice, c.fault);
        open();
        // The expired code is noticed by a poll, and 3 seconds bring the first one. The refused
        // case has already failed by then.
        advance(3s);
        ASSERT_TRUE(shows(screen->retryButton()));
        EXPECT_EQ(screen->failureLabel()->text(), c.failure);
        test::saveRender(render(), QStringLiteral("account_link_device_%1").arg(QLatin1String(c.name)));
        const int requests = standin.countOf("POST", kDevice);
        screen->retryButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return screen->model().step() == LinkingStep::Waiting; }));
        EXPECT_EQ(standin.countOf("POST", kDevice), requests + 1);
        EXPECT_TRUE(shows(screen->qrCode()));
        EXPECT_NE(screen->userCodeLabel()->text(), QStringLiteral("OLD1"));
        EXPECT_TRUE(screen->isCountdownRunning());
        screen->finish();
        ASSERT_TRUE(test::waitDone(result));
    }
}

TEST_F(LinkDeviceScreenTest, RetryAsksNothingWhileACodeIsShown)
{
    open();
    screen->model().retry();
    EXPECT_EQ(standin.countOf("POST", kDevice), 1);
}

TEST_F(LinkDeviceScreenTest, ServiceTextsShowAsPlainText)
{
    // The code lives one second, so the 3 seconds below bring up the retry button. A QLabel's
    // default format would take tags like these for rich text; PlainText shows them literally.
    answerCodeRequestWith(R"({"deviceCode":"d","userCode":"<b>AB</b><img src=x>","expiresIn":1})");
    open();
    EXPECT_EQ(screen->userCodeLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(screen->userCodeLabel()->text(), QStringLiteral("<b>AB</b><img src=x>"));
    standin.addFault("POST", kDevice, standin::Fault{.status = 500, .body = QByteArray(R"({"error":"<i>caído</i>"})")});
    advance(3s);
    screen->retryButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return screen->model().step() == LinkingStep::Error; }));
    EXPECT_EQ(screen->failureLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(screen->failureLabel()->text(), QStringLiteral("<i>caído</i>"));
}

TEST_F(LinkDeviceScreenTest, LeavingThePageStopsAllRequestsAndALateApprovalChangesNothing)
{
    standin.addAccount(standin::NewAccount{.email = QStringLiteral("ana@example.com"),
                                           .password = QStringLiteral("Secreto123"),
                                           .name = QStringLiteral("Ana"),
                                           .username = QStringLiteral("ana")});
    open();
    advance(3s);
    ASSERT_EQ(claims(), 1);
    // The service now holds an approval that the next poll would collect. Going back before that
    // poll must leave it uncollected and nobody signed in.
    ASSERT_TRUE(standin.approveDevice(screen->userCodeLabel()->text(), QStringLiteral("ana@example.com")));
    ASSERT_TRUE(navigator->back());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "the poll and the countdown stop at once, before any event runs";
    ASSERT_TRUE(test::waitDone(result));
    EXPECT_EQ(result.value(), std::nullopt);
    const std::size_t requests = standin.requests().size();
    advance(10min);
    EXPECT_EQ(standin.requests().size(), requests);
    EXPECT_FALSE(accounts->account());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "no poll and no countdown left behind";
}

// The wait in open() could not end here, since the answer is held back for 5 seconds of fake time.
// The page is therefore pushed by hand, and the wait ends once the request has arrived.
TEST_F(LinkDeviceScreenTest, LeavingBeforeTheCodeArrivesStartsNoPolling)
{
    standin.addFault("POST", kDevice, standin::Fault{.delay = 5s});
    screen = new LinkDeviceScreen({*accounts, device, clock, scheduler}, {.linkingPage = kLinkingPage, .theme = theme});
    result = test::track(navigator->push<bool>(screen));
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kDevice) == 1; }));
    screen->finish();
    ASSERT_TRUE(test::waitDone(result));
    // Releases the late answer to a page that has already closed; the minute after it has room for
    // many polls, had the answer started them.
    advance(5s);
    advance(60s);
    EXPECT_EQ(claims(), 0);
    EXPECT_EQ(standin.countOf("POST", kDevice), 1);
}

TEST_F(LinkDeviceScreenTest, ThePhonesApprovalClosesThePageWithTrue)
{
    standin.addAccount(standin::NewAccount{.email = QStringLiteral("ana@example.com"),
                                           .password = QStringLiteral("Secreto123"),
                                           .name = QStringLiteral("Ana"),
                                           .username = QStringLiteral("ana"),
                                           .verified = true});
    open();
    ASSERT_TRUE(standin.approveDevice(screen->userCodeLabel()->text(), QStringLiteral("ana@example.com")));
    advance(3s);
    ASSERT_TRUE(test::waitDone(result));
    EXPECT_EQ(result.value(), std::optional<bool>(true));
    ASSERT_TRUE(accounts->account());
    EXPECT_EQ(accounts->account()->email, QStringLiteral("ana@example.com"));
    EXPECT_EQ(navigator->depth(), 0);
    // Polling has to end with the sign-in: at one poll every 3 seconds, the 30 seconds below would
    // otherwise bring more claims.
    const int claimsAtSignIn = claims();
    advance(30s);
    EXPECT_EQ(claims(), claimsAtSignIn);
}

} // namespace
