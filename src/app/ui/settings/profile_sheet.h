#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/settings/form_field_block.h"
#include "ui/settings/profile_model.h"

class QLabel;
class QLineEdit;

namespace kestrovel {

class Button;
class KitPicker;

// The bottom sheet that creates or edits the profile: name, FTP, optional weight and kit colour. "Guardar" (or
// Enter in a field) checks the fields and, when they pass, finishes with a ProfileForm; closing it any other way
// finishes without one. Shown with showBottomSheet<ProfileForm>().
class ProfileSheet final : public Page {
    Q_OBJECT
public:
    // No keyboard rises over a desktop window, so the sheet keeps only its own margin at the bottom.
    static constexpr int kBottomMargin = 24;

    struct Options {
        // Creating a profile ("Nuevo perfil") or editing one ("Editar perfil").
        bool creating = true;
        ProfileSheetFields fields;
    };

    // The clock and scheduler must outlive the sheet.
    ProfileSheet(Options options, const Clock& clock, Scheduler& scheduler, Theme theme = {},
                 QWidget* parent = nullptr);

    static QString titleText(bool creating);

    // Checks the fields; finishes with the form when they pass, else shows the messages and stays.
    void submit();
    ProfileSheetFields fields() const;

    QLabel* titleLabel() const { return m_title; }
    QLineEdit* nameField() const;
    QLineEdit* ftpField() const;
    QLineEdit* weightField() const;
    QLabel* nameError() const { return m_name.error; }
    QLabel* ftpError() const { return m_ftp.error; }
    QLabel* weightError() const { return m_weight.error; }
    KitPicker* kitPicker() const { return m_kitPicker; }
    Button* saveButton() const { return m_saveButton; }

private:
    Theme m_theme;
    QLabel* m_title = nullptr;
    FormFieldBlock m_name;
    FormFieldBlock m_ftp;
    FormFieldBlock m_weight;
    KitPicker* m_kitPicker = nullptr;
    Button* m_saveButton = nullptr;
};

} // namespace kestrovel
