/*
 * Shows the active profile as three tappable rows and edits it in a bottom sheet. The constructor
 * stacks a loading, an empty and a list page in that order, and showModel() picks one by index
 * whenever the model notifies. Taps go through edit() into the coroutine runEdit(), which opens
 * the sheet, hands its form to the model and opens a new sheet with the same values if the store
 * refuses. m_editing stays set for that whole loop, so a second tap cannot start a second sheet.
 */
#include "ui/settings/profile_screen.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/button.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/title_bar.h"
#include "ui/settings/profile_fields.h"
#include "ui/settings/profile_sheet.h"
#include "ui/settings/settings_model.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrovel {

ProfileRow::ProfileRow(Icon icon, const QString& label, Theme theme, QWidget* parent) :
    QAbstractButton(parent),
    m_icon(icon),
    m_label(label),
    m_theme(std::move(theme))
{
    // The button's own text holds the value, so the fixed label reaches screen readers as the
    // description and setValue() supplies the name.
    setAccessibleDescription(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
}

void ProfileRow::setValue(const QString& value)
{
    if (text() == value)
        return;
    setText(value);
    setAccessibleName(value);
    update();
}

void ProfileRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown())
        painter.fillRect(rect(), withOpacity(m_theme.onSurface, 0.06));
    // Centred in the row's height: (64 - 24) / 2 puts the icon's top at 20.
    paintIcon(painter, m_icon, QRectF(16, (kHeight - 24) / 2.0, 24, 24), m_theme.onSurfaceVariant);
    // Text starts at 64: a 16 px margin, the 24 px icon and a 24 px gap. With 16 px kept free on
    // the right, a 240 px row leaves 160 px for text; below 80 px the width is held at 0 rather
    // than going negative.
    const qreal left = 16 + 24 + 24;
    const qreal width = std::max(0.0, double(this->width()) - left - 16);
    const QFont valueFont = m_theme.font(16, QFont::Medium);
    const QFont labelFont = m_theme.font(13);
    painter.setFont(valueFont);
    painter.setPen(m_theme.onSurface);
    // A name from the service could be any length: one line, cut at the end.
    painter.drawText(QRectF(left, 10, width, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(valueFont).elidedText(text(), Qt::ElideRight, width));
    painter.setFont(labelFont);
    painter.setPen(m_theme.onSurfaceVariant);
    painter.drawText(QRectF(left, 34, width, 20), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

ProfileScreen::ProfileScreen(Services services, Theme theme, QWidget* parent) :
    Page(parent),
    m_services(services),
    m_theme(std::move(theme)),
    m_model(new ProfileModel(
        {.profiles = services.profiles, .profileSync = services.profileSync, .scheduler = services.scheduler}, this))
{
    // Qt no longer clears the background before painting, so paintEvent() has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new TitleBar(*this, m_services.clock, m_services.scheduler, ProfileModel::title(), m_theme));
    // showModel() selects these pages by number, so the order of the addWidget() calls below
    // matters: 0 loading, 1 empty, 2 list.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states, 1);

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(
        new ProgressRing(m_services.clock, m_services.scheduler, {.diameter = 32, .strokeWidth = 3}, m_theme), 0,
        Qt::AlignCenter);
    m_states->addWidget(loading);

    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch(1);
    m_empty = wrappedLabel(ProfileModel::emptyText(), m_theme.font(16), m_theme.onSurfaceVariant, empty,
                           Qt::AlignHCenter);
    emptyLayout->addWidget(m_empty);
    m_create = new Button(
        m_services.clock, m_services.scheduler,
        {.style = ButtonStyle::Filled, .text = ProfileModel::createText(), .icon = buttonIcon(Icon::PersonAdd)},
        m_theme, empty);
    emptyLayout->addWidget(m_create, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_states->addWidget(empty);

    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(8, 8, 8, 24);
    listLayout->setSpacing(0);
    m_nameRow = new ProfileRow(Icon::Person, QStringLiteral("Nombre"), m_theme, list);
    m_ftpRow = new ProfileRow(Icon::Bolt, QStringLiteral("FTP"), m_theme, list);
    m_weightRow = new ProfileRow(Icon::Weight, QStringLiteral("Peso"), m_theme, list);
    for (ProfileRow* row : {m_nameRow, m_ftpRow, m_weightRow}) {
        listLayout->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, &ProfileScreen::edit);
    }
    listLayout->addSpacing(16);
    m_edit = new Button(m_services.clock, m_services.scheduler,
                        {.style = ButtonStyle::Tonal, .text = ProfileModel::editText(), .icon = buttonIcon(Icon::Edit)},
                        m_theme, list);
    // In line with the rows' icons.
    auto* editRow = new QHBoxLayout;
    editRow->setContentsMargins(16, 0, 0, 0);
    editRow->addWidget(m_edit);
    editRow->addStretch(1);
    listLayout->addLayout(editRow);
    listLayout->addStretch(1);
    m_states->addWidget(list);

    connect(m_create, &Button::clicked, this, &ProfileScreen::edit);
    connect(m_edit, &Button::clicked, this, &ProfileScreen::edit);
    connect(m_model, &ProfileModel::changed, this, &ProfileScreen::showModel);
    // The model starts out loading, so this shows the ring before the read begins. The signal is
    // connected before load(), so even a read that ends at once is shown.
    showModel();
    m_model->load();
}

void ProfileScreen::showModel()
{
    if (m_model->isLoading()) {
        m_states->setCurrentIndex(0);
        return;
    }
    const std::optional<CyclistProfile>& profile = m_model->profile();
    // Loaded without a profile gives page 1 with the create button; with one, page 2 and the rows
    // are filled.
    m_states->setCurrentIndex(profile ? 2 : 1);
    if (!profile)
        return;
    m_nameRow->setValue(profile->name);
    m_ftpRow->setValue(ftpRowText(profile->ftpWatts));
    // The row also shows watts per kilogram, so a change of FTP alone can alter it: 250 W at 72.5
    // kg is 3.45 W/kg.
    m_weightRow->setValue(weightRowText(profile->weightKg, profile->ftpWatts));
}

void ProfileScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
    if (m_theme.appBarBackground != m_theme.pageBackground)
        painter.fillRect(QRect(0, 0, width(), TitleBar::kHeight), m_theme.appBarBackground);
}

void ProfileScreen::edit()
{
    // Until loading ends it is unknown whether the sheet should create or edit, so taps are
    // ignored then too.
    if (m_editing || m_model->isLoading())
        return;
    // Set before the call because the coroutine runs at once, up to its first suspension.
    m_editing = true;
    runEdit();
}

QCoro::Task<> ProfileScreen::runEdit()
{
    // The coroutine can outlive the page, so after each wait this pointer is tested before any
    // member is used.
    QPointer<ProfileScreen> self = this;
    // Decided once, so a sheet reopened after a refused store keeps the same title.
    const bool creating = !m_model->profile();
    ProfileSheetFields fields = profileSheetFields(m_model->profile());
    // A refused store reopens the sheet with what was typed.
    for (;;) {
        m_sheet = new ProfileSheet({.creating = creating, .fields = fields}, m_services.clock, m_services.scheduler,
                                   m_theme);
        // The member lets openSheet() reach the sheet; as a QPointer it turns null by itself once
        // the sheet is deleted.
        QPointer<ProfileSheet> sheet = m_sheet;
        // Built apart from the co_await: GCC 12 mishandles temporaries inside a co_await expression.
        Overlay::Options options{.dragToClose = true, .maxHeightFraction = 0.9, .theme = m_theme};
        const std::optional<ProfileForm> form = co_await showBottomSheet<ProfileForm>(this, sheet, std::move(options));
        if (!isLive(self))
            co_return;
        // The sheet was closed without saving: nothing is stored and the loop ends.
        if (!form)
            break;
        // Rebuilt from the checked form rather than read from the sheet, which has finished by
        // now. An FTP of 250 becomes the text "250" again, and a missing weight becomes an empty
        // field.
        const ProfileSheetFields typed = {
            .name = form->name,
            .ftp = QString::number(form->ftp),
            .weight = form->weight ? weightFieldText(*form->weight) : QString(),
            .kitColor = form->kitColor,
        };
        const bool stored = co_await m_model->apply(*form);
        if (!isLive(self))
            co_return;
        if (stored)
            break;
        m_services.snackBars.showSnackBar({.text = SettingsModel::saveFailedText()});
        fields = typed;
    }
    // Both ways out of the loop by break arrive here and allow the next edit. The early returns
    // skip it because the page is gone.
    m_editing = false;
}

} // namespace kestrovel
