/*
 * Builds the profile form and turns what was typed into a checked result. The constructor fills
 * the fields and the colour picker from the options, and Enter in a field or the save button calls
 * submit(). That gathers the raw values with fields(), passes them to checkProfileSheet() and
 * either shows the messages or finishes the page with the form. The sheet stores nothing itself;
 * whoever opened it receives the form.
 */
#include "ui/settings/profile_sheet.h"

#include "ui/kit/button.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/text_field.h"
#include "ui/settings/kit_picker.h"
#include "ui/settings/profile_fields.h"

#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kestrovel {

QString ProfileSheet::titleText(bool creating)
{
    return creating ? QStringLiteral("Nuevo perfil") : QStringLiteral("Editar perfil");
}

ProfileSheet::ProfileSheet(Options options, const Clock& clock, Scheduler& scheduler, Theme theme, QWidget* parent) :
    Page(parent),
    m_theme(std::move(theme))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, kBottomMargin);
    column->setSpacing(16);
    m_title = plainLabel(titleText(options.creating), m_theme.font(20, QFont::Bold), m_theme.onSurface, this);
    column->addWidget(m_title);

    m_name = FormFieldBlock(this, {.label = QStringLiteral("Nombre")}, m_theme);
    m_name.field->setMaxLength(kMaxNameLength);
    m_ftp = FormFieldBlock(this, {.label = QStringLiteral("FTP"), .suffix = QStringLiteral("W")}, m_theme);
    // The hint only advises an on-screen keyboard; the validator below does the limiting. Its nine
    // digits keep the largest typed value, 999999999, under the 32-bit int limit of 2147483647.
    m_ftp.field->setInputMethodHints(Qt::ImhDigitsOnly);
    // Only digits can be typed.
    m_ftp.field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), m_ftp.field));
    m_weight = FormFieldBlock(this, {.label = QStringLiteral("Peso (opcional)"), .suffix = QStringLiteral("kg")},
                              m_theme);
    m_weight.field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    for (const FormFieldBlock* block : {&m_name, &m_ftp, &m_weight}) {
        column->addWidget(block->block);
        connect(block->field, &QLineEdit::returnPressed, this, &ProfileSheet::submit);
    }
    m_name.field->setText(options.fields.name);
    m_ftp.field->setText(options.fields.ftp);
    m_weight.field->setText(options.fields.weight);

    m_kitPicker = new KitPicker(m_theme, this);
    m_kitPicker->setValue(options.fields.kitColor);
    // A tap is fed back as the picker's value, which is where fields() reads the colour from. The
    // picker is also the connection's context, so the lambda cannot run after it is destroyed.
    connect(m_kitPicker, &KitPicker::colorTapped, m_kitPicker,
            [picker = m_kitPicker](quint32 argb) { picker->setValue(argb); });
    column->addWidget(m_kitPicker);

    m_saveButton = new Button(clock, scheduler, {.style = ButtonStyle::Filled, .text = QStringLiteral("Guardar")},
                              m_theme, this);
    m_saveButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_saveButton, &Button::clicked, this, &ProfileSheet::submit);
    column->addWidget(m_saveButton);
}

QLineEdit* ProfileSheet::nameField() const
{
    return m_name.field;
}

QLineEdit* ProfileSheet::ftpField() const
{
    return m_ftp.field;
}

QLineEdit* ProfileSheet::weightField() const
{
    return m_weight.field;
}

// The texts are returned as they stand, neither trimmed nor checked.
ProfileSheetFields ProfileSheet::fields() const
{
    return {
        .name = m_name.field->text(),
        .ftp = m_ftp.field->text(),
        .weight = m_weight.field->text(),
        .kitColor = m_kitPicker->value(),
    };
}

void ProfileSheet::submit()
{
    const ProfileSheetCheck check = checkProfileSheet(fields());
    // All three are set on every attempt, so a field that now passes loses its earlier message.
    m_name.setError(check.nameError);
    m_ftp.setError(check.ftpError);
    m_weight.setError(check.weightError);
    // Without a form the sheet stays open with its texts untouched.
    if (check.form)
        finish(*check.form);
}

} // namespace kestrovel
