/*
 * Lets several users of one Bluetooth device share a connection attempt, a discovery result and
 * the decision to close. The first caller of connectLink() or services() runs the device
 * operation; those arriving meanwhile queue a slot, and finish() gives them the same outcome,
 * failure included. Discovered services are kept until the link state changes. hold() and
 * release() track the users, and the caller for whom release() returns true does the closing.
 */
#include "trainer/shared_device_link.h"

namespace kestrovel {

namespace {

BleException deviceGone()
{
    return BleException(QStringLiteral("El dispositivo ya no está disponible."));
}

} // namespace

SharedDeviceLink* SharedDeviceLink::of(BleDevice* device)
{
    Q_ASSERT(device);
    // The device's child list serves as the registry, so no separate map has to be kept in step
    // with device lifetimes.
    if (auto* known = device->findChild<SharedDeviceLink*>(QString(), Qt::FindDirectChildrenOnly))
        return known;
    return new SharedDeviceLink(device);
}

SharedDeviceLink::SharedDeviceLink(BleDevice* device) : QObject(device), m_device(device)
{
    QObject::connect(device, &BleDevice::linkStateChanged, this, &SharedDeviceLink::onLinkStateChanged);
}

SharedDeviceLink::~SharedDeviceLink()
{
    const Shared gone{.failure = std::make_exception_ptr(deviceGone())};
    // The list is emptied before anyone resumes, so each waiter is completed once.
    finish(std::exchange(m_connectWaiters, {}), gone);
    finish(std::exchange(m_discoveryWaiters, {}), gone);
}

QCoro::Task<SharedDeviceLink::Shared> SharedDeviceLink::join(Completion<Shared> slot)
{
    const std::optional<Shared> outcome = co_await slot.wait();
    // A wait that ends without an outcome is reported as a lost device.
    co_return outcome.value_or(Shared{.failure = std::make_exception_ptr(deviceGone())});
}

void SharedDeviceLink::finish(QList<Completion<Shared>> waiters, const Shared& outcome)
{
    // Each waiter resumes inside complete() and may end this object: only the copy of the list is used.
    for (Completion<Shared>& waiter : waiters)
        waiter.complete(outcome);
}

QCoro::Task<> SharedDeviceLink::connectLink()
{
    if (m_connecting) {
        Completion<Shared> slot;
        m_connectWaiters.append(slot);
        const Shared outcome = co_await join(slot);
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return;
    }
    // The object may be destroyed during the await below. What follows relies on locals and
    // touches members only while this guard is still set.
    QPointer<SharedDeviceLink> self = this;
    const QPointer<BleDevice> device = m_device;
    if (!device)
        throw deviceGone();
    // Set before the await, so that a caller arriving during it queues instead of starting a
    // second connection.
    m_connecting = true;
    Shared outcome;
    try {
        co_await device->connectLink();
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    if (self) {
        // Cleared before the waiters resume: one that calls connectLink() again at once then
        // starts a new attempt rather than queueing on a finished one.
        m_connecting = false;
        finish(std::exchange(m_connectWaiters, {}), outcome);
    }
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

QCoro::Task<QList<BleService>> SharedDeviceLink::services()
{
    if (m_services)
        co_return *m_services;
    if (m_discovering) {
        Completion<Shared> slot;
        m_discoveryWaiters.append(slot);
        const Shared outcome = co_await join(slot);
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return outcome.services;
    }
    QPointer<SharedDeviceLink> self = this;
    const QPointer<BleDevice> device = m_device;
    if (!device)
        throw deviceGone();
    const std::uint64_t link = m_linkChanges;
    m_discovering = true;
    Shared outcome;
    try {
        outcome.services = co_await device->discoverServices();
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    if (self) {
        m_discovering = false;
        // If the count was 4 at the start and a link change made it 5 meanwhile, the result still
        // reaches this caller and the waiters but is not cached, so the next call discovers again.
        if (!outcome.failure && link == m_linkChanges)
            m_services = outcome.services;
        finish(std::exchange(m_discoveryWaiters, {}), outcome);
    }
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return outcome.services;
}

void SharedDeviceLink::hold(const QObject* user)
{
    m_users.insert(user);
}

bool SharedDeviceLink::release(const QObject* user)
{
    m_users.remove(user);
    // Also true for a user that never held the link, when no other user is left.
    return m_users.isEmpty();
}

void SharedDeviceLink::onLinkStateChanged()
{
    // The services belonged to the link that ended (or to none, for a link that just came up).
    ++m_linkChanges;
    m_services.reset();
}

} // namespace kestrovel
