#include "trainer/ble_link.h"

#include "core/log.h"
#include "trainer/device_state_error.h"

namespace kestrovel {

BleLink::BleLink(BleDevice* device, Options options, Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_device(device),
    m_shared(device ? SharedDeviceLink::of(device) : nullptr),
    m_options(std::move(options)),
    m_retry(scheduler)
{ }

BleLink::~BleLink()
{
    // The Bluetooth link stays as it is, but a later close by another link on the device may end it now.
    if (m_shared)
        m_shared->release(this);
}

BleException BleLink::abandoned()
{
    return BleException(QStringLiteral("Conexión abandonada."));
}

QCoro::Task<> BleLink::open(ConnectOrigin origin)
{
    if (m_state != TrainerConnectionState::Disconnected || !m_setUp)
        co_return;
    QPointer<BleLink> self = this;
    const Attempt attempt(this, ++m_attempt, origin);
    m_retry.enable();
    m_subscriptions.drop();
    m_services.clear();
    if (m_shared)
        m_shared->hold(this);
    setState(TrainerConnectionState::Connecting);

    std::exception_ptr failure;
    try {
        if (!self || !attempt.isCurrent())
            throw abandoned(); // closed or destroyed by a listener of the state change
        co_await establish(attempt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !attempt.isCurrent()) {
        // close() came, or the owner went away, while this try ran: whatever it ended with is moot. A link that came
        // up after a close is let go, unless a newer try has taken the device meanwhile.
        if (self && m_state == TrainerConnectionState::Disconnected)
            co_await closeDevice();
        throw abandoned();
    }
    if (!failure) {
        m_retry.reset();
        setState(TrainerConnectionState::Connected);
        co_return;
    }
    co_await rollBack(origin, failure);
    std::rethrow_exception(failure);
}

QCoro::Task<> BleLink::establish(Attempt attempt)
{
    QPointer<BleLink> self = this;
    const QPointer<BleDevice> device = m_device;
    const QPointer<SharedDeviceLink> shared = m_shared;
    if (!device || !shared)
        throw BleException(m_options.name + QStringLiteral(": dispositivo no disponible."));
    co_await shared->connectLink();
    // The link may have been closed, or its owner gone, while it came up: nothing more is asked of the device then.
    if (!self || !attempt.isCurrent() || !device || !shared)
        throw abandoned();
    // Another link on this device may have discovered this connection already: its objects are the live ones.
    QList<BleService> services = co_await shared->services();
    if (!self || !attempt.isCurrent() || !device)
        throw abandoned();
    m_services = std::move(services);
    m_subscriptions << QObject::connect(device, &BleDevice::linkStateChanged, this, &BleLink::onDeviceLinkState);

    co_await m_setUp(attempt);
    if (!self || !attempt.isCurrent() || !device)
        throw abandoned();
    // A loss during the steps above reaches no handler yet: look once more.
    if (device->linkState() != BleLinkState::Connected)
        throw BleException(QStringLiteral("Se perdió la conexión con ") + m_options.name + QLatin1Char('.'));
}

QCoro::Task<> BleLink::rollBack(ConnectOrigin origin, std::exception_ptr failure)
{
    QPointer<BleLink> self = this;
    m_subscriptions.drop();
    m_services.clear();
    // The rider gets the error; nothing keeps trying behind their back.
    if (origin == ConnectOrigin::User)
        m_retry.disable();
    const std::uint64_t attempt = m_attempt;
    // Whatever step failed, the link ends closed so that it can be tried again.
    co_await closeDevice();
    // A close() that came meanwhile settles the state itself.
    if (!self || attempt != m_attempt)
        co_return;
    setState(TrainerConnectionState::Disconnected);
    if (!self || origin != ConnectOrigin::Automatic)
        co_return;
    logLine(m_options.logPrefix + QStringLiteral("reconnection failed: ") + failureText(failure));
    scheduleRetry();
}

QCoro::Task<> BleLink::enableNotifications(Attempt attempt, QPointer<BleCharacteristic> characteristic)
{
    QPointer<BleLink> self = this;
    if (!characteristic)
        throw abandoned();
    co_await characteristic->enableNotifications();
    if (!self || !attempt.isCurrent())
        throw abandoned();
}

QCoro::Task<> BleLink::close()
{
    QPointer<BleLink> self = this;
    m_retry.disable();
    const std::uint64_t attempt = ++m_attempt; // a connection in progress is abandoned
    m_subscriptions.drop();
    m_services.clear();
    co_await closeDevice();
    // A newer open() owns the state now.
    if (!self || attempt != m_attempt)
        co_return;
    setState(TrainerConnectionState::Disconnected);
}

QCoro::Task<> BleLink::closeDevice()
{
    const QPointer<BleDevice> device = m_device;
    const QString logPrefix = m_options.logPrefix;
    if (!device)
        co_return;
    // The other link on the device keeps it.
    if (m_shared && !m_shared->release(this))
        co_return;
    // Only locals after the await: the link object may be gone by then.
    try {
        co_await device->disconnectLink();
    } catch (...) {
        logLine(logPrefix + QStringLiteral("could not close the link (") + failureText(std::current_exception())
                + QStringLiteral(")."));
    }
}

QCoro::Task<> BleLink::reconnect()
{
    try {
        co_await open(ConnectOrigin::Automatic);
    } catch (...) {
        // Logged, and the next attempt is scheduled.
    }
}

void BleLink::onDeviceLinkState(BleLinkState state)
{
    // While connecting, the connection in progress notices the loss and fails by itself.
    if (state != BleLinkState::Disconnected || m_state != TrainerConnectionState::Connected)
        return;
    QPointer<BleLink> self = this;
    setState(TrainerConnectionState::Disconnected);
    if (self)
        scheduleRetry();
}

void BleLink::scheduleRetry()
{
    m_retry.schedule([this] {
        if (m_state == TrainerConnectionState::Disconnected)
            reconnect();
    });
}

void BleLink::setState(TrainerConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    // Nothing after the emission: a listener may destroy this link.
    Q_EMIT stateChanged(state);
}

} // namespace kestrovel
