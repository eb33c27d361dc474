#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <optional>
#include <utility>

namespace kestrovel {

// Awaits a dialog shown with open(): resumes the waiting coroutine once, with the dialog's result when it finishes,
// or with nothing when the dialog is destroyed first (its parent closed), so the waiter is never left hanging. What
// comes after the first of the two is ignored. With a result the dialog is still whole; with nothing it is being
// destroyed and must not be touched. The awaiter does not own the dialog. UI thread only.
//
// Keep it in a named variable (`DialogResult result(dialog); co_await result;`): GCC 12 can destroy a temporary
// inside a co_await expression twice.
class DialogResult {
public:
    explicit DialogResult(QDialog* dialog) : m_dialog(dialog) { }
    // GCC 12 copies an awaiter named in co_await and waits on the copy: a copy is a fresh awaiter of the same dialog.
    DialogResult(const DialogResult& other) : m_dialog(other.m_dialog) { }
    DialogResult& operator=(const DialogResult&) = delete;
    // A coroutine destroyed while it waits takes the awaiter with it; the dialog must not call into it afterwards.
    ~DialogResult() { disconnect(); }

    bool await_ready() const noexcept { return m_dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_waiting = waiting;
        m_finished = QObject::connect(m_dialog, &QDialog::finished, m_dialog, [this](int result) { resume(result); });
        m_destroyed = QObject::connect(m_dialog, &QObject::destroyed, [this] { resume(std::nullopt); });
    }
    std::optional<int> await_resume() const noexcept { return m_result; }

private:
    void disconnect()
    {
        QObject::disconnect(m_finished);
        QObject::disconnect(m_destroyed);
    }

    void resume(std::optional<int> result)
    {
        disconnect();
        if (!m_waiting)
            return;
        m_result = result;
        std::exchange(m_waiting, {}).resume();
    }

    QPointer<QDialog> m_dialog;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    std::coroutine_handle<> m_waiting;
    std::optional<int> m_result;
};

} // namespace kestrovel
