#pragma once

#include "companion/companion_state.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/scheduler.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace kestrovel {

class AccountController;

// What the companion screen's body shows.
enum class CompanionBody { SignedOut, Loading, NoSession, Hub, Workout, Done, Route };

// One command as the screen sends it.
struct CompanionCommand {
    QString type;
    std::optional<double> value;
    std::optional<QString> target;

    bool operator==(const CompanionCommand&) const = default;
};

// The logic of the companion screen, without pixels: it polls the riding device's latest ride state through the
// service, every 1200 ms and once more 350 ms after each command the service took, and posts the screen's commands.
//
// One poll is in flight at a time: a poll asked for meanwhile runs once when it answers. Every applied answer is
// numbered and an answer older than the last applied one is dropped, so an older state never replaces a newer one.
// Commands go one at a time in tap order; one the service did not take is reported by commandFailed() (the rider
// must not think the ride stopped) and the next one is still sent. A state equal to the one shown changes nothing.
// Without an account nothing is fetched or sent; other failures of a poll keep the state shown.
//
// close() ends everything: the poll timer, the delayed poll, the first automatic scan and the commands waiting;
// an answer that arrives afterwards is dropped and no request is made any more. UI thread.
class CompanionModel final : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kPollInterval{1200};
    static constexpr Millis kPollAfterCommand{350};

    // The service as the screen reaches it. Each task may throw.
    struct Link {
        std::function<bool()> signedIn;
        // The answer of GET /api/ride/state: {"state": <object or null>}.
        std::function<QCoro::Task<ParsedJson>()> fetchState;
        std::function<QCoro::Task<>(CompanionCommand command)> sendCommand;
    };
    // The link over the account's backend client and token; `accounts` must outlive every use.
    static Link linkOver(AccountController& accounts);

    // `scheduler` must outlive the model.
    CompanionModel(Link link, Scheduler& scheduler, QObject* parent = nullptr);
    ~CompanionModel() override;

    // Opening: a poll at once, then every 1200 ms.
    void start();
    void close();
    bool isClosed() const { return m_closed; }

    // Queued and sent after the commands before it.
    void send(CompanionCommand command);

    CompanionBody body() const;
    // The title bar "Control (Companion)", except while a ride view takes the whole screen.
    bool showsTitleBar() const;
    bool isLoaded() const { return m_loaded; }
    const std::optional<CompanionState>& state() const { return m_state; }
    // The hub view's start buttons: a profile, a trainer (or a simulated one) and no connection under way.
    bool canStartRide() const;

    // Figures for tests and benchmarks.
    int pollsMade() const { return m_pollsMade; }
    int stateChanges() const { return m_stateChanges; }
    bool isPolling() const { return m_polling; }
    int commandsWaiting() const { return int(m_queue.size()) + (m_sending ? 1 : 0); }

    // Applies one answer as a poll would (the body of GET /api/ride/state); false when it is not to be trusted.
    bool applyAnswer(const ParsedJson& answer);

Q_SIGNALS:
    // The state or what the body shows changed.
    void changed();
    // The service did not take a command.
    void commandFailed(const kestrovel::CompanionCommand& command);

private:
    bool signedIn() const;
    void poll();
    QCoro::Task<> runPoll();
    QCoro::Task<> runSendQueue();
    void maybeRequestScan();

    Link m_link;
    Scheduler& m_scheduler;
    TimerHandle m_timer;
    TimerHandle m_delayedPoll;
    TimerHandle m_autoScan;
    bool m_closed = false;
    bool m_started = false;
    bool m_loaded = false;
    bool m_scanRequested = false;
    std::optional<CompanionState> m_state;
    bool m_polling = false;
    bool m_pollAgain = false;
    // Numbers the polls in the order they were sent; answers of polls before the last applied one are dropped.
    std::uint64_t m_pollSeq = 0;
    std::uint64_t m_appliedSeq = 0;
    std::deque<CompanionCommand> m_queue;
    bool m_sending = false;
    int m_pollsMade = 0;
    int m_stateChanges = 0;
};

} // namespace kestrovel
