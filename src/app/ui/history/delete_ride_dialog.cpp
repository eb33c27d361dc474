/*
 * Builds the question asked before a ride is deleted, and a coroutine that shows it over a host
 * widget and waits for the reply. Both buttons end the dialog through finish(), and the coroutine
 * reduces whatever comes back to a plain bool.
 */
#include "ui/history/delete_ride_dialog.h"

#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrovel {

DeleteRideDialog::DeleteRideDialog(const Clock& clock, Scheduler& scheduler, const Theme& theme)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(
        plainLabel(QStringLiteral("Borrar entrenamiento"), theme.font(22, QFont::DemiBold), theme.onSurface, this));
    layout->addWidget(wrappedLabel(QStringLiteral("Se saca del historial. No se puede deshacer."), theme.font(14),
                                   theme.onSurfaceVariant, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_cancel = new Button(clock, scheduler, {.style = ButtonStyle::Text, .text = QStringLiteral("Cancelar")}, theme,
                          this);
    m_delete = new Button(clock, scheduler, {.style = ButtonStyle::Filled, .text = QStringLiteral("Borrar")}, theme,
                          this);
    row->addWidget(m_cancel);
    row->addWidget(m_delete);
    layout->addLayout(row);
    // Finishing without a value leaves the awaited optional empty, which confirmRideDeletion()
    // turns into false.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { finish(); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { finish(true); });
}

QCoro::Task<bool> confirmRideDeletion(QWidget* host, const Clock& clock, Scheduler& scheduler, Theme theme)
{
    // The content is built before the options because the theme is moved into them; in the other
    // order the dialog would be styled from a moved-from theme.
    auto* content = new DeleteRideDialog(clock, scheduler, theme);
    Overlay::Options options{.theme = std::move(theme)};
    const std::optional<bool> answer = co_await showDialog<bool>(host, content, std::move(options));
    co_return answer.value_or(false);
}

} // namespace kestrovel
