/*
 * Models a smart trainer and its rider on top of the simulated peripheral. The constructor builds
 * the service table from the options, and the link hooks start and stop the timers. Commands
 * written to the control point go through onControlPointWrite() to execute(), which sets mode,
 * target and grade; the answer follows later as an indication. On each data tick, tick() turns
 * that state into power and speed and sends them out. Commands therefore show in the data only
 * gradually, through the shared m_power.
 */
#include "ble/simulated_ftms_trainer.h"

#include "ble/simulated_heart_rate_band.h"
#include "core/numbers.h"
#include "trainer/ble/ble_uuids.h"
#include "trainer/ble/ftms_control_point.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

// Low byte first, as Bluetooth LE values are sent. A negative value wraps to its two's complement
// form: -1 becomes FF FF.
void appendUint16(QByteArray& out, int value)
{
    const auto v = static_cast<std::uint16_t>(value);
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

int readInt16(const QByteArray& value, int at)
{
    // The bytes are made unsigned before they are joined, or a low byte of 0x80 and above would
    // spread its sign over the high one. The bytes 38 FF give 0xFF38, which is -200. The caller
    // must make sure that at + 1 is inside the value.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint8_t>(value[at])
                                                                | (static_cast<std::uint8_t>(value[at + 1]) << 8)));
}

} // namespace

SimulatedFtmsTrainer::SimulatedFtmsTrainer(SimulatedBleCentral& central, QString remoteId, QString name,
                                           SimulatedFtmsOptions options) :
    SimulatedPeripheral(central, std::move(remoteId), std::move(name))
{
    if (options.heartRateService)
        setAdvertisedServices({BleUuids::fitnessMachineService(), BleUuids::heartRateService()});
    else
        setAdvertisedServices({BleUuids::fitnessMachineService()});
    m_rider.reset(0.0);
    // The advertisement set above still names the service, but the table stays empty and all
    // characteristic pointers stay null, the heart rate one included.
    if (!options.fitnessMachineService)
        return;
    if (options.emptyServiceFirst)
        addService(BleUuids::fitnessMachineService());
    // With the empty service listed first this index is 1, so the characteristics go to the second
    // entry of the same UUID.
    const int ftms = addService(BleUuids::fitnessMachineService());
    if (options.featureCharacteristic) {
        m_feature = addCharacteristic(ftms, BleUuids::fitnessMachineFeature(), SimulatedProperty::Read);
        m_feature->setValue(options.featureValue);
    }
    if (options.indoorBikeData)
        m_indoorBikeData = addCharacteristic(ftms, BleUuids::indoorBikeData(), SimulatedProperty::Notify);
    if (options.controlPoint) {
        m_controlPoint = addCharacteristic(ftms, BleUuids::fitnessMachineControlPoint(),
                                           SimulatedProperty::Write | SimulatedProperty::Indicate);
        m_controlPoint->setWriteHandler([this](const QByteArray& value) { onControlPointWrite(value); });
    }
    if (options.heartRateService) {
        const int heartRate = addService(BleUuids::heartRateService());
        m_heartRateMeasurement = addCharacteristic(heartRate, BleUuids::heartRateMeasurement(),
                                                   SimulatedProperty::Notify);
    }
}

SimulatedFtmsTrainer::~SimulatedFtmsTrainer() = default;

int SimulatedFtmsTrainer::cadence() const
{
    if (!m_pedaling || m_power < 1.0)
        return 0;
    // A rider spins faster as the effort rises, within a usual range.
    return std::clamp(int(roundHalfAway(70.0 + m_power / 15.0)), 60, 105);
}

bool SimulatedFtmsTrainer::sendControlPointValue(const QByteArray& value)
{
    return m_controlPoint && m_controlPoint->notify(value);
}

bool SimulatedFtmsTrainer::sendIndoorBikeData(const QByteArray& value)
{
    return m_indoorBikeData && m_indoorBikeData->notify(value);
}

QList<QByteArray> SimulatedFtmsTrainer::controlPointWrites() const
{
    return m_controlPoint ? m_controlPoint->writes() : QList<QByteArray>{};
}

// The fields must follow in the order the flags imply. Speed is in 0.01 km/h, cadence in half
// revolutions per minute and power in watts. 36 km/h, 83 rpm and 200 W give 3600, 166 and 200, so
// the bytes are 44 00 10 0E A6 00 C8 00.
QByteArray SimulatedFtmsTrainer::indoorBikeDataValue() const
{
    // Flags 0x0044: instantaneous speed (bit 0 clear), cadence (bit 2) and power (bit 6).
    QByteArray out;
    appendUint16(out, 0x0044);
    appendUint16(out, roundToInt(speedKmh() * 100.0, 0, 0xFFFF));
    appendUint16(out, cadence() * 2);
    appendUint16(out, roundToInt(m_power, -32768, 32767));
    return out;
}

void SimulatedFtmsTrainer::linkUp()
{
    m_dataTimer = scheduler().periodic(kDataInterval, [this] { tick(); });
    // pulseTick() uses the characteristic without a null check, so its timer must not run without
    // one.
    if (m_heartRateMeasurement) {
        m_pulseTimer = scheduler().periodic(SimulatedHeartRateBand::kMeasurementInterval, [this] { pulseTick(); });
    }
}

