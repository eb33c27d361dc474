#include "ui/kit/exit_hooks.h"

#include "core/completion.h"
#include "core/log.h"
#include "ui/kit/page.h"

#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <memory>

namespace kestrovel {

namespace {

// What the running exit knows of its steps; shared with the steps, which may outlive the wait and the hooks.
struct RunningSteps {
    std::vector<QString> unfinished;
    Completion<bool> allDone;

    void markDone(const QString& name)
    {
        auto it = std::find(unfinished.begin(), unfinished.end(), name);
        if (it != unfinished.end())
            unfinished.erase(it);
        if (unfinished.empty())
            allDone.complete(true);
    }
};

// The step and its name are taken by value: they live in this frame for as long as the step runs.
QCoro::Task<> runStep(ExitHooks::Step step, QString name, std::shared_ptr<RunningSteps> running)
{
    try {
        co_await step();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Exit: step %1 failed: %2").arg(name, QString::fromUtf8(e.what())));
    } catch (...) {
        logLine(QStringLiteral("Exit: step %1 failed").arg(name));
    }
    running->markDone(name);
}

} // namespace

// Shared by the hooks and every hold, so a hold may outlive the hooks.
struct ExitHooks::Hold::State {
    int count = 0;
    // Set while the exit waits for the last hold.
    std::optional<Completion<bool>> drained;
};

ExitHooks::Hold& ExitHooks::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void ExitHooks::Hold::release()
{
    const std::shared_ptr<State> state = std::exchange(m_state, nullptr);
    if (!state)
        return;
    if (--state->count == 0 && state->drained)
        state->drained->complete(true);
}

ExitHooks::ExitHooks(Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_scheduler(scheduler),
    m_holds(std::make_shared<Hold::State>())
{ }

ExitHooks::~ExitHooks()
{
    for (const Entry& entry : m_steps)
        disconnect(entry.owner, nullptr, this, nullptr);
}

void ExitHooks::add(QObject* owner, const QString& name, Step step)
{
    Q_ASSERT(owner && step);
    auto* page = qobject_cast<Page*>(owner);
    if (page && !page->isLive())
        return;
    const bool known = std::any_of(m_steps.begin(), m_steps.end(),
                                   [owner](const Entry& e) { return e.owner == owner; });
    m_steps.push_back({owner, name, std::move(step)});
    if (known)
        return;
    connect(owner, &QObject::destroyed, this, [this, owner] { remove(owner); });
    if (page)
        connect(page, &Page::closed, this, [this, owner] { remove(owner); });
}

void ExitHooks::remove(QObject* owner)
{
    const auto removed = std::erase_if(m_steps, [owner](const Entry& e) { return e.owner == owner; });
    if (removed > 0)
        disconnect(owner, nullptr, this, nullptr);
}

ExitHooks::Hold ExitHooks::hold()
{
    if (m_state == State::Finished)
        return Hold();
    ++m_holds->count;
    return Hold(m_holds);
}

int ExitHooks::holdCount() const
{
    return m_holds->count;
}

void ExitHooks::setTeardown(Teardown teardown)
{
    m_teardown = std::move(teardown);
}

void ExitHooks::requestExit()
{
    if (m_state != State::Running)
        return;
    m_state = State::Exiting;
    run();
}

void ExitHooks::watchWindow(QWidget* window)
{
    window->installEventFilter(this);
}

bool ExitHooks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && m_state != State::Finished) {
        event->ignore();
        requestExit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> ExitHooks::run()
{
    const QPointer<ExitHooks> self = this;
    const std::vector<Entry> steps = m_steps;
    if (!steps.empty()) {
        auto running = std::make_shared<RunningSteps>();
        for (const Entry& entry : steps)
            running->unfinished.push_back(entry.name);
        for (const Entry& entry : steps)
            runStep(entry.step, entry.name, running);
        if (!running->allDone.isDone())
            co_await running->allDone.wait(m_scheduler, kStepTimeLimit);
        if (!self)
            co_return;
        if (!running->unfinished.empty()) {
            const QStringList names(running->unfinished.begin(), running->unfinished.end());
            logLine(QStringLiteral("Exit: gave up after %1 ms waiting for %2")
                        .arg(kStepTimeLimit.count())
                        .arg(names.join(QStringLiteral(", "))));
        }
    }
    // The teardown may destroy the owners of steps still running; those steps hold what they need themselves.
    // It lives in this frame while it runs, so it may replace or drop the hooks' own copy.
    if (const Teardown teardown = std::exchange(m_teardown, nullptr)) {
        try {
            co_await teardown();
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Exit: the teardown failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    if (!self)
        co_return;
    // What the teardown set off (pages closed under a running launch) still needs the loop and the services.
    if (m_holds->count > 0) {
        const std::shared_ptr<Hold::State> holds = m_holds;
        holds->drained = Completion<bool>();
        const Completion<bool> drained = *holds->drained;
        co_await drained.wait(m_scheduler, kStepTimeLimit);
        if (!self)
            co_return;
        if (holds->count > 0)
            logLine(QStringLiteral("Exit: gave up after %1 ms waiting for %2 held tasks")
                        .arg(kStepTimeLimit.count())
                        .arg(holds->count));
    }
    m_state = State::Finished;
    Q_EMIT finished();
}

} // namespace kestrovel
