/*
 * Exercises the pairing model without widgets: choosing devices, beginning and failing a
 * connection, listing scan results and being disposed of. A simulated central and a scheduler on a
 * fake clock take the place of the radio and of time, so advertisements arrive when a test
 * advances the scheduler or delivers a batch itself. Opening the model starts a scan, taps set the
 * choices, beginConnect locks them and connectFailed unlocks them with a message. Spies on the
 * changed signal check that the model notifies when a choice changes and stays silent when a call
 * is ignored.
 */
#include "ui/pairing/pairing_model.h"

#include "ble/simulated_ble_central.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "trainer/ble/ble_uuids.h"
#include "trainer/ble_scanner.h"
#include "trainer/device_state_error.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The kind is Trainer even for taps on the band list, because tap() goes by the role it is given
// and not by what the device advertises.
DiscoveredDevice device(const QString& id)
{
    return {.id = id, .name = QStringLiteral("Device ") + id, .rssi = -60, .kinds = BleDeviceKind::Trainer};
}

class PairingModelTest : public ::testing::Test {
protected:
    // Constructing the peripheral with the central is enough to make it advertise in later scans.
    SimulatedPeripheral* peripheral(const QString& id, const QString& name, QList<QUuid> services)
    {
        auto* p = new SimulatedPeripheral(central, id, name);
        p->setAdvertisedServices(std::move(services));
        return p;
    }

    // Names keep the model's order, so comparing the lists checks the order too.
    QStringList names(DeviceRole role) const
    {
        QStringList out;
        for (const DiscoveredDevice& d : model.devicesOf(role))
            out << d.name;
        return out;
    }

    // The order of these members matters: each is built from those above it, and destruction in
    // reverse takes the model away before the central and the scheduler it refers to.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
    PairingModel model{central, scheduler};
};

