/*
 * Drives the pairing page by mouse clicks against a simulated Bluetooth central, from the first
 * scan to the trainer it hands back. A test usually pushes the page onto a navigator and tracks
 * the task that yields its result; taps choose devices, the connect button begins the connection,
 * and success closes the page with a trainer that the caller owns. Delays and timeouts elapse when
 * the scheduler is advanced, so a test can stop in the middle of a connection. Checks look both at
 * what the page shows and at what the central and the links are doing. Pages and trainers have to
 * be destroyed before the central they work with.
 */
#include "ui/pairing/pairing_screen.h"

#include "ble/ble_central_factory.h"
#include "ble/simulated_ble_central.h"
#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "trainer/ble/ble_uuids.h"
#include "trainer/ble_scanner.h"
#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"
#include "ui/kit/button.h"
#include "ui/kit/navigator.h"
#include "ui/kit/progress_bar.h"
#include "ui/pairing/device_list.h"
#include "ui/pairing/device_tile.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

using TrainerResult = test::TaskResult<std::optional<std::unique_ptr<Trainer>>>;

// These have to match the names of the peripherals that the simulated central starts with, since
// SetUp finds them by name.
const QString kTrainerName = QStringLiteral("Kestrovel Sim Trainer");
const QString kBandName = QStringLiteral("Kestrovel Sim HR");

class PairingScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the app picks it: KESTROVEL_BLUETOOTH=simulated.
        const QByteArray earlier = qgetenv(kBleBackendVariable);
        // The variable is set only around the factory call and then put back, so the rest of the
        // process sees its environment unchanged.
        qputenv(kBleBackendVariable, "simulated");
        central = createBleCentral(bleBackendFromEnvironment(), scheduler);
        // A null array means the variable was not set, which differs from set but empty; only the
        // first case may remove it.
        if (earlier.isNull())
            qunsetenv(kBleBackendVariable);
        else
            qputenv(kBleBackendVariable, earlier);
        // The factory returns the general interface. The cast gives access to the simulator's
        // controls, while `central` stays the owner.
        simulated = dynamic_cast<SimulatedBleCentral*>(central.get());
        // A fatal failure in SetUp keeps the test body from running, so the tests use these
        // pointers without checking them.
        ASSERT_NE(simulated, nullptr);
        for (SimulatedPeripheral* p : simulated->peripherals()) {
            if (p->platformName() == kTrainerName)
                trainerPeripheral = p;
            if (p->platformName() == kBandName)
                bandPeripheral = p;
        }
        ASSERT_NE(trainerPeripheral, nullptr);
        ASSERT_NE(bandPeripheral, nullptr);
        navigator = std::make_unique<Navigator>();
        navigator->setRoot(new QWidget);
        navigator->resize(720, 900);
        // isVisible() is true only when the parents are shown too, so the visibility checks depend
        // on this.
        navigator->show();
    }

    void TearDown() override
    {
        // The trainer goes first because it still uses the peripherals, then the navigator with
        // its page, then a page that no navigator holds. Deleting `standalone` does nothing when
        // it is null or already gone.
        returned.reset();
        navigator.reset();
        delete standalone.data();
    }

    // Pushes the page and lets the first advertisements arrive.
    void open()
    {
        screen = new PairingScreen(*central, clock, scheduler, theme);
        // The task completes when the page closes. A test that opens a second page overwrites the
        // tracked result of the first.
        result = test::track(navigator->push<std::unique_ptr<Trainer>>(screen));
        scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    }

    // Gives the first tile with that name, or null when none is listed.
    DeviceTile* tile(DeviceList* list, const QString& name) const
    {
        for (DeviceTile* t : list->tiles()) {
            if (t->deviceName() == name)
                return t;
        }
        return nullptr;
    }

    void tap(DeviceList* list, const QString& name)
    {
        // A failed ASSERT leaves only this helper; the test that called it carries on.
        DeviceTile* t = tile(list, name);
        ASSERT_NE(t, nullptr) << name.toStdString();
        QTest::mouseClick(t, Qt::LeftButton);
    }

    QStringList namesIn(DeviceList* list) const
    {
        QStringList out;
        for (DeviceTile* t : list->tiles())
            out << t->deviceName();
        return out;
    }

    // The page's result once it has closed; empty while it is open or when it closed without one.
    std::unique_ptr<Trainer> takeResult()
    {
        // Two levels of optional are checked: the outer one says that the task stored a value, the
        // inner one that the page closed with a trainer.
        if (!result.done() || !result.m_state->value || !*result.m_state->value)
            return nullptr;
        // Moves the trainer out, so a second call returns null.
        return std::move(**result.m_state->value);
    }

    QImage render(QWidget& widget) const
    {
        // Handling one layout request can post another for the parent widget, so the queue is run
        // several times to let the layout settle before drawing.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image);
        return image;
    }

    // Covers the band as well, so a strap left connected is noticed.
    bool linkDown() const
    {
        return trainerPeripheral->linkState() == BleLinkState::Disconnected
            && bandPeripheral->linkState() == BleLinkState::Disconnected;
    }

    // Destruction runs from the bottom up, which leaves the central, the scheduler and the clock
    // alive until the objects that use them are gone.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    const Theme& theme = test::appFontsTheme();
    std::unique_ptr<BleCentral> central;
    // These three do not own anything and are valid as long as `central` lives.
    SimulatedBleCentral* simulated = nullptr;
    SimulatedPeripheral* trainerPeripheral = nullptr;
    SimulatedPeripheral* bandPeripheral = nullptr;
    std::unique_ptr<Navigator> navigator;
    // The navigator takes the page when it is pushed; the QPointer turns null once the page is
    // deleted.
    QPointer<PairingScreen> screen;
    // A page shown without a navigator, which the test or TearDown has to delete.
    QPointer<PairingScreen> standalone;
    TrainerResult result;
    std::unique_ptr<Trainer> returned;
};

