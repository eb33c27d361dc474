#pragma once

#include "ui/kit/theme.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace kestrovel {

class Button;
class Clock;
class Page;
class Scheduler;

// A page's top bar: 56 px high, a back arrow that finishes `page` without a result, the title in plain text, and
// actions added on the right. The arrow takes no keyboard focus: Escape already goes back, and a focused arrow would
// catch an Enter meant for the page.
class TitleBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    // The clock and scheduler drive the buttons' rings and must outlive the bar.
    TitleBar(Page& page, const Clock& clock, Scheduler& scheduler, const QString& title, Theme theme = {},
             QWidget* parent = nullptr);

    Button* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    // Places `action` at the right end; the bar takes ownership.
    void addAction(QWidget* action);

private:
    QHBoxLayout* m_row;
    Button* m_back;
    QLabel* m_title;
};

} // namespace kestrovel
