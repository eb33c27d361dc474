#include "fake_file_panel.h"

#include <QObject>

#include <algorithm>
#include <utility>

namespace kestrovel {

// One open request: the waiting coroutine and where it stands. Shared with the page's destroyed() connection,
// which may outlive the request.
struct FakeFilePanel::Pending {
    size_t index = 0;
    std::coroutine_handle<> waiting;
    std::optional<QString> answer;
    QMetaObject::Connection pageGone;
};

class FakeFilePanel::Wait {
public:
    explicit Wait(std::shared_ptr<Pending> pending) : m_pending(std::move(pending)) { }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { m_pending->waiting = waiting; }
    std::optional<QString> await_resume() const { return m_pending->answer; }

private:
    std::shared_ptr<Pending> m_pending;
};

FakeFilePanel::~FakeFilePanel()
{
    while (answer(std::nullopt)) { }
}

QCoro::Task<std::optional<QString>> FakeFilePanel::openFile(FileTypeGroup types, QWidget* page)
{
    m_requests.push_back(Request{.types = std::move(types), .page = page});
    if (!m_script.empty()) {
        m_requests.back().open = false;
        std::optional<QString> scripted = std::move(m_script.front());
        m_script.pop_front();
        co_return scripted;
    }

    auto pending = std::make_shared<Pending>();
    pending->index = m_requests.size() - 1;
    if (page) {
        // The panel closes with its page: the caller gets nothing, and the request leaves the queue.
        pending->pageGone = QObject::connect(page, &QObject::destroyed, [this, weak = std::weak_ptr(pending)] {
            const std::shared_ptr<Pending> gone = weak.lock();
            if (!gone)
                return;
            m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), gone), m_pending.end());
            m_requests[gone->index].open = false;
            std::exchange(gone->waiting, {}).resume();
        });
    }
    m_pending.push_back(pending);
    // Named, not a temporary: GCC 12 can destroy a temporary inside a co_await expression twice.
    Wait wait(pending);
    co_return co_await wait;
}

bool FakeFilePanel::answer(std::optional<QString> path)
{
    if (m_pending.empty())
        return false;
    const std::shared_ptr<Pending> pending = std::move(m_pending.front());
    m_pending.pop_front();
    QObject::disconnect(pending->pageGone);
    m_requests[pending->index].open = false;
    pending->answer = std::move(path);
    std::exchange(pending->waiting, {}).resume();
    return true;
}

int FakeFilePanel::openCount() const
{
    return int(m_pending.size());
}

} // namespace kestrovel
