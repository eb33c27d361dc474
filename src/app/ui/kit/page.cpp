#include "ui/kit/page.h"

#include "ui/kit/overlay.h"

#include <QPointer>

namespace kestrovel {

Page::Page(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
}

Page::~Page()
{
    // Deleted without a finish: only the base's (empty) hook is left to run, but listeners of closed() still hear
    // of it. A host that still holds the page (also one whose close had begun) takes it away now.
    const bool started = beginFinish(nullptr);
    if (m_hosted)
        Q_EMIT finishRequested();
    else if (started)
        settle();
    m_done.abandon();
}

void Page::finish()
{
    finishWith(nullptr);
}

bool Page::beginFinish(PageOutcome outcome)
{
    if (m_finishing)
        return false;
    m_finishing = true;
    m_outcome = std::move(outcome);
    const QPointer<Page> self = this;
    aboutToClose();
    if (self)
        Q_EMIT closed();
    return true;
}

void Page::finishWith(PageOutcome outcome)
{
    const QPointer<Page> self = this;
    if (!beginFinish(std::move(outcome)))
        return;
    // The close hook may have deleted the page; its destructor has then taken it away already.
    if (!self)
        return;
    if (m_hosted)
        Q_EMIT finishRequested();
    else
        settle();
}

void Page::settle()
{
    // Dialogs and sheets over this page end with it, before its own result is handed on.
    const auto overlays = findChildren<Overlay*>();
    for (const QPointer<Overlay>& overlay : QList<QPointer<Overlay>>(overlays.begin(), overlays.end())) {
        if (overlay)
            overlay->dismiss();
    }
    m_done.complete(std::exchange(m_outcome, nullptr));
}

} // namespace kestrovel
