/*
 * Builds labels that show text literally; each fuller variant calls the simpler one and adds font,
 * colour or wrapping.
 */
#include "ui/kit/plain_label.h"

#include <QLabel>

namespace kestrovel {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    makePlain(*label);
    // Set after the format, so the text is never examined for markup.
    label->setText(text);
    return label;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(font);
    // The label's own palette is changed, so its other colour roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                     Qt::Alignment alignment)
{
    QLabel* label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

void makePlain(QLabel& label)
{
    label.setTextFormat(Qt::PlainText);
}

} // namespace kestrovel
