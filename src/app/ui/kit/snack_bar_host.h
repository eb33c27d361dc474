#pragma once

#include "core/scheduler.h"
#include "ui/kit/theme.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kestrovel {

struct SnackBar {
    // Shown as plain text: messages often carry an error text from outside.
    QString text;
    Millis duration = std::chrono::seconds(4);
    // An optional button; the callback must guard whatever it captures, since the bar outlives pages.
    QString actionLabel;
    std::function<void()> onAction;
};

// The window's one messenger: a bar along the bottom of the window, above the pages, so a message shown by a page
// stays after that page has closed. Bars show one at a time, in order, each for its duration.
class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    SnackBarHost(QWidget* window, Scheduler& scheduler, Theme theme = {});

    void showSnackBar(SnackBar bar);
    // Hides the bar shown now; the next one in line follows.
    void hideCurrent();
    // Hides the current bar and drops the waiting ones.
    void clearSnackBars();

    std::optional<QString> currentText() const;
    int waitingCount() const { return int(m_waiting.size()); }
    QPushButton* actionButton() const { return m_action; }

Q_SIGNALS:
    void currentChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showNext();
    void place();

    Scheduler& m_scheduler;
    Theme m_theme;
    QLabel* m_label;
    QPushButton* m_action;
    std::optional<SnackBar> m_current;
    std::deque<SnackBar> m_waiting;
    TimerHandle m_timer;
};

} // namespace kestrovel
