/*
 * Builds one labelled field as a column of Qt widgets and drives the message line beneath it. The
 * struct keeps plain pointers while Qt's parent chain owns the widgets, so a copy of the struct
 * refers to the same widgets. The message line starts hidden; setError shows or hides it, and
 * typing in the field hides it again.
 */
#include "ui/settings/form_field_block.h"

#include "ui/kit/plain_label.h"
#include "ui/kit/text_field.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrovel {

FormFieldBlock::FormFieldBlock(QWidget* parent, const Options& options, const Theme& theme)
{
    block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(options.label, theme.font(13, QFont::Medium), theme.onSurfaceVariant, block));
    field = new TextField(theme, block);
    field->setFixedHeight(kFieldHeight);
    field->setFont(theme.font(15));
    if (!options.suffix.isEmpty()) {
        QLabel* suffix = plainLabel(options.suffix, theme.font(15), theme.onSurfaceVariant, field);
        const int width = QFontMetrics(suffix->font()).horizontalAdvance(options.suffix) + 2;
        suffix->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        suffix->setFixedSize(width, kFieldHeight);
        // The unit stays at the right end however wide the field grows.
        suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* inside = new QHBoxLayout(field);
        inside->setContentsMargins(0, 0, TextField::kPadding, 0);
        inside->addStretch(1);
        inside->addWidget(suffix);
        // The typed text must stop short of the unit, so the right margin adds the unit's width
        // and a 4 px gap: a 20 px unit gives kPadding + 24.
        field->setTextMargins(TextField::kPadding, 0, TextField::kPadding + width + 4, 0);
    }
    layout->addWidget(field);
    if (!options.hint.isEmpty()) {
        QLabel* hint = plainLabel(options.hint, theme.font(12), theme.onSurfaceVariant, block);
        hint->setWordWrap(true);
        layout->addWidget(hint);
    }
    error = plainLabel(QString(), theme.font(12), theme.error, block);
    error->setWordWrap(true);
    error->hide();
    layout->addWidget(error);
    // A message about the field goes once the rider edits it.
    QObject::connect(field, &QLineEdit::textEdited, error, &QWidget::hide);
}

void FormFieldBlock::setError(const std::optional<QString>& message)
{
    // Visibility follows whether a message is present, not whether it has text.
    error->setText(message.value_or(QString()));
    error->setVisible(message.has_value());
}

} // namespace kestrovel