TEST_F(PairingScreenTest, ListsTheSimulatedTrainerAndBandWhileScanning)
{
    open();
    // Comparing whole lists also shows that neither device appears under the other header.
    EXPECT_EQ(namesIn(screen->trainerList()), QStringList{kTrainerName});
    EXPECT_EQ(namesIn(screen->bandList()), QStringList{kBandName});
    EXPECT_TRUE(simulated->isScanning());
    EXPECT_TRUE(screen->scanBar()->isVisible());
    EXPECT_EQ(screen->scanAction()->toolTip(), "Detener búsqueda");
    EXPECT_FALSE(screen->connectButton()->isEnabled()) << "no trainer chosen";
    EXPECT_EQ(screen->connectButton()->text(), "Conectar");
    EXPECT_FALSE(screen->errorBanner()->isVisible());
}

TEST_F(PairingScreenTest, ConnectsTheChosenTrainerWithOrWithoutTheBand)
{
    // Both rounds use the same central and navigator, so each has to end with the page closed and
    // the links down.
    for (const bool withBand : {true, false}) {
        SCOPED_TRACE(withBand ? "with band" : "without band");
        open();
        tap(screen->trainerList(), kTrainerName);
        if (withBand) {
            tap(screen->bandList(), kBandName);
        } else {
            // Chosen, then tapped again: cleared.
            tap(screen->bandList(), kBandName);
            tap(screen->bandList(), kBandName);
        }
        EXPECT_TRUE(tile(screen->trainerList(), kTrainerName)->isSelected());
        EXPECT_EQ(tile(screen->bandList(), kBandName)->isSelected(), withBand);
        ASSERT_TRUE(screen->connectButton()->isEnabled());
        QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
        // The click runs the connection only as far as its first wait, so the busy state can be
        // checked before the scheduler moves.
        EXPECT_EQ(screen->connectButton()->text(), "Conectando…");
        EXPECT_TRUE(screen->connectButton()->isBusy());
        EXPECT_FALSE(screen->connectButton()->isEnabled());
        EXPECT_FALSE(screen->scanAction()->isEnabled());
        EXPECT_FALSE(simulated->isScanning()) << "the scan stops when the connection begins";

        scheduler.advance(5s);
        ASSERT_TRUE(result.done());
        // Kept in the fixture so that TearDown destroys the trainer before the central even if an
        // assertion ends the test early.
        returned = takeResult();
        ASSERT_NE(returned, nullptr);
        EXPECT_EQ(returned->connectionState(), TrainerConnectionState::Connected);
        // Handed on as any trainer; what this device advertises makes it an FTMS one.
        const auto* ftms = dynamic_cast<const FtmsTrainer*>(returned.get());
        // Fatal, because the checks below go through this pointer.
        ASSERT_NE(ftms, nullptr);
        EXPECT_EQ(ftms->device(), trainerPeripheral);
        EXPECT_EQ(returned->name(), kTrainerName);
        if (withBand) {
            ASSERT_NE(ftms->strap(), nullptr);
            EXPECT_EQ(ftms->strap()->device(), bandPeripheral);
            // As a child of the trainer, the strap is deleted along with it.
            EXPECT_EQ(ftms->strap()->parent(), returned.get());
            EXPECT_EQ(bandPeripheral->linkState(), BleLinkState::Connected);
        } else {
            EXPECT_EQ(ftms->strap(), nullptr);
            EXPECT_EQ(bandPeripheral->linkState(), BleLinkState::Disconnected);
        }
        EXPECT_EQ(navigator->depth(), 0);
        EXPECT_FALSE(simulated->isScanning());

        // The caller owns it: ending the ride is its job.
        auto disconnected = test::track(returned->disconnect());
        // Disconnecting is a task of its own and needs scheduler time to finish.
        scheduler.advance(1s);
        ASSERT_TRUE(disconnected.done());
        // The trainer is released only after its disconnect has completed; linkDown() then
        // confirms that the strap's link ended too.
        returned.reset();
        ASSERT_TRUE(linkDown());
    }
}

