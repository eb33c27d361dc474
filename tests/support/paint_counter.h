#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>

namespace kestrovel::test {

// Counts the paint events a real widget receives, and keeps the last one's region: what the window composed of it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) : m_widget(&widget) { widget.installEventFilter(this); }
    ~PaintCounter() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }

    int count = 0;
    QRegion last;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            last = static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

} // namespace kestrovel::test
