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

BleException abandoned()
{
    return BleException(QStringLiteral("Conexión abandonada."));
}

} // namespace

FtmsTrainer::FtmsTrainer(BleDevice* device, QString name, HeartRateMonitor* strap, const Clock& clock,
                         Scheduler& scheduler, QObject* parent) :
    Trainer(parent),
    m_device(device),
    m_name(std::move(name)),
    m_strap(strap),
    m_clock(clock),
    m_scheduler(scheduler),
    m_retry(scheduler),
    m_procedures(scheduler)
{
    if (strap) {
        strap->setParent(this);
        QObject::connect(strap, &HeartRateMonitor::connectionStateChanged, this, [this] {
            if (!m_closed)
                Q_EMIT bandConnectedChanged();
        });
    }
}

std::optional<bool> FtmsTrainer::bandConnected() const
{
    if (!m_strap)
        return std::nullopt;
    return m_strap->connectionState() == TrainerConnectionState::Connected;
}

QCoro::Task<> FtmsTrainer::connect()
{
    co_await connectAs(ConnectOrigin::User);
}

QCoro::Task<> FtmsTrainer::connectAs(ConnectOrigin origin)
{
    if (m_state != TrainerConnectionState::Disconnected || m_closed)
        co_return;
    QPointer<FtmsTrainer> self = this;
    m_retry.enable();
    m_controlGranted = false; // a new link never starts with control
    setState(TrainerConnectionState::Connecting);
    m_subscriptions.drop();

    std::exception_ptr failure;
    try {
        co_await setUp(origin);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (!failure && m_closed) {
        m_subscriptions.drop(); // disposed while connecting
        co_return;
    }
    if (!failure) {
        m_retry.reset();
        if (m_pendingTargetWatts && m_controlPoint)
            setTargetPower(*m_pendingTargetWatts); // not awaited: it never fails
        if (!m_emitTimer.isActive()) {
            // Stale fields drop out of the stream even when the trainer falls silent.
            m_emitTimer = m_scheduler.periodic(kEmitInterval, [this] { emitReading(TrainerMetrics::empty()); });
        }
        setState(TrainerConnectionState::Connected);
        co_return;
    }

    m_subscriptions.drop();
    m_controlPoint.clear();
    if (origin == ConnectOrigin::User) {
        // The rider gets the error; nothing keeps trying or stays linked behind their back.
        m_retry.disable();
        if (const QPointer<HeartRateMonitor> strap = m_strap) {
            co_await strap->disconnect();
            if (!self)
                std::rethrow_exception(failure);
        }
    }
    co_await closeLink();
    if (!self)
        std::rethrow_exception(failure);
    setState(TrainerConnectionState::Disconnected);
    if (origin == ConnectOrigin::Automatic) {
        logLine(QStringLiteral("FTMS: reconnection failed: ") + failureText(failure));
        scheduleRetry();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> FtmsTrainer::setUp(ConnectOrigin origin)
{
    QPointer<FtmsTrainer> self = this;
    const QPointer<BleDevice> device = m_device;
    if (!device)
        throw BleException(m_name + QStringLiteral(": dispositivo no disponible."));
    co_await device->connectLink();
    const QList<BleService> services = co_await device->discoverServices();
    if (!self || !device)
        throw abandoned();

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
    if (!self)
        throw abandoned();
    // Without a control point neither mode is possible, whatever the features say; features that cannot be read
    // are taken as both.
    const bool hasControlPoint = !controlPoint.isNull();
    m_supportsErg = hasControlPoint && (!features || (*features & ftms::kPowerTargetSupported));
    m_supportsSimulation = hasControlPoint && (!features || (*features & ftms::kIndoorBikeSimulationSupported));

    if (!bikeData)
        throw abandoned();
    m_subscriptions << QObject::connect(bikeData, &BleCharacteristic::valueReceived, this, &FtmsTrainer::onBikeData);
    co_await bikeData->enableNotifications();
    if (!self)
        throw abandoned();

    if (hasControlPoint) {
        if (!controlPoint)
            throw abandoned();
        m_subscriptions << QObject::connect(controlPoint, &BleCharacteristic::valueReceived, this,
                                            &FtmsTrainer::onControlResponse);
        co_await controlPoint->enableNotifications();
        if (!self)
            throw abandoned();
    }

    if (!device)
        throw abandoned();
    m_subscriptions << QObject::connect(device, &BleDevice::linkStateChanged, this, &FtmsTrainer::onLinkState);

    if (const QPointer<HeartRateMonitor> strap = m_strap) {
        m_subscriptions << QObject::connect(strap, &HeartRateMonitor::heartRate, this, &FtmsTrainer::onBandHeartRate);
        if (origin == ConnectOrigin::User) {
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
        if (!self)
            throw abandoned();
    }

    // A loss during the steps above reaches no handler yet: look once more.
    if (!device || device->linkState() != BleLinkState::Connected)
        throw BleException(QStringLiteral("Se perdió la conexión con ") + m_name + QLatin1Char('.'));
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

QCoro::Task<> FtmsTrainer::reconnect()
{
    try {
        co_await connectAs(ConnectOrigin::Automatic);
    } catch (...) {
        // Logged, and the next attempt is scheduled.
    }
}

QCoro::Task<> FtmsTrainer::closeLink()
{
    const QPointer<BleDevice> device = m_device;
    if (!device)
        co_return;
    try {
        co_await device->disconnectLink();
    } catch (...) {
        logLine(QStringLiteral("FTMS: could not close the link (") + failureText(std::current_exception())
                + QStringLiteral(")."));
    }
}

QCoro::Task<> FtmsTrainer::disconnect()
{
    QPointer<FtmsTrainer> self = this;
    m_retry.disable();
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
    m_subscriptions.drop();
    m_controlPoint.clear();
    if (const QPointer<HeartRateMonitor> strap = m_strap) {
        co_await strap->disconnect();
        if (!self)
            co_return;
    }
    co_await closeLink();
    if (!self)
        co_return;
    setState(TrainerConnectionState::Disconnected);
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
    if (!m_controlPoint || !supported || m_closed)
        co_return;
    const ControlPointQueue::Turn turn = co_await m_procedures.acquire(ControlPointQueue::Kind::Setpoint);
    if (!self || !turn || !m_controlPoint || m_closed)
        co_return;
    const bool granted = co_await ensureControl();
    if (!self || !granted)
        co_return;
    const bool done = co_await command(op, bytes);
    if (self && !done)
        m_controlGranted = false; // the next command asks for control again
}

void FtmsTrainer::dispose()
{
    m_retry.disable();
    m_emitTimer.cancel();
    m_subscriptions.drop();
    m_closed = true;
    m_procedures.dropWaiting();
    if (m_strap)
        m_strap->dispose();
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

void FtmsTrainer::onLinkState(BleLinkState state)
{
    // While connecting, the connection in progress notices the loss and fails by itself.
    if (state != BleLinkState::Disconnected || m_state != TrainerConnectionState::Connected)
        return;
    m_controlGranted = false;
    setState(TrainerConnectionState::Disconnected);
    scheduleRetry();
}

void FtmsTrainer::scheduleRetry()
{
    m_retry.schedule([this] {
        if (m_state == TrainerConnectionState::Disconnected)
            reconnect();
    });
}

void FtmsTrainer::emitReading(const TrainerMetrics& reading)
{
    if (m_closed)
        return;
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

void FtmsTrainer::setState(TrainerConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (!m_closed)
        Q_EMIT connectionStateChanged(state);
}

} // namespace kestrovel
