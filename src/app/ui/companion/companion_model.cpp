/*
 * Runs two coroutine loops side by side, one fetching the ride state and one sending commands,
 * with m_closed as their shared stop flag. The timer and the delayed shot after a sent command
 * lead to poll(); runPoll() passes the answer to applyAnswer(), which stores the state and emits
 * changed(). send() fills m_queue and runSendQueue() empties it. Callers drop the tasks of both
 * loops, which then run on by themselves, so each holds a QPointer and tests it together with
 * m_closed after an await.
 */
#include "ui/companion/companion_model.h"

#include "backend/account_controller.h"
#include "backend/backend_client.h"
#include "backend/signed_in_client.h"
#include "core/json_read.h"
#include "core/log.h"

#include <QPointer>

namespace kestrovel {

namespace {

// signedIn is taken by value so that the coroutine frame keeps it across the await. The throw
// below travels in the task to whoever awaits it, which is the catch in runPoll().
QCoro::Task<ParsedJson> fetchStateOf(SignedInClient signedIn)
{
    const std::optional<QString> token = signedIn.token();
    if (!token)
        throw std::runtime_error("signed out");
    co_return co_await signedIn.client().rideState(*token);
}

QCoro::Task<> sendCommandOf(SignedInClient signedIn, CompanionCommand command)
{
    const std::optional<QString> token = signedIn.token();
    if (!token)
        throw std::runtime_error("signed out");
    // Named first: GCC 12 destroys a braced temporary inside a co_await expression twice, and a target text
    // released twice frees the state's own copy.
    RideCommandRequest request{.type = command.type, .value = command.value, .target = command.target};
    co_await signedIn.client().sendRideCommand(*token, std::move(request));
}

} // namespace

CompanionModel::Link CompanionModel::linkOver(AccountController& accounts)
{
    const SignedInClient signedIn(accounts);
    // These lambdas only pass signedIn on as an argument. Were they coroutines themselves, the
    // captures would live in the lambda object instead of the frame and could be gone when the
    // task resumes.
    return Link{
        .signedIn = [signedIn] { return signedIn.isSignedIn(); },
        .fetchState = [signedIn] { return fetchStateOf(signedIn); },
        .sendCommand = [signedIn](CompanionCommand command) { return sendCommandOf(signedIn, std::move(command)); },
    };
}

CompanionModel::CompanionModel(Link link, Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_link(std::move(link)),
    m_scheduler(scheduler)
{ }

CompanionModel::~CompanionModel()
{
    // The timer callbacks hold a plain this, so they are cancelled before the members go.
    close();
}

void CompanionModel::start()
{
    if (m_started || m_closed)
        return;
    m_started = true;
    poll();
    m_timer = m_scheduler.periodic(kPollInterval, [this] { poll(); });
}

void CompanionModel::close()
{
    if (m_closed)
        return;
    // Set before the rest, so a coroutine that resumes later ends without touching the state. A
    // command already taken from m_queue is not called back.
    m_closed = true;
    m_timer.cancel();
    m_delayedPoll.cancel();
    m_autoScan.cancel();
    m_queue.clear();
}

bool CompanionModel::signedIn() const
{
    // A Link without this function counts as signed out; calling an empty std::function would
    // throw.
    return m_link.signedIn && m_link.signedIn();
}

CompanionBody CompanionModel::body() const
{
    if (!signedIn())
        return CompanionBody::SignedOut;
    // m_state is empty before the first answer too, so this test has to come before the one for
    // NoSession.
    if (!m_loaded)
        return CompanionBody::Loading;
    if (!m_state)
        return CompanionBody::NoSession;
    const QString& mode = m_state->mode;
    if (mode == QLatin1String("home"))
        return CompanionBody::Hub;
    if (mode == QLatin1String("done"))
        return CompanionBody::Done;
    if (mode == QLatin1String("workout"))
        return CompanionBody::Workout;
    // Takes "route" and also a mode that none of the tests above knows.
    return CompanionBody::Route;
}

bool CompanionModel::showsTitleBar() const
{
    if (!signedIn() || !m_state)
        return true;
    return m_state->mode != QLatin1String("workout") && m_state->mode != QLatin1String("route");
}

bool CompanionModel::canStartRide() const
{
    return m_state && m_state->canStart && (m_state->simulated || m_state->selectedTrainerId) && !m_state->connecting;
}

void CompanionModel::poll()
{
    if (m_closed || !signedIn())
        return;
    if (m_polling) {
        // One in flight: this one follows it.
        m_pollAgain = true;
        return;
    }
    runPoll();
}

QCoro::Task<> CompanionModel::runPoll()
{
    const QPointer<CompanionModel> self = this;
    m_polling = true;
    m_pollAgain = false;
    const std::uint64_t seq = ++m_pollSeq;
    ++m_pollsMade;
    std::optional<ParsedJson> answer;
    try {
        answer = co_await m_link.fetchState();
    } catch (const std::exception&) {
        // The state shown stays; the next tick asks again.
    }
    if (!self || m_closed)
        co_return;
    // Cleared before the poll() below, which would otherwise only set m_pollAgain again and start
    // no fetch.
    m_polling = false;
    // A refused answer leaves m_appliedSeq as it was. The first poll has number 1 against 0 and
    // passes.
    if (answer && seq > m_appliedSeq && applyAnswer(*answer))
        m_appliedSeq = seq;
    if (m_pollAgain)
        poll();
}

bool CompanionModel::applyAnswer(const ParsedJson& answer)
{
    if (m_closed || !answer.is_object())
        return false;
    // A missing or null "state" means no session; a string or number there is refused.
    const auto it = answer.find("state");
    std::optional<CompanionState> state;
    if (it != answer.end() && it->is_object())
        state = companionStateFromJson(*it);
    else if (it != answer.end() && !it->is_null())
        return false;
    // Without the m_loaded test a first answer of null would equal the empty m_state, and the body
    // would stay at Loading instead of NoSession.
    if (m_loaded && state == m_state)
        return true;
    m_loaded = true;
    m_state = std::move(state);
    ++m_stateChanges;
    Q_EMIT changed();
    maybeRequestScan();
    return true;
}

void CompanionModel::maybeRequestScan()
{
    // body() returns Hub only with a state present, so m_state can be read after it. A simulated
    // hub leaves m_scanRequested false, and a later one that is not simulated still gets its scan.
    if (m_scanRequested || m_closed || body() != CompanionBody::Hub || m_state->simulated)
        return;
    m_scanRequested = true;
    // After the hub view's first frame, and only while the screen is still open.
    m_autoScan = m_scheduler.singleShot(Millis{0}, [this] {
        if (!m_closed)
            send(CompanionCommand{.type = QStringLiteral("scan")});
    });
}

void CompanionModel::send(CompanionCommand command)
{
    if (m_closed || !signedIn())
        return;
    m_queue.push_back(std::move(command));
    if (!m_sending)
        runSendQueue();
}

QCoro::Task<> CompanionModel::runSendQueue()
{
    const QPointer<CompanionModel> self = this;
    m_sending = true;
    // Also picks up commands pushed during an await, as send() starts no second loop while
    // m_sending is true.
    while (!m_queue.empty()) {
        // Moved out before the await, because close() may clear m_queue meanwhile; the local copy
        // serves the log and commandFailed().
        CompanionCommand command = std::move(m_queue.front());
        m_queue.pop_front();
        bool sent = false;
        try {
            co_await m_link.sendCommand(command);
            sent = true;
        } catch (const std::exception& e) {
            if (self)
                logLine(QStringLiteral("Companion: the command \"%1\" was not sent: %2")
                            .arg(command.type, QString::fromUtf8(e.what())));
        }
        if (!self || m_closed)
            co_return;
        if (sent) {
            m_delayedPoll = m_scheduler.singleShot(kPollAfterCommand, [this] { poll(); });
        } else {
            Q_EMIT commandFailed(command);
            if (!self || m_closed)
                co_return;
        }
    }
    m_sending = false;
}

} // namespace kestrovel
