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
    if (!m_finishing) {
        m_finishing = true;
        if (m_hosted)
            Q_EMIT finishRequested();
        else
            settle();
    }
    m_done.abandon();
}

void Page::finish()
{
    finishWith(nullptr);
}

void Page::finishWith(PageOutcome outcome)
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_outcome = std::move(outcome);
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
