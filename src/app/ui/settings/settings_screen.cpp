/*
 * Lays out the settings form beside or above a live cyclist preview and connects it to the model.
 * Edits flow from the fields, picker and cards into the model's setters, and showModel() writes
 * the model's state back whenever it notifies. save() starts runSave(), which waits for the
 * outcome, shows a notice and closes the page on success. resizeEvent() switches between the two
 * layouts, and aboutToClose() cuts the model off before the page goes.
 */
#include "ui/settings/settings_screen.h"

#include "ui/kit/button.h"
#include "ui/kit/page_scroll_area.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/text_field.h"
#include "ui/kit/title_bar.h"
#include "ui/scene/cyclist_sprite_view.h"
#include "ui/settings/kit_picker.h"
#include "ui/settings/mode_card.h"
#include "ui/settings/profile_fields.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>

#include <chrono>

namespace kestrovel {

namespace {

constexpr int kPreviewPadding = 12;

// The rounded panel behind the preview.
class PreviewPanel final : public QWidget {
public:
    PreviewPanel(Theme theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme)) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.surfaceContainerHighest);
        // Only the rounded shape is filled, so the page's background shows at the corners.
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }

private:
    Theme m_theme;
};

} // namespace

CyclistSpriteConfig SettingsScreen::previewConfig(std::optional<quint32> kitColor)
{
    // fromRgba() keeps the alpha byte, which the plain QColor(QRgb) constructor would drop:
    // 0xFF00FF00 gives opaque green. Without a chosen colour the sprite gets none.
    return CyclistSpriteConfig{
        .cadence = kPreviewCadence,
        .frameCount = 30,
        .prefix = QStringLiteral("assets/sprites_rear_giro/cyclist_"),
        .lean = 0.0,
        .yaw = 0.0,
        .bob = 1.0,
        .kitColor = kitColor ? std::optional(QColor::fromRgba(*kitColor)) : std::nullopt,
        .jerseyLayer = true,
    };
}

SettingsScreen::SettingsScreen(Services services, Theme theme, QWidget* parent) :
    Page(parent),
    m_services(services),
    m_theme(std::move(theme)),
    m_model(new SettingsModel(
        {.profiles = services.profiles, .profileSync = services.profileSync, .scheduler = services.scheduler}, this))
{
    // Qt skips its own background fill, so paintEvent() must paint every pixel of the page.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new TitleBar(*this, m_services.clock, m_services.scheduler, SettingsModel::title(), m_theme));

    // showModel() switches by index, so the pages must be added in this order: 0 loading, 1 no
    // profile, 2 the form.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states, 1);
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    m_ring = new ProgressRing(m_services.clock, m_services.scheduler, {.diameter = 32, .strokeWidth = 3}, m_theme);
    loadingLayout->addWidget(m_ring, 0, Qt::AlignCenter);
    m_states->addWidget(loading);

    // Created without a parent; the stack takes ownership when it is added.
    m_noProfile = wrappedLabel(SettingsModel::noProfileText(), m_theme.font(15), m_theme.onSurfaceVariant, nullptr,
                               Qt::AlignCenter);
    m_noProfile->setContentsMargins(24, 24, 24, 24);
    m_states->addWidget(m_noProfile);

    auto* canvas = new QWidget;
    // A plain QBoxLayout rather than a QVBoxLayout, since applyLayout() turns its direction.
    m_body = new QBoxLayout(QBoxLayout::TopToBottom, canvas);
    m_body->setContentsMargins(24, 24, 24, 24);
    m_body->setSpacing(24);
    m_scroll = makePageScrollArea(canvas);
    m_states->addWidget(m_scroll);

    // The panel and the form are children of the canvas but are not yet in its layout;
    // applyLayout() places them.
    m_previewPanel = new PreviewPanel(m_theme, canvas);
    auto* previewLayout = new QVBoxLayout(m_previewPanel);
    previewLayout->setContentsMargins(kPreviewPadding, kPreviewPadding, kPreviewPadding, kPreviewPadding);
    m_preview = new CyclistSpriteView(previewConfig(std::nullopt), m_services.clock, m_services.scheduler,
                                      m_previewPanel);
    previewLayout->addWidget(m_preview);

    m_form = new QWidget(canvas);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);
    m_name = FormFieldBlock(m_form, {.label = QStringLiteral("Nombre")}, m_theme);
    m_name.field->setMaxLength(kMaxNameLength);
    // No validator is set here, so other characters can be typed too; they are refused when
    // validate() reads the text.
    m_ftp = FormFieldBlock(m_form,
                           {.label = QStringLiteral("FTP"),
                            .suffix = QStringLiteral("W"),
                            .hint = QStringLiteral("La potencia que sostenés una hora. De acá salen los watts de "
                                                   "cada bloque.")},
                           m_theme);
    // What a touch keyboard would offer; a desktop keyboard ignores the hints.
    m_ftp.field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_weight = FormFieldBlock(m_form,
                              {.label = QStringLiteral("Peso"),
                               .suffix = QStringLiteral("kg"),
                               .hint = QStringLiteral("Para los watts por kilo y para cuánto cuesta subir.")},
                              m_theme);
    m_weight.field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    for (const FormFieldBlock* block : {&m_name, &m_ftp, &m_weight})
        form->addWidget(block->block);

    m_kitPicker = new KitPicker(m_theme, m_form);
    form->addWidget(m_kitPicker);

    form->addWidget(plainLabel(QStringLiteral("Modo de rodada"), m_theme.font(13, QFont::Medium),
                               m_theme.onSurfaceVariant, m_form));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    m_virtualCard = new ModeCard(QStringLiteral("Virtual"), QStringLiteral("El mundo, como hasta ahora."),
                                 m_services.clock, m_services.scheduler, m_theme, m_form);
    m_focusCard = new ModeCard(QStringLiteral("Focus"), QStringLiteral("Sin el mundo: vos y los datos."),
                               m_services.clock, m_services.scheduler, m_theme, m_form);
    cards->addWidget(m_virtualCard, 1);
    cards->addWidget(m_focusCard, 1);
    form->addLayout(cards);

    m_saveButton = new Button(m_services.clock, m_services.scheduler,
                              {.style = ButtonStyle::Filled,
                               .text = SettingsModel::saveText(),
                               .minimumHeight = 48,
                               .busyLook = BusyLook::RingBesideLabel},
                              m_theme, m_form);
    m_saveButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->addWidget(m_saveButton);
    form->addStretch(1);

    // The order counts: the form is placed first, then the signals are connected and the loading
    // state shown, and only then does the read start, so its notification finds everything in
    // place.
    applyLayout(false);
    wire();
    showModel();
    m_model->load();
}