TEST(PairingModelSignalTest, LevelIsTheRssiAboveMinus95InTensHeldToFourBars)
{
    // The level is (rssi + 95) / 10 rounded to the nearest whole number and held to 0 to 4. So -91
    // gives 0.4 and level 0, -90 gives 0.5 and level 1, and -40 gives 5.5, which is cut to 4.
    const struct Case {
        int rssi;
        int level;
    } cases[] = {
        {-200, 0}, {-96, 0}, {-95, 0}, {-91, 0}, {-90, 1}, {-85, 1}, {-80, 2},
        {-75, 2},  {-70, 3}, {-65, 3}, {-56, 4}, {-55, 4}, {-40, 4}, {0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PairingModel::signalLevel(c.rssi), c.level) << c.rssi << " dBm";
}

TEST(PairingModelMessageTest, StateErrorsStandAsTheyAreAndOtherFailuresGetThePrefix)
{
    // Failures travel as exception pointers, so anything may be inside. The int in the last case
    // has no message to read and gets a fixed text after the prefix.
    const struct Case {
        std::exception_ptr failure;
        QString message;
    } cases[] = {
        {std::make_exception_ptr(DeviceStateError(QStringLiteral("El Bluetooth está apagado."))),
         QStringLiteral("El Bluetooth está apagado.")},
        {std::make_exception_ptr(DeviceStateError(QStringLiteral("Rodillo no expone el servicio FTMS (0x1826)."))),
         QStringLiteral("Rodillo no expone el servicio FTMS (0x1826).")},
        {std::make_exception_ptr(BleException(QStringLiteral("El dispositivo no responde."))),
         QStringLiteral("No se pudo conectar: El dispositivo no responde.")},
        {std::make_exception_ptr(std::runtime_error("tiempo agotado")),
         QStringLiteral("No se pudo conectar: tiempo agotado")},
        {std::make_exception_ptr(42), QStringLiteral("No se pudo conectar: error desconocido")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PairingModel::messageOf(c.failure), c.message) << c.message.toStdString();
}

// A trainer choice can be replaced but not cleared, because connecting needs one. The band is
// optional, so a second tap on it clears it. The two roles are independent and may hold the same
// id.
TEST_F(PairingModelTest, ChoiceRules)
{
    // Taps in order: 'T' + id on the trainer list, 'B' + id on the band list.
    const struct Case {
        QStringList taps;
        QString trainer;
        QString band;
    } cases[] = {
        {{}, {}, {}},
        {{"Ta"}, "a", {}},
        {{"Ta", "Ta"}, "a", {}},
        {{"Ta", "Tb"}, "b", {}},
        {{"Ta", "Tb", "Ta", "Ta"}, "a", {}},
        {{"Bx"}, {}, "x"},
        {{"Bx", "Bx"}, {}, {}},
        {{"Bx", "By"}, {}, "y"},
        {{"Bx", "By", "By"}, {}, {}},
        // One device that advertises neither service may be both.
        {{"Tn", "Bn"}, "n", "n"},
        {{"Tn", "Bn", "Bn"}, "n", {}},
    };
    for (const Case& c : cases) {
        // A new model for each case keeps earlier choices out; it is never opened, so the shared
        // central does not scan.
        PairingModel fresh{central, scheduler};
        QSignalSpy changes(&fresh, &PairingModel::changed);
        int changing = 0;
        for (const QString& tap : c.taps) {
            const auto role = tap.front() == QLatin1Char('T') ? DeviceRole::Trainer : DeviceRole::Band;
            const QString before = fresh.chosenId(role);
            fresh.tap(role, device(tap.mid(1)));
            // Counts real changes only: "Ta Tb Ta Ta" makes three, and the last tap must not emit
            // the signal.
            changing += fresh.chosenId(role) != before ? 1 : 0;
        }
        const QString label = c.taps.join(QLatin1Char(' '));
        EXPECT_EQ(fresh.chosenId(DeviceRole::Trainer), c.trainer) << label.toStdString();
        EXPECT_EQ(fresh.chosenId(DeviceRole::Band), c.band) << label.toStdString();
        EXPECT_EQ(fresh.canConnect(), !c.trainer.isEmpty()) << label.toStdString();
        EXPECT_EQ(changes.count(), changing) << label.toStdString();
    }
}

TEST_F(PairingModelTest, TapsAreIgnoredWhileConnectingAndAFailureKeepsTheChoices)
{
    // A refused start must also leave the state alone, which the next check confirms.
    EXPECT_FALSE(model.beginConnect()) << "nothing to connect without a trainer";
    EXPECT_FALSE(model.isConnecting());

    model.tap(DeviceRole::Trainer, device("a"));
    model.tap(DeviceRole::Band, device("x"));
    ASSERT_TRUE(model.beginConnect());
    EXPECT_TRUE(model.isConnecting());
    EXPECT_FALSE(model.canConnect());
    EXPECT_FALSE(model.beginConnect()) << "one connection at a time";

    // The spy is created after beginConnect so that it sees only what the taps cause.
    QSignalSpy changes(&model, &PairingModel::changed);
    model.tap(DeviceRole::Trainer, device("b"));
    // Tapping the chosen band would normally clear it and tapping another would replace it; both
    // are tried under the lock.
    model.tap(DeviceRole::Band, device("x"));
    model.tap(DeviceRole::Band, device("y"));
    EXPECT_EQ(model.chosenId(DeviceRole::Trainer), "a");
    EXPECT_EQ(model.chosenId(DeviceRole::Band), "x");
    EXPECT_EQ(changes.count(), 0);

    // A failure unlocks the model and keeps both choices, so the next attempt needs no new taps.
    model.connectFailed(std::make_exception_ptr(BleException(QStringLiteral("El dispositivo no responde."))));
    EXPECT_FALSE(model.isConnecting());
    EXPECT_EQ(model.errorText(), "No se pudo conectar: El dispositivo no responde.");
    EXPECT_EQ(model.chosenId(DeviceRole::Trainer), "a");
    EXPECT_EQ(model.chosenId(DeviceRole::Band), "x");

    ASSERT_TRUE(model.beginConnect());
    EXPECT_TRUE(model.errorText().isEmpty()) << "a new attempt clears the banner";
}

TEST_F(PairingModelTest, ListsByKindAndFollowsTheCentralsScanningState)
{
    peripheral("01", "Trainer", {BleUuids::fitnessMachineService()});
    peripheral("02", "Band", {BleUuids::heartRateService()});
    peripheral("03", "Both", {BleUuids::fitnessMachineService(), BleUuids::heartRateService()});
    EXPECT_FALSE(model.isScanning());
    model.open();
    EXPECT_TRUE(model.isScanning());
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    EXPECT_EQ(names(DeviceRole::Trainer), QStringList({"Trainer", "Both"}));
    EXPECT_EQ(names(DeviceRole::Band), QStringList({"Band", "Both"}));

    // A device that advertises neither service is listed under both.
    central.deliverResults({{.device = central.peripherals().first(), .rssi = -50}});
    // The delivered result carries no services although the peripheral advertises one. The model
    // goes by the latest result, so Trainer now appears in the band list as well.
    EXPECT_EQ(names(DeviceRole::Trainer), QStringList({"Trainer", "Both"}));
    EXPECT_EQ(names(DeviceRole::Band), QStringList({"Trainer", "Band", "Both"}));

    model.stopScan();
    EXPECT_FALSE(central.isScanning());
    EXPECT_FALSE(model.isScanning());
    model.startScan();
    EXPECT_TRUE(model.isScanning());
    EXPECT_TRUE(model.devices().isEmpty()) << "a new scan starts with an empty list";
    // The adapter going off ends the central's scan, which the model shows at once.
    central.setAdapterState(BleAdapterState::Off);
    // Checked without advancing the scheduler: the state has to follow the central directly, not
    // at the next batch.
    EXPECT_FALSE(model.isScanning());
}

TEST_F(PairingModelTest, AScanFailureBecomesTheBanner)
{
    central.setSupported(false);
    model.open();
    // An unsupported adapter is reported during open() itself, with no waiting time.
    EXPECT_EQ(model.errorText(), "Este dispositivo no tiene Bluetooth LE.");
    central.setSupported(true);
    model.startScan();
    EXPECT_TRUE(model.errorText().isEmpty());
    EXPECT_TRUE(model.isScanning());
}

TEST_F(PairingModelTest, DisposeStopsTheScanAndFreezesTheModel)
{
    peripheral("01", "Trainer", {BleUuids::fitnessMachineService()});
    model.open();
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    ASSERT_EQ(model.devices().size(), 1);
    QSignalSpy changes(&model, &PairingModel::changed);
    model.dispose();
    EXPECT_FALSE(central.isScanning());
    // Scanning is started on the central directly so that batches flow again; a model still
    // listening would take them and emit the signal.
    central.startScan({});
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    model.tap(DeviceRole::Trainer, device("a"));
    model.startScan();
    EXPECT_EQ(changes.count(), 0);
    // The model's own startScan after dispose adds nothing to the count.
    EXPECT_EQ(central.scanStarts(), 2) << "only the page's first scan and the one started here";
    EXPECT_EQ(model.devices().size(), 1) << "later batches are not taken";
}

TEST_F(PairingModelTest, AScanThatFailsAfterDisposeLeavesNoBanner)
{
    central.setAdapterState(BleAdapterState::Off);
    model.open();
    model.dispose();
    // With the adapter off, open() is still waiting when the model is disposed of. Going one
    // second past the limit makes the wait expire afterwards, when its failure must no longer be
    // shown.
    scheduler.advance(BleScanner::kAdapterWait + 1s);
    EXPECT_TRUE(model.errorText().isEmpty());
}

} // namespace
