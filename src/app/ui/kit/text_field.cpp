/*
 * Paints a rounded box in the theme's colours, then lets QLineEdit draw the text and cursor over
 * it; the transparent Base colour keeps the box from being covered.
 */
#include "ui/kit/text_field.h"

#include <QPainter>

namespace kestrovel {

TextField::TextField(Theme theme, QWidget* parent) : QLineEdit(parent), m_theme(std::move(theme))
{
    setFrame(false);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, m_theme.onSurface);
    colors.setColor(QPalette::Highlight, m_theme.primary);
    setPalette(colors);
    setTextMargins(kPadding, 0, kPadding, 0);
}

void TextField::setLeadingRoom(int pixels)
{
    // Replaces the margins rather than adding to them, so repeated calls do not pile up: 24 gives
    // 36 on the left each time.
    setTextMargins(kPadding + pixels, 0, kPadding, 0);
}

void TextField::paintEvent(QPaintEvent* event)
{
    {
        // This painter must end before QLineEdit opens its own on the same widget, hence the inner
        // scope.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(hasFocus() ? m_theme.primary : m_theme.outline, 1.0));
        painter.setBrush(m_theme.surfaceContainerHighest);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8.0, 8.0);
    }
    QLineEdit::paintEvent(event);
}

} // namespace kestrovel
