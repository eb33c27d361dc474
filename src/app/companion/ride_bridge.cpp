#include "companion/ride_bridge.h"

#include "companion/companion_channel.h"
#include "core/json_read.h"

#include <QPointer>

#include <optional>

namespace kestrovel {

RideBridge::RideBridge(CompanionChannel& channel, CommandHandler onCommand, StateSource state, Scheduler& scheduler,
                       QObject* parent) :
    Observable(parent),
    m_channel(channel),
    m_onCommand(std::move(onCommand)),
    m_state(std::move(state)),
    m_scheduler(scheduler)
{ }

RideBridge::~RideBridge()
{
    // Requests in flight resume later, find the bridge gone and stop there; QObject releases the listeners.
    m_publishTimer.cancel();
    m_pollTimer.cancel();
}

void RideBridge::start(Waiting waiting)
{
    if (!m_channel.isSignedIn())
        return;
    stop();
    m_dropFirstBatch = waiting == Waiting::Drop;
    m_publishTimer = m_scheduler.periodic(kPublishInterval, [this] { publish(); });
    m_pollTimer = m_scheduler.periodic(kPollInterval, [this] { pollCommands(); });
    publish();
}

void RideBridge::stop()
{
    ++m_run;
    m_publishTimer.cancel();
    m_pollTimer.cancel();
    setCompanionConnected(false);
}

void RideBridge::setCompanionConnected(bool connected)
{
    if (m_companionConnected == connected)
        return;
    m_companionConnected = connected;
    notifyListeners();
}

QCoro::Task<> RideBridge::publish()
{
    if (m_publishing || !m_channel.isSignedIn())
        co_return;
    Json state;
    try {
        state = m_state();
    } catch (...) {
        // The page could not say where it is: nothing this second.
        co_return;
    }

    QPointer<RideBridge> self(this);
    m_publishing = true;
    try {
        co_await m_channel.publishState(std::move(state));
    } catch (...) {
        // Repeated by the next tick.
    }
    if (!self)
        co_return;
    m_publishing = false;
}

QCoro::Task<> RideBridge::pollCommands()
{
    if (m_polling || !m_channel.isSignedIn())
        co_return;

    QPointer<RideBridge> self(this);
    const std::uint64_t run = m_run;
    m_polling = true;
    std::optional<RideCommandBatch> batch;
    try {
        batch = co_await m_channel.takeCommands();
    } catch (...) {
        // No answer, or not one to trust: the flag keeps its value and the next tick asks again.
    }
    if (!self)
        co_return;
    m_polling = false;
    if (!batch || run != m_run)
        co_return;

    setCompanionConnected(batch->companionConnected);
    if (m_dropFirstBatch) {
        m_dropFirstBatch = false;
        co_return;
    }
    for (const RideCommand& command : batch->commands) {
        // A listener or an earlier command may have stopped or destroyed the bridge.
        if (!self || run != m_run)
            co_return;
        // A copy: the handler may destroy the bridge, and with it m_onCommand, while it runs.
        const CommandHandler handler = m_onCommand;
        if (handler)
            handler(command);
    }
}

} // namespace kestrovel
