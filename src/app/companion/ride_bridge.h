#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/scheduler.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>

namespace kestrovel {

struct RideCommand;

class CompanionChannel;

// The riding device's end of the companion link. The open page (the hub or a ride page) owns one: while it runs,
// it publishes the page's ride state once a second and takes the companion's queued commands once a second,
// handing each to the page in queue order. Both go through the channel to the service; the two devices never talk
// to each other.
//
// Observable: notifies its listeners when companionConnected() changes, and only then.
//
// At most one publish and one poll are in flight: a tick that finds its request unanswered does nothing, so a hung
// service never piles up requests, and the channel's client ends a request on which nothing moves (its inactivity
// limit), so one unanswered request never blocks the bridge for good. An answer that arrives after stop() (or after a
// restart), or after the bridge is gone, changes nothing and delivers no command. One malformed command is skipped; the
// others of the same answer are delivered. Nothing is shown or logged; a failed publish or poll is repeated at the next
// tick.
//
// Lives on the UI thread. `channel` and `scheduler` must outlive the bridge. Destroying it cancels both timers and
// releases the listeners without a last notification. The command handler may stop or destroy the bridge; the
// commands after that one are then dropped.
class RideBridge final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kPublishInterval{1000};
    static constexpr Millis kPollInterval{1000};

    using CommandHandler = std::function<void(const RideCommand& command)>;
    // The page's current ride state; a state that throws is not published this time.
    using StateSource = std::function<Json()>;

    RideBridge(CompanionChannel& channel, CommandHandler onCommand, StateSource state, Scheduler& scheduler,
               QObject* parent = nullptr);
    ~RideBridge() override;

    // What a start does with the commands that waited at the service while the bridge was stopped.
    enum class Waiting {
        Obey,
        // Taken and dropped at the first poll: they were meant for a page that was not this bridge's (this computer
        // was itself the companion meanwhile), and obeying them later would start what nobody asked this page for.
        Drop,
    };

    // Signed out: nothing (a later sign-in does not start it; its owner starts it again). Otherwise stop(), then
    // both 1 s timers, and one publish at once.
    void start(Waiting waiting = Waiting::Obey);
    // Cancels both timers; companionConnected() becomes false.
    void stop();

    bool isRunning() const { return m_publishTimer.isActive(); }
    bool companionConnected() const { return m_companionConnected; }

private:
    QCoro::Task<> publish();
    QCoro::Task<> pollCommands();
    void setCompanionConnected(bool connected);

    CompanionChannel& m_channel;
    CommandHandler m_onCommand;
    StateSource m_state;
    Scheduler& m_scheduler;
    TimerHandle m_publishTimer;
    TimerHandle m_pollTimer;
    // Every start and stop begins a new run; an answer to a request of an earlier run is dropped.
    std::uint64_t m_run = 0;
    bool m_publishing = false;
    bool m_polling = false;
    bool m_companionConnected = false;
    // The first answer of this run is dropped (start(Waiting::Drop)).
    bool m_dropFirstBatch = false;
};

} // namespace kestrovel
