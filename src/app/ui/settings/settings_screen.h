#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/scene/cyclist_sprite.h"
#include "ui/settings/form_field_block.h"
#include "ui/settings/profile_page_services.h"
#include "ui/settings/settings_model.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace kestrovel {

class Button;
class CyclistSpriteView;
class KitPicker;
class ModeCard;
class ProgressRing;

// The rider's settings: name, FTP, weight, kit colour (worn at once by an animated preview) and ride mode, saved
// to the active profile and pushed to the service. The logic is SettingsModel's; this page renders it.
class SettingsScreen final : public Page {
    Q_OBJECT
public:
    // Wider than this, the preview stands beside the form; otherwise above it.
    static constexpr int kWideLayoutMinWidth = 721;
    static constexpr QSize kSidePreviewSize{280, 420};
    static constexpr int kTopPreviewHeight = 300;
    static constexpr double kPreviewCadence = 85.0;
    static constexpr int kSavedNoticeSeconds = 4;

    using Services = ProfilePageServices;

    // Everything in `services` must outlive the page.
    explicit SettingsScreen(Services services, Theme theme = {}, QWidget* parent = nullptr);

    // The preview's sprite settings for a kit colour.
    static CyclistSpriteConfig previewConfig(std::optional<quint32> kitColor);
    static bool isWide(int availableWidth) { return availableWidth >= kWideLayoutMinWidth; }

    SettingsModel& model() { return *m_model; }
    // Saves as "Guardar" does.
    void save();

    // For tests and the renders.
    QLineEdit* nameField() const;
    QLineEdit* ftpField() const;
    QLineEdit* weightField() const;
    QLabel* nameError() const { return m_name.error; }
    QLabel* ftpError() const { return m_ftp.error; }
    QLabel* weightError() const { return m_weight.error; }
    KitPicker* kitPicker() const { return m_kitPicker; }
    ModeCard* virtualCard() const { return m_virtualCard; }
    ModeCard* focusCard() const { return m_focusCard; }
    Button* saveButton() const { return m_saveButton; }
    // Null once the page has closed: the preview and its ticker end with the page.
    CyclistSpriteView* preview() const { return m_preview; }
    QWidget* previewPanel() const { return m_previewPanel; }
    QWidget* formColumn() const { return m_form; }
    QLabel* noProfileLabel() const { return m_noProfile; }
    ProgressRing* loadingRing() const { return m_ring; }
    bool isWideLayout() const { return m_wide; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void aboutToClose() override;

private:
    void wire();
    void showModel();
    void applyLayout(bool wide);
    QCoro::Task<> runSave();

    Services m_services;
    Theme m_theme;
    SettingsModel* m_model;
    QStackedWidget* m_states = nullptr;
    ProgressRing* m_ring = nullptr;
    QLabel* m_noProfile = nullptr;
    QScrollArea* m_scroll = nullptr;
    QBoxLayout* m_body = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_previewPanel = nullptr;
    CyclistSpriteView* m_preview = nullptr;
    FormFieldBlock m_name;
    FormFieldBlock m_ftp;
    FormFieldBlock m_weight;
    KitPicker* m_kitPicker = nullptr;
    ModeCard* m_virtualCard = nullptr;
    ModeCard* m_focusCard = nullptr;
    Button* m_saveButton = nullptr;
    bool m_wide = false;
    bool m_layoutSet = false;
};

} // namespace kestrovel