QLineEdit* SettingsScreen::nameField() const
{
    return m_name.field;
}

QLineEdit* SettingsScreen::ftpField() const
{
    return m_ftp.field;
}

QLineEdit* SettingsScreen::weightField() const
{
    return m_weight.field;
}

void SettingsScreen::wire()
{
    connect(m_model, &SettingsModel::changed, this, &SettingsScreen::showModel);
    // textEdited fires for the user's typing but not for setText(), so the texts showModel()
    // writes do not come back as edits.
    connect(m_name.field, &QLineEdit::textEdited, m_model, &SettingsModel::setName);
    connect(m_ftp.field, &QLineEdit::textEdited, m_model, &SettingsModel::setFtp);
    connect(m_weight.field, &QLineEdit::textEdited, m_model, &SettingsModel::setWeight);
    for (const FormFieldBlock* block : {&m_name, &m_ftp, &m_weight})
        connect(block->field, &QLineEdit::returnPressed, this, &SettingsScreen::save);
    connect(m_kitPicker, &KitPicker::colorTapped, m_model, &SettingsModel::setKitColor);
    // The two cards share one flag. Tapping the selected card changes nothing, because the setter
    // returns early on an equal value.
    connect(m_virtualCard, &QAbstractButton::clicked, this, [this] { m_model->setFocusMode(false); });
    connect(m_focusCard, &QAbstractButton::clicked, this, [this] { m_model->setFocusMode(true); });
    connect(m_saveButton, &Button::clicked, this, &SettingsScreen::save);
}

void SettingsScreen::showModel()
{
    const SettingsModel& model = *m_model;
    if (model.isLoading())
        m_states->setCurrentIndex(0);
    else
        m_states->setCurrentIndex(model.profile() ? 2 : 1);
    // Only what differs is set, so typing is never disturbed by a render.
    if (m_name.field->text() != model.name())
        m_name.field->setText(model.name());
    // setText() would move the cursor to the end and drop the undo history. While someone types in
    // the middle of "250", the model already holds the same text, so the field is left alone.
    if (m_ftp.field->text() != model.ftp())
        m_ftp.field->setText(model.ftp());
    if (m_weight.field->text() != model.weight())
        m_weight.field->setText(model.weight());
    m_name.setError(model.nameError());
    m_ftp.setError(model.ftpError());
    m_weight.setError(model.weightError());
    m_kitPicker->setValue(model.kitColor());
    const CyclistSpriteConfig config = previewConfig(model.kitColor());
    // The preview is null once the page is closing. Comparing first means that a notification
    // about an error or the ride mode does not set up the sprite again.
    if (m_preview && !(m_preview->sprite().config() == config))
        m_preview->setConfig(config);
    m_virtualCard->setSelected(!model.focusMode());
    m_focusCard->setSelected(model.focusMode());
    const bool saving = model.isSaving();
    // The same flag drives label, ring and enabled state, so the button cannot be clicked again
    // until the save ends.
    m_saveButton->setLabel(saving ? SettingsModel::savingText() : SettingsModel::saveText());
    m_saveButton->setBusy(saving);
    m_saveButton->setEnabled(!saving);
}