// How the rider leaves while the link comes up.
enum class Leave { BackButton, FinishedInPlace };

// Each way of leaving is paired with a connection that would succeed and one that fails, since
// either outcome arrives after the rider has gone.
TEST_F(PairingScreenTest, LeavingWhileConnectingLeavesNoLinkAndReturnsNothing)
{
    const struct Case {
        Leave leave;
        bool connectFails;
    } cases[] = {
        {Leave::BackButton, false},
        {Leave::BackButton, true},
        {Leave::FinishedInPlace, false},
        {Leave::FinishedInPlace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "leave " << int(c.leave) << ", fails " << c.connectFails);
        // Connecting the trainer takes 2 s, so leaving after 1 s falls in the middle of the
        // attempt; the 10 s that follow let whatever is still running come to its end.
        trainerPeripheral->setLatency({.connect = 2000ms, .discovery = 200ms, .operation = 20ms});
        if (c.connectFails)
            trainerPeripheral->failConnects(1);
        PairingScreen* page = nullptr;
        if (c.leave == Leave::BackButton) {
            open();
            page = screen;
        } else {
            // A page already closing but not yet gone: finishing it again would drop a connected trainer.
            standalone = new PairingScreen(*central, clock, scheduler, theme);
            // Size and visibility are set by hand here, as there is no navigator to do it.
            standalone->resize(720, 900);
            standalone->show();
            scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
            page = standalone;
        }
        tap(page->trainerList(), kTrainerName);
        tap(page->bandList(), kBandName);
        QTest::mouseClick(page->connectButton(), Qt::LeftButton);
        scheduler.advance(1s);
        ASSERT_TRUE(page->model().isConnecting());
        if (c.leave == Leave::BackButton) {
            QTest::mouseClick(page->backButton(), Qt::LeftButton);
            // Backing out completes the task at once, without waiting for the connection to end.
            ASSERT_TRUE(result.done());
            EXPECT_FALSE(takeResult()) << "backing out returns nothing";
        } else {
            // finish() leaves the page object alive, so its model and banner can still be examined
            // after the connection has ended.
            page->finish();
        }
        // `page` is not used from here on, because a page that was backed out of may be deleted
        // while time passes.
        scheduler.advance(10s);
        EXPECT_TRUE(linkDown());
        EXPECT_FALSE(simulated->isScanning());
        if (standalone) {
            EXPECT_TRUE(standalone->model().errorText().isEmpty()) << "no banner on a page that has gone";
            // isHidden() asks about the banner itself; isVisible() would also be false merely
            // because the page is hidden.
            EXPECT_TRUE(standalone->errorBanner()->isHidden());
            delete standalone.data();
        }
        // The peripheral is shared by all the cases, so the slow timing must not reach the next
        // one.
        trainerPeripheral->setLatency({});
        // No event loop runs here to carry out deferred deletions, so they are delivered by hand
        // before the next case opens a page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PairingScreenTest, AFailedConnectionShowsTheBannerAndKeepsTheChoices)
{
    // Only the next attempt fails, which lets the retry at the end of the test succeed.
    trainerPeripheral->failConnects(1);
    open();
    tap(screen->trainerList(), kTrainerName);
    tap(screen->bandList(), kBandName);
    QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
    scheduler.advance(5s);
    // A failure keeps the page open, so its task must still be pending.
    ASSERT_FALSE(result.done());
    EXPECT_EQ(screen->errorLabel()->text(), "No se pudo conectar: El dispositivo no responde.");
    EXPECT_TRUE(screen->errorBanner()->isVisible());
    EXPECT_TRUE(tile(screen->trainerList(), kTrainerName)->isSelected());
    EXPECT_TRUE(tile(screen->bandList(), kBandName)->isSelected());
    EXPECT_TRUE(linkDown()) << "the band linked on the way is let go too";
    // The scan that stopped for the connection is not resumed by the failure; the rider starts it
    // again with the action.
    EXPECT_FALSE(simulated->isScanning());
    EXPECT_TRUE(screen->connectButton()->isEnabled());
    EXPECT_EQ(screen->connectButton()->text(), "Conectar");
    ASSERT_TRUE(screen->scanAction()->isEnabled());
    EXPECT_EQ(screen->scanAction()->toolTip(), "Buscar de nuevo");

    // A new search clears the banner.
    QTest::mouseClick(screen->scanAction(), Qt::LeftButton);
    EXPECT_TRUE(simulated->isScanning());
    EXPECT_FALSE(screen->errorBanner()->isVisible());
    // The second attempt goes through.
    QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
    // No tile has been tapped since the failure: the choices outlive the new search, and
    // connecting works while it is running.
    scheduler.advance(5s);
    ASSERT_TRUE(result.done());
    returned = takeResult();
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->connectionState(), TrainerConnectionState::Connected);
}

TEST_F(PairingScreenTest, ADeviceWithoutFtmsShowsItsOwnMessageAsPlainText)
{
    // Advertises neither service: listed under both headers. Its name comes from the air and looks like markup.
    const QString name = QStringLiteral("<b>Bici</b>");
    auto* odd = new SimulatedPeripheral(*simulated, QStringLiteral("5A:00:00:00:00:09"), name);
    odd->setAdvertisedServices({});
    open();
    simulated->deliverResults({{.device = odd, .rssi = -40}});
    ASSERT_EQ(namesIn(screen->trainerList()).first(), name);
    ASSERT_EQ(namesIn(screen->bandList()).first(), name);
    tap(screen->trainerList(), name);
    QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
    scheduler.advance(5s);
    // The message begins with the device name and has no "No se pudo conectar" in front, since it
    // already stands as a full sentence.
    EXPECT_EQ(screen->errorLabel()->text(), name + " no expone el servicio FTMS (0x1826).");
    // With automatic detection a QLabel would read the tags in the name as formatting.
    EXPECT_EQ(screen->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(result.done());
}

TEST_F(PairingScreenTest, NoBluetoothLeIsToldAtOnce)
{
    // Set before the page opens, because opening it starts the scan.
    simulated->setSupported(false);
    open();
    EXPECT_TRUE(screen->errorBanner()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text(), "Este dispositivo no tiene Bluetooth LE.");
    EXPECT_EQ(screen->trainerList()->emptyHint()->text(), "Ninguno encontrado.");
    EXPECT_FALSE(screen->connectButton()->isEnabled());
}

TEST_F(PairingScreenTest, AnAdapterThatStaysOffIsToldAfterTenSeconds)
{
    simulated->setAdapterState(BleAdapterState::Off);
    open();
    // open() has already used one advertising interval, so this stops just short of the limit and
    // the next second goes just past it.
    scheduler.advance(BleScanner::kAdapterWait - 1s);
    EXPECT_FALSE(screen->errorBanner()->isVisible());
    scheduler.advance(1s);
    EXPECT_TRUE(screen->errorBanner()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text(), "El Bluetooth está apagado.");
    EXPECT_EQ(screen->scanAction()->toolTip(), "Buscar de nuevo");
    EXPECT_TRUE(screen->scanAction()->isEnabled());
}

TEST_F(PairingScreenTest, BackingOutWhileWaitingForTheAdapterStartsNoScanLater)
{
    simulated->setAdapterState(BleAdapterState::Off);
    open();
    scheduler.advance(500ms);
    QTest::mouseClick(screen->backButton(), Qt::LeftButton);
    ASSERT_TRUE(result.done());
    // The adapter comes on after the page has closed; a wait still pending would then start a
    // scan.
    scheduler.advance(4s);
    simulated->setAdapterState(BleAdapterState::On);
    scheduler.advance(10s);
    EXPECT_FALSE(simulated->isScanning());
    // The number of starts also catches a scan that began and ended in between, which isScanning()
    // would miss.
    EXPECT_EQ(simulated->scanStarts(), 0);
}

TEST_F(PairingScreenTest, StoppingTheScanShowsTheEmptyHintAndOffersANewSearch)
{
    // No device around: the lists say so.
    trainerPeripheral->setAdvertisedServices({QUuid::createUuid()});
    // A random service matches neither kind, so the device is listed nowhere. An empty set would
    // not do, since a device without services is listed under both headers.
    bandPeripheral->setAdvertisedServices({QUuid::createUuid()});
    open();
    EXPECT_EQ(screen->trainerList()->emptyHint()->text(), "Buscando…");
    EXPECT_TRUE(screen->trainerList()->emptyHint()->isVisible());
    QTest::mouseClick(screen->scanAction(), Qt::LeftButton);
    EXPECT_FALSE(simulated->isScanning());
    EXPECT_FALSE(screen->scanBar()->isVisible());
    EXPECT_EQ(screen->trainerList()->emptyHint()->text(), "Ninguno encontrado.");
    EXPECT_EQ(screen->bandList()->emptyHint()->text(), "Ninguno encontrado.");
    EXPECT_EQ(screen->scanAction()->toolTip(), "Buscar de nuevo");
    EXPECT_FALSE(screen->connectButton()->isEnabled());
    QTest::mouseClick(screen->scanAction(), Qt::LeftButton);
    EXPECT_TRUE(simulated->isScanning());
    // One start from opening the page and one from the second click.
    EXPECT_EQ(simulated->scanStarts(), 2);
}

TEST_F(PairingScreenTest, TilesAreKeptByIdAcrossBatches)
{
    open();
    DeviceTile* trainerTile = tile(screen->trainerList(), kTrainerName);
    ASSERT_NE(trainerTile, nullptr);
    const int before = trainerTile->frame().rssi;
    trainerPeripheral->setRssi(before - 20);
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    // The same address shows that the tile was kept rather than rebuilt, and the next line that it
    // took the new reading.
    EXPECT_EQ(tile(screen->trainerList(), kTrainerName), trainerTile) << "updated in place";
    EXPECT_EQ(trainerTile->frame().rssi, before - 20);

    // A new search starts with an empty list: its tiles go.
    QTest::mouseClick(screen->scanAction(), Qt::LeftButton);
    // The first click stops the scan and this one starts it. No time passes in between, so no
    // advertisement can refill the list before the check.
    QTest::mouseClick(screen->scanAction(), Qt::LeftButton);
    EXPECT_TRUE(screen->trainerList()->tiles().isEmpty());
}

TEST_F(PairingScreenTest, ClosingThePageEndsTheScan)
{
    open();
    ASSERT_TRUE(simulated->isScanning());
    // Leaves through the navigator instead of the page's own button; the scan has to end on this
    // path too.
    navigator->back();
    ASSERT_TRUE(result.done());
    EXPECT_FALSE(simulated->isScanning());
    EXPECT_FALSE(takeResult());
}

// Saves a picture of each state and checks only a few details of them. The states follow one
// another on a single page, apart from the last, which needs a page opened without Bluetooth.
TEST_F(PairingScreenTest, RendersItsStates)
{
    open();
    test::saveRender(render(*screen), QStringLiteral("pairing_scanning"));
    tap(screen->trainerList(), kTrainerName);
    tap(screen->bandList(), kBandName);
    test::saveRender(render(*screen), QStringLiteral("pairing_chosen"));
    // A slow link keeps the page connecting at 300 ms, when the picture is taken.
    trainerPeripheral->setLatency({.connect = 2000ms});
    QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
    scheduler.advance(300ms);
    test::saveRender(render(*screen), QStringLiteral("pairing_connecting"));
    // Set while the attempt is under way, this still makes it fail, as the banner checked below
    // shows.
    trainerPeripheral->failConnects(1);
    scheduler.advance(5s);
    ASSERT_TRUE(screen->errorBanner()->isVisible());
    const QImage failed = render(*screen);
    test::saveRender(failed, QStringLiteral("pairing_error"));
    // The banner sits in the error colours.
    const QPoint bannerCorner = screen->errorBanner()->mapTo(screen, QPoint(6, screen->errorBanner()->height() / 2));
    // The banner's fill is the error colour at 16 % over the page background, so the expected
    // pixel is the blend of the two.
    EXPECT_TRUE(test::near(test::probe(failed, bannerCorner),
                           test::over(withOpacity(theme.error, 0.16), theme.pageBackground), 3));

    // Closes the first page before support is switched off, so that the new one finds no Bluetooth
    // as it opens.
    navigator->back();
    simulated->setSupported(false);
    open();
    test::saveRender(render(*screen), QStringLiteral("pairing_no_bluetooth"));
    EXPECT_TRUE(screen->trainerList()->emptyHint()->isVisible());
}

} // namespace
