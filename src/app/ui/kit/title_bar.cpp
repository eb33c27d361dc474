#include "ui/kit/title_bar.h"

#include "ui/kit/button.h"
#include "ui/kit/icon.h"
#include "ui/kit/page.h"
#include "ui/kit/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kestrovel {

TitleBar::TitleBar(Page& page, const Clock& clock, Scheduler& scheduler, const QString& title, Theme theme,
                   QWidget* parent) :
    QWidget(parent ? parent : &page)
{
    setFixedHeight(kHeight);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 0, 16, 0);
    m_row->setSpacing(8);
    m_back = new Button(clock, scheduler,
                        Button::Options{.style = ButtonStyle::Text, .icon = buttonIcon(Icon::ArrowBack)}, theme, this);
    m_back->setAccessibleName(QStringLiteral("Volver"));
    m_back->setFocusPolicy(Qt::NoFocus);
    connect(m_back, &QAbstractButton::clicked, &page, [&page] { page.finish(); });
    m_row->addWidget(m_back);
    m_title = plainLabel(title, theme.font(20, QFont::DemiBold), theme.onSurface, this);
    // Also clear of the edge when a root page hides the arrow.
    m_title->setContentsMargins(8, 0, 0, 0);
    m_row->addWidget(m_title, 1);
}

void TitleBar::addAction(QWidget* action)
{
    action->setParent(this);
    // An action button sits as far from the edge as the arrow does.
    m_row->setContentsMargins(8, 0, 8, 0);
    m_row->addWidget(action);
}

} // namespace kestrovel
