#pragma once

#include "platform/file_panel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovel {

// A file panel for tests: records every request and answers it with the next scripted answer at once, or, with
// none scripted, keeps it open until the test answers it (answer()) or its page is destroyed. Whatever it answers
// after the page went is dropped, as the real panel drops it. UI thread only.
class FakeFilePanel final : public FilePanel {
public:
    struct Request {
        FileTypeGroup types;
        QPointer<QWidget> page;
        bool open = true; // false once answered or closed with its page
    };

    FakeFilePanel() = default;
    FakeFilePanel(const FakeFilePanel&) = delete;
    FakeFilePanel& operator=(const FakeFilePanel&) = delete;
    // Requests still open then end with nothing.
    ~FakeFilePanel() override;

    QCoro::Task<std::optional<QString>> openFile(FileTypeGroup types, QWidget* page) override;

    // Test controls.
    // The next request is answered at once with `path` (nothing: the rider cancelled).
    void queueAnswer(std::optional<QString> path) { m_script.push_back(std::move(path)); }
    // Answers the oldest open request; false when none is open.
    bool answer(std::optional<QString> path);

    const std::vector<Request>& requests() const { return m_requests; }
    int openCount() const;

private:
    struct Pending;
    class Wait;

    std::deque<std::optional<QString>> m_script;
    std::vector<Request> m_requests;
    std::deque<std::shared_ptr<Pending>> m_pending;
};

} // namespace kestrovel
