#include "ui/kit/plain_label.h"

#include <QLabel>

namespace kestrovel {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    makePlain(*label);
    label->setText(text);
    return label;
}

void makePlain(QLabel& label)
{
    label.setTextFormat(Qt::PlainText);
}

} // namespace kestrovel
