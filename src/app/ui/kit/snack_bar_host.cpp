/*
 * Shows queued messages one at a time in a bar laid over the bottom of its parent window.
 * showSnackBar appends to the queue and starts it when nothing is up; showNext moves the front
 * entry into m_current and starts its timer. The timer and the action button both end in
 * hideCurrent, which moves the queue on. Whether m_current holds a value decides if a bar counts
 * as shown, and the event filter on the window acts only while it does.
 */
#include "ui/kit/snack_bar_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace kestrovel {

SnackBarHost::SnackBarHost(QWidget* window, Scheduler& scheduler, Theme theme) :
    QWidget(window),
    m_scheduler(scheduler),
    m_theme(std::move(theme)),
    m_label(new QLabel(this)),
    m_action(new QPushButton(this))
{
    Q_ASSERT(window);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 8, 14);
    layout->setSpacing(8);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(m_theme.font(14));
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, m_theme.onInverseSurface);
    m_label->setPalette(labelPalette);
    layout->addWidget(m_label, 1);
    m_action->setFlat(true);
    QPalette actionPalette = m_action->palette();
    actionPalette.setColor(QPalette::ButtonText, m_theme.primary);
    m_action->setPalette(actionPalette);
    layout->addWidget(m_action);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // Copied out first, because hideCurrent() clears m_current and may already put the next
        // bar there. The callback then runs last and sees the queue after the change.
        auto callback = m_current ? m_current->onAction : nullptr;
        hideCurrent();
        if (callback)
            callback();
    });
    window->installEventFilter(this);
    hide();
}

void SnackBarHost::showSnackBar(SnackBar bar)
{
    m_waiting.push_back(std::move(bar));
    if (!m_current)
        showNext();
}

void SnackBarHost::hideCurrent()
{
    if (!m_current)
        return;
    // A bar closed before its time still has a timer pending, which must not go on to close the
    // bar that follows.
    m_timer.cancel();
    m_current.reset();
    hide();
    Q_EMIT currentChanged();
    showNext();
}

void SnackBarHost::clearSnackBars()
{
    // Emptied first, since hideCurrent() ends by showing whatever still waits.
    m_waiting.clear();
    hideCurrent();
}

std::optional<QString> SnackBarHost::currentText() const
{
    if (!m_current)
        return std::nullopt;
    return m_current->text;
}

void SnackBarHost::showNext()
{
    // A slot on currentChanged may queue a bar while hideCurrent() is still running; that bar is
    // then already up and must not be replaced here.
    if (m_current || m_waiting.empty())
        return;
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_label->setText(m_current->text);
    m_action->setText(m_current->actionLabel);
    m_action->setVisible(!m_current->actionLabel.isEmpty());
    // Needs the new text and button in place, as the height depends on them.
    place();
    raise();
    show();
    m_timer = m_scheduler.singleShot(m_current->duration, [this] { hideCurrent(); });
    Q_EMIT currentChanged();
}

void SnackBarHost::place()
{
    const QWidget* window = parentWidget();
    const int w = window->width();
    // The label wraps, so a narrower window can need a taller bar; the height is asked for at the
    // window's full width.
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    setGeometry(0, window->height() - h, w, h);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize && m_current)
            place();
        // Pages and overlays added later must not cover the bar.
        if (event->type() == QEvent::ChildAdded && m_current)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.inverseSurface);
}

} // namespace kestrovel