void SimulatedFtmsTrainer::linkDown()
{
    // A trainer forgets its controller and its target when the link goes.
    m_dataTimer.cancel();
    m_pulseTimer.cancel();
    // Answers still waiting belong to the old link. Scripted refusals, silence and the data pause
    // are kept, and m_power resumes from its last value on the next link.
    m_pendingResponses.clear();
    m_controlGranted = false;
    m_started = false;
    m_mode = Mode::FreeRide;
    m_ergTarget.reset();
}

void SimulatedFtmsTrainer::onControlPointWrite(const QByteArray& value)
{
    if (value.isEmpty())
        return;
    const auto op = static_cast<std::uint8_t>(value[0]);
    const auto refusal = m_refusals.constFind(op);
    // A scripted refusal replaces execute(), so the command leaves no trace in the state. A silent
    // trainer, in contrast, still carries the command out and only withholds the answer.
    const std::uint8_t result = refusal != m_refusals.constEnd() ? refusal.value() : execute(value);
    if (m_silent)
        return;
    // Handles of answers already sent are dropped here, or the list would grow with every command
    // of a long link.
    std::erase_if(m_pendingResponses, [](const TimerHandle& t) { return !t.isActive(); });
    QByteArray response;
    response.append(char(ftms::ResponseCode)).append(char(op)).append(char(result));
    m_pendingResponses.push_back(
        scheduler().singleShot(m_responseDelay, [this, response] { sendControlPointValue(response); }));
}

std::uint8_t SimulatedFtmsTrainer::execute(const QByteArray& value)
{
    const auto op = static_cast<std::uint8_t>(value[0]);
    // Until control is granted, known commands are told that they lack permission and unknown ones
    // that they are unsupported. Neither changes any state.
    if (op != ftms::RequestControl && !m_controlGranted) {
        switch (op) {
        case ftms::StartOrResume:
        case ftms::SetTargetPower:
        case ftms::StopOrPause:
        case ftms::SetIndoorBikeSimulation:
            return ftms::ControlNotPermitted;
        default:
            return ftms::OpCodeNotSupported;
        }
    }
    switch (op) {
    case ftms::RequestControl:
        m_controlGranted = true;
        return ftms::Success;
    case ftms::StartOrResume:
        m_started = true;
        return ftms::Success;
    case ftms::SetTargetPower:
        // One byte of op code and two of target. The length is checked before anything changes, so
        // a short command keeps the previous mode and target.
        if (value.size() < 3)
            return ftms::InvalidParameter;
        m_ergTarget = readInt16(value, 1);
        m_mode = Mode::Erg;
        return ftms::Success;
    case ftms::SetIndoorBikeSimulation:
        if (value.size() < 7)
            return ftms::InvalidParameter;
        // The grade sits after the op code and two bytes of wind speed, in units of 0.01 %. A raw
        // 500 is 5 %, a fraction of 0.05. The remaining parameters are required but have no effect
        // here.
        m_grade = Grade::fromFraction(readInt16(value, 3) / 10000.0);
        m_ergTarget.reset();
        m_mode = Mode::Simulation;
        return ftms::Success;
    case ftms::StopOrPause:
        if (value.size() < 2 || (value[1] != 1 && value[1] != 2))
            return ftms::InvalidParameter;
        m_started = false;
        // 1 is a stop and returns to free riding; 2 is a pause, which keeps mode and target for a
        // later resume.
        if (value[1] == 1) {
            m_mode = Mode::FreeRide;
            m_ergTarget.reset();
        }
        return ftms::Success;
    default:
        return ftms::OpCodeNotSupported;
    }
}

void SimulatedFtmsTrainer::tick()
{
    const double dt = std::chrono::duration<double>(kDataInterval).count();
    double wanted = 0.0;
    if (m_pedaling) {
        switch (m_mode) {
        case Mode::Erg:
            wanted = std::max(0, m_ergTarget.value_or(0));
            break;
        case Mode::Simulation:
            // The rider digs in on a climb and eases off downhill.
            wanted = m_riderPower * std::clamp(1.0 + 8.0 * m_grade.fraction(), 0.3, 2.0);
            break;
        case Mode::FreeRide:
            wanted = m_riderPower;
            break;
        }
    }
    // First-order lag: each 0.25 s step closes about 22 % of the gap. From 0 towards 200 W the
    // first ticks give 44 W and 79 W, and about 126 W are reached after one second. Without
    // pedaling the power fades to zero the same way.
    m_power += (wanted - m_power) * (1.0 - std::exp(-dt / kPowerLagSeconds));
    // m_grade survives a change of mode, so it must be ignored outside simulation or an old climb
    // would still slow the rider.
    const Grade roadGrade = m_mode == Mode::Simulation ? m_grade : Grade{};
    m_rider.advance(std::chrono::duration_cast<Micros>(kDataInterval), roadGrade, m_power);
    // Only the sending pauses; power and speed move on, so the stream resumes with current values.
    if (!m_dataPaused)
        sendIndoorBikeData(indoorBikeDataValue());
}

void SimulatedFtmsTrainer::pulseTick()
{
    // The same slow drift towards what the effort asks as a simulated band that follows a trainer.
    const double wanted = 85.0 + 0.35 * std::max(0.0, m_power);
    // A tenth of the gap per step, in whole beats. At 200 W the goal is 155, so 95 rises by 6 to
    // 101 and then by 5 to 106. A gap of 4 rounds to no step at all, so the pulse settles a few
    // beats away from the goal.
    m_bpm += roundToInt((wanted - m_bpm) * 0.1);
    m_heartRateMeasurement->notify(SimulatedHeartRateBand::measurementValue(m_bpm));
}

} // namespace kestrovel
