#include "trainer/ftms_trainer.h"

#include "core/log.h"
#include "trainer/ble/ble_uuids.h"
#include "trainer/ble/ftms_control_point.h"
#include "trainer/ble/indoor_bike_data.h"
#include "trainer/device_state_error.h"
#include "trainer/heart_rate_monitor.h"

namespace kestrovel {

namespace {

// "0x5", "0x11": lower-case hexadecimal without leading zeros, as the log lines write op codes.
QString opText(std::uint8_t op)
{
    return QStringLiteral("0x") + QString::number(op, 16);
}

} // namespace

FtmsTrainer::FtmsTrainer(BleDevice* device, QString name, HeartRateMonitor* strap, const Clock& clock,
                         Scheduler& scheduler, QObject* parent) :
    Trainer(parent),
    m_name(std::move(name)),
    m_strap(strap),
    m_clock(clock),
    m_scheduler(scheduler),
    m_link(std::make_unique<BleLink>(device, BleLink::Options{.name = m_name, .logPrefix = QStringLiteral("FTMS: ")},
                                     scheduler)),
    m_procedures(scheduler)
{
    m_link->setSetUp([this](BleLink::Attempt attempt) { return setUpLink(std::move(attempt)); });
    QObject::connect(m_link.get(), &BleLink::stateChanged, this, &FtmsTrainer::onLinkStateChanged);
    if (strap) {
        strap->setParent(this);
        QObject::connect(strap, &HeartRateMonitor::connectionStateChanged, this, &Trainer::bandConnectedChanged);
        QObject::connect(strap, &HeartRateMonitor::heartRate, this, &FtmsTrainer::onBandHeartRate);
    }
}

TrainerConnectionState FtmsTrainer::connectionState() const
{
    return m_link ? m_link->state() : TrainerConnectionState::Disconnected;
}

std::optional<bool> FtmsTrainer::bandConnected() const
{
    if (!m_strap)
        return std::nullopt;
    return m_strap->connectionState() == TrainerConnectionState::Connected;
}

QCoro::Task<> FtmsTrainer::connect()
{
    QPointer<FtmsTrainer> self = this;
    if (!m_link)
        co_return;
    std::exception_ptr failure;
    try {
        co_await m_link->open(ConnectOrigin::User);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The rider gets the error, and a band linked meanwhile is let go too, unless a newer connection has begun.
    if (self && m_link && m_link->state() == TrainerConnectionState::Disconnected) {
        if (const QPointer<HeartRateMonitor> strap = m_strap)
            co_await strap->disconnect();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> FtmsTrainer::setUpLink(BleLink::Attempt attempt)
{
    QPointer<FtmsTrainer> self = this;
    const QList<BleService> services = attempt.link()->services();
    // The last FTMS service wins when a device lists more than one.
    const BleService* ftms = nullptr;
    for (const BleService& service : services) {
        if (service.uuid == BleUuids::fitnessMachineService())
            ftms = &service;
    }
    if (!ftms)
        throw DeviceStateError(m_name + QStringLiteral(" no expone el servicio FTMS (0x1826)."));
    const auto first = [ftms](const QUuid& uuid) -> BleCharacteristic* {
        for (BleCharacteristic* c : ftms->characteristics) {
            if (c && c->uuid() == uuid)
                return c;
        }
        return nullptr;
    };
    const QPointer<BleCharacteristic> bikeData = first(BleUuids::indoorBikeData());
    if (!bikeData)
        throw DeviceStateError(m_name + QStringLiteral(" no publica Indoor Bike Data (0x2AD2)."));
    const QPointer<BleCharacteristic> controlPoint = first(BleUuids::fitnessMachineControlPoint());
    m_controlPoint = controlPoint;

    const auto features = co_await readTargetFeatures(first(BleUuids::fitnessMachineFeature()));
    if (!self || !attempt.isCurrent())
        throw BleLink::abandoned();
    // Without a control point neither mode is possible, whatever the features say; features that cannot be read
    // are taken as both.
    const bool hasControlPoint = !controlPoint.isNull();
    m_supportsErg = hasControlPoint && (!features || (*features & ftms::kPowerTargetSupported));
    m_supportsSimulation = hasControlPoint && (!features || (*features & ftms::kIndoorBikeSimulationSupported));

    co_await attempt.link()->subscribe(attempt, bikeData, this, &FtmsTrainer::onBikeData);
    if (!self)
        throw BleLink::abandoned();
    if (hasControlPoint) {
        co_await attempt.link()->subscribe(attempt, controlPoint, this, &FtmsTrainer::onControlResponse);
        if (!self)
            throw BleLink::abandoned();
    }

    const QPointer<HeartRateMonitor> strap = m_strap;
    if (!strap)
        co_return;
    if (attempt.origin() == ConnectOrigin::User) {
        // A band the rider chose must work now: its failure fails the whole connection.
        co_await strap->connect(ConnectOrigin::User);
    } else {
        // A band that fails while the trainer comes back does not keep the trainer away: it retries alone.
        std::exception_ptr bandFailure;
        try {
            co_await strap->connect(ConnectOrigin::Automatic);
        } catch (...) {
            bandFailure = std::current_exception();
        }
        if (bandFailure && self && strap) {
            logLine(QStringLiteral("FTMS: band ") + strap->name() + QStringLiteral(" did not come back (")
                    + failureText(bandFailure) + QStringLiteral("); retried on its own."));
        }
    }
    if (!self || !attempt.isCurrent())
        throw BleLink::abandoned();
}

QCoro::Task<std::optional<std::uint32_t>> FtmsTrainer::readTargetFeatures(QPointer<BleCharacteristic> features)
{
    if (!features)
        co_return std::nullopt;
    std::exception_ptr failure;
    QByteArray value;
    try {
        value = co_await features->read();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("FTMS: could not read 0x2ACC (") + failureText(failure)
                + QStringLiteral("); assuming both modes."));
        co_return std::nullopt;
    }
    co_return ftms::targetSettingFeatures(value);
}

QCoro::Task<> FtmsTrainer::disconnect()
{
    QPointer<FtmsTrainer> self = this;
    if (!m_link)
        co_return;
    // No reconnection may start while the trainer is being stopped.
    m_link->stopRetrying();
    // Setpoints still waiting are moot once the link closes.
    m_procedures.dropWaiting();
    if (m_controlPoint && m_controlGranted) {
        ControlPointQueue::Turn turn = co_await m_procedures.acquire(ControlPointQueue::Kind::Stop);
        if (!self)
            co_return;
        if (turn && m_controlPoint && m_controlGranted)
            co_await command(ftms::StopOrPause, ftms::stopCommand());
        if (!self)
            co_return;
        // Before the turn passes on, so nothing written after the stop reaches the trainer.
        m_controlGranted = false;
        m_controlPoint.clear();
    }
    m_controlGranted = false;
    m_emitTimer.cancel();
    m_controlPoint.clear();
    if (const QPointer<HeartRateMonitor> strap = m_strap) {
        co_await strap->disconnect();
        if (!self)
            co_return;
    }
    if (m_link)
        co_await m_link->close();
}

QCoro::Task<> FtmsTrainer::setTargetPower(int watts)
{
    // 0 W is how a workout lets go of the trainer: nothing to restore after a later link loss.
    if (watts > 0)
        m_pendingTargetWatts = watts;
    else
        m_pendingTargetWatts.reset();
    co_await sendSetpoint(m_supportsErg, ftms::SetTargetPower, ftms::targetPowerCommand(watts));
}

QCoro::Task<> FtmsTrainer::setSimulation(Grade grade)
{
    // A grade replaces ERG, so an earlier target is not restored after a later link loss.
    m_pendingTargetWatts.reset();
    co_await sendSetpoint(m_supportsSimulation, ftms::SetIndoorBikeSimulation,
                          ftms::simulationCommand(grade.fraction()));
}

QCoro::Task<> FtmsTrainer::sendSetpoint(bool supported, std::uint8_t op, QByteArray bytes)
{
    QPointer<FtmsTrainer> self = this;
    if (!m_controlPoint || !supported)
        co_return;
    const ControlPointQueue::Turn turn = co_await m_procedures.acquire(ControlPointQueue::Kind::Setpoint);
    if (!self || !turn || !m_controlPoint)
        co_return;
    const bool granted = co_await ensureControl();
    if (!self || !granted)
        co_return;
    const bool done = co_await command(op, bytes);
    if (self && !done)
        m_controlGranted = false; // the next command asks for control again
}

FtmsTrainer::~FtmsTrainer()
{
    // The band and the link go first, while this object is whole: destroying them ends their retries and
    // subscriptions without a signal. Commands still waiting on the control point end as not sent.
    delete m_strap.data();
    m_link.reset();
    m_emitTimer.cancel();
    m_procedures.dropWaiting();
}

QCoro::Task<bool> FtmsTrainer::ensureControl()
{
    QPointer<FtmsTrainer> self = this;
    if (m_controlGranted)
        co_return true;
    if (!co_await command(ftms::RequestControl, ftms::plainCommand(ftms::RequestControl)) || !self)
        co_return false;
    if (!co_await command(ftms::StartOrResume, ftms::plainCommand(ftms::StartOrResume)) || !self)
        co_return false;
    m_controlGranted = true;
    co_return true;
}

QCoro::Task<bool> FtmsTrainer::command(std::uint8_t op, QByteArray bytes)
{
    QPointer<FtmsTrainer> self = this;
    const QPointer<BleCharacteristic> controlPoint = m_controlPoint;
    if (!controlPoint)
        co_return false;
    Completion<int> slot;
    const std::uint64_t seq = ++m_commandSeq;
    m_pendingResponse = slot;
    m_pendingOpcode = op;
    m_responseArmed = false;

    std::exception_ptr writeFailure;
    try {
        co_await controlPoint->write(bytes);
    } catch (...) {
        writeFailure = std::current_exception();
    }
    if (!self)
        co_return false;
    std::optional<int> result;
    if (!writeFailure) {
        if (m_commandSeq == seq)
            m_responseArmed = true;
        result = co_await slot.wait(m_scheduler, kResponseTimeout);
        if (!self)
            co_return false;
    }
    if (m_commandSeq == seq) {
        m_pendingResponse.reset();
        m_pendingOpcode.reset();
        m_responseArmed = false;
    }

    if (writeFailure) {
        logLine(QStringLiteral("FTMS: op ") + opText(op) + QStringLiteral(" failed: ") + failureText(writeFailure));
        co_return false;
    }
    if (!result) {
        logLine(QStringLiteral("FTMS: no answer to op ") + opText(op) + QLatin1Char('.'));
        co_return false;
    }
    if (*result != ftms::Success) {
        logLine(QStringLiteral("FTMS: op ") + opText(op) + QStringLiteral(" refused (code ") + QString::number(*result)
                + QStringLiteral(")."));
        co_return false;
    }
    co_return true;
}

void FtmsTrainer::onControlResponse(const QByteArray& value)
{
    const auto response = ftms::parseControlPointResponse(value);
    if (!response || !m_pendingResponse || !m_responseArmed || response->requestOpCode != m_pendingOpcode)
        return;
    if (m_pendingResponse->isDone())
        return;
    // A copy: completing resumes the command, which clears the member.
    Completion<int> slot = *m_pendingResponse;
    slot.complete(response->result);
}

void FtmsTrainer::onBikeData(const QByteArray& value)
{
    if (const auto reading = parseIndoorBikeData(value))
        emitReading(*reading);
}

void FtmsTrainer::onBandHeartRate(int bpm)
{
    emitReading(TrainerMetrics{.heartRate = bpm});
}

void FtmsTrainer::onLinkStateChanged(TrainerConnectionState state)
{
    if (state == TrainerConnectionState::Connected) {
        if (m_pendingTargetWatts && m_controlPoint)
            setTargetPower(*m_pendingTargetWatts); // not awaited: it never fails
        if (!m_emitTimer.isActive()) {
            // Stale fields drop out of the stream even when the trainer falls silent.
            m_emitTimer = m_scheduler.periodic(kEmitInterval, [this] { emitReading(TrainerMetrics::empty()); });
        }
    } else {
        // A new link never starts with control, and a lost one took its control point along.
        m_controlGranted = false;
        m_controlPoint.clear();
    }
    Q_EMIT connectionStateChanged(state);
}

void FtmsTrainer::emitReading(const TrainerMetrics& reading)
{
    const MonoTime now = m_clock.monotonic();
    if (reading.power)
        m_lastSeen[TrainerMetrics::kPowerKey] = now;
    if (reading.cadence)
        m_lastSeen[TrainerMetrics::kCadenceKey] = now;
    if (reading.speedKmh)
        m_lastSeen[TrainerMetrics::kSpeedKey] = now;
    if (reading.heartRate)
        m_lastSeen[TrainerMetrics::kHeartRateKey] = now;
    m_lastMetrics = m_lastMetrics.merge(reading).withoutStale(m_lastSeen, now);
    Q_EMIT metrics(m_lastMetrics);
}

} // namespace kestrovel
