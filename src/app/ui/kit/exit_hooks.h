#pragma once

#include "core/scheduler.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kestrovel {

// The application's exit hook. Pages and services register an asynchronous step (a media player to stop, a ride to
// save); a close request runs every registered step at once, waits for them at most kStepTimeLimit on the injected
// Scheduler, then runs the root's teardown, and only then emits finished(), on which the host ends its event loop.
// One exit per run: a second request, during the exit or after it, does nothing.
//
// It lives in ui/kit rather than app/ because the pages that register steps sit in ui/kit and the screen folders,
// which may include ui/kit but not app/. Services lie below ui and cannot see it: the app root, which owns them,
// registers their steps for them. UI thread only.
class ExitHooks : public QObject {
    Q_OBJECT
public:
    using Step = std::function<QCoro::Task<>()>;
    // How long the exit waits for its steps before it gives up on those still running.
    static constexpr Millis kStepTimeLimit{5000};

    explicit ExitHooks(Scheduler& scheduler, QObject* parent = nullptr);
    ~ExitHooks() override;

    // Registers `step` for `owner`, named for the log. The step is dropped when its owner is destroyed or, for a
    // Page, as soon as the page closes; a page that has already closed registers nothing. A step registered once
    // the exit has started is not run. A step that throws is logged and does not hold up the others.
    void add(QObject* owner, const QString& name, Step step);
    // Drops every step of `owner`.
    void remove(QObject* owner);
    int stepCount() const { return int(m_steps.size()); }

    // Keeps the exit from finishing while held: work that outlives its page and must end before the host ends the
    // loop, such as a trainer released after its ride page closed, which may only start once the teardown has closed
    // the pages. After the teardown, finished() waits for the holds still held, at most kStepTimeLimit. A hold is let
    // go by release() or its destruction, and may outlive the hooks; hold() once the exit has finished holds nothing.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept = default;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        bool isHeld() const { return m_state != nullptr; }
        void release();

    private:
        friend class ExitHooks;
        struct State;
        explicit Hold(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        std::shared_ptr<State> m_state;
    };
    Hold hold();
    int holdCount() const;

    using Teardown = std::function<QCoro::Task<>()>;
    // What runs after the steps: the root's teardown. finished() waits until the teardown's task has ended.
    void setTeardown(Teardown teardown);

    // Starts the exit unless it has started already.
    void requestExit();
    // Takes over closing `window`: its first close request starts the exit instead, and every close is refused
    // until finished().
    void watchWindow(QWidget* window);

    enum class State { Running, Exiting, Finished };
    State state() const { return m_state; }

Q_SIGNALS:
    // The steps are over (or given up on) and the teardown has run: the host may end its event loop.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QObject* owner = nullptr;
        QString name;
        Step step;
    };

    QCoro::Task<> run();

    Scheduler& m_scheduler;
    std::vector<Entry> m_steps;
    Teardown m_teardown;
    std::shared_ptr<Hold::State> m_holds;
    State m_state = State::Running;
};

} // namespace kestrovel