void SettingsScreen::resizeEvent(QResizeEvent* event)
{
    // Takes the width from the event and rearranges before the base class handles the resize.
    applyLayout(isWide(event->size().width()));
    Page::resizeEvent(event);
}

void SettingsScreen::applyLayout(bool wide)
{
    // m_layoutSet lets the constructor's first call through whatever m_wide holds; after that,
    // resizes that stay on the same side of the threshold cost nothing.
    if (m_layoutSet && wide == m_wide)
        return;
    m_layoutSet = true;
    m_wide = wide;
    // Both are taken out so they can be added again in the new order. removeWidget() leaves them
    // alive with their parent, so typed text survives the switch, and it does no harm on the first
    // call, when neither is in the layout.
    m_body->removeWidget(m_form);
    m_body->removeWidget(m_previewPanel);
    if (wide) {
        m_body->setDirection(QBoxLayout::LeftToRight);
        m_previewPanel->setFixedSize(kSidePreviewSize);
        // The form takes all the spare width and comes first; the panel keeps its fixed size on
        // the right.
        m_body->addWidget(m_form, 1, Qt::AlignTop);
        m_body->addWidget(m_previewPanel, 0, Qt::AlignTop);
    } else {
        m_body->setDirection(QBoxLayout::TopToBottom);
        // The wide layout's setFixedSize() pinned the width as well, so minimum and maximum are
        // both reset here: the width runs free from 0 up to Qt's limit while the height stays
        // fixed.
        m_previewPanel->setMinimumSize(0, kTopPreviewHeight);
        m_previewPanel->setMaximumSize(QWIDGETSIZE_MAX, kTopPreviewHeight);
        m_body->addWidget(m_previewPanel);
        m_body->addWidget(m_form, 1);
    }
}

void SettingsScreen::aboutToClose()
{
    // A save that ends after the close must not redraw a page that is going; the preview's ticker would otherwise
    // keep running until the page is deleted.
    disconnect(m_model, nullptr, this, nullptr);
    // Deleting the view also removes it from the panel's layout. The pointer is cleared because
    // showModel() tests it before use.
    delete m_preview;
    m_preview = nullptr;
}

void SettingsScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
    if (m_theme.appBarBackground != m_theme.pageBackground)
        painter.fillRect(QRect(0, 0, width(), TitleBar::kHeight), m_theme.appBarBackground);
}

void SettingsScreen::save()
{
    // Enter in a field still arrives here while the button is disabled, so the check is needed
    // besides the button's state.
    if (m_model->isSaving())
        return;
    runSave();
}

QCoro::Task<> SettingsScreen::runSave()
{
    QPointer<SettingsScreen> self = this;
    // The window's host outlives this page.
    QPointer<SnackBarHost> snackBars = &m_services.snackBars;
    const SettingsModel::SaveOutcome outcome = co_await m_model->save();
    // The page may have closed during the store or the push; then there is neither a notice to
    // show nor a page to finish.
    if (!isLive(self))
        co_return;
    // The page stays open with the typed values, so the user can try again.
    if (outcome == SettingsModel::SaveOutcome::Failed) {
        if (snackBars)
            snackBars->showSnackBar({.text = SettingsModel::saveFailedText()});
        co_return;
    }
    // Invalid, Busy and NothingLoaded end quietly here; for Invalid, validate() has already put
    // the messages under the fields.
    if (outcome != SettingsModel::SaveOutcome::Saved)
        co_return;
    if (snackBars)
        snackBars->showSnackBar(
            {.text = SettingsModel::savedText(), .duration = std::chrono::seconds(kSavedNoticeSeconds)});
    // Comes last because it closes the page; the notice was handed to the window's host beforehand
    // and stays visible.
    finish();
}

} // namespace kestrovel
