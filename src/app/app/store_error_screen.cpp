/*
 * Turns a StoreFailure into a centred column of selectable texts under the lockup. The text
 * functions supply the fixed wording and put a label before the file path and the reason. The page
 * keeps its own copy of the failure and has no button or signal, so it leads nowhere else.
 */
#include "app/store_error_screen.h"

#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/plain_label.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrovel {

QString StoreErrorTexts::title()
{
    return QStringLiteral("No se pudieron abrir tus datos");
}

QString StoreErrorTexts::explanation()
{
    return QStringLiteral("Kestrovel guarda tus perfiles y salidas en un archivo de este equipo y no pudo abrirlo. "
                          "Revisá que la carpeta exista y se pueda escribir, y volvé a abrir la app.");
}

QString StoreErrorTexts::fileLine(const QString& filePath)
{
    // An empty path still gives a full line, "Archivo: (ninguna carpeta de datos)", instead of a
    // label with nothing after it.
    return QStringLiteral("Archivo: ") + (filePath.isEmpty() ? QStringLiteral("(ninguna carpeta de datos)") : filePath);
}

QString StoreErrorTexts::reasonLine(const QString& reason)
{
    return QStringLiteral("Motivo: ") + reason;
}

namespace {

QLabel* selectableLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = wrappedLabel(text, font, color, parent);
    // This replaces the label's interaction flags, so the user can copy the path or reason with
    // the mouse but links do not react.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Both parameters are moved into members, so the body must read m_failure and m_theme.
StoreErrorScreen::StoreErrorScreen(StoreFailure failure, Theme theme, QWidget* parent) :
    Page(parent),
    m_failure(std::move(failure)),
    m_theme(std::move(theme))
{
    // Stretches beside and above the column rather than alignment flags: an aligned item loses its
    // height-for-width, and the wrapped texts would be cut.
    auto* outer = new QHBoxLayout(this);
    outer->addStretch(1);
    auto* column = new QWidget(this);
    // The fixed width keeps the wrapping the same at any page width: 1000 px leave 480, so 240 on
    // each side.
    column->setFixedWidth(kColumnWidth);
    outer->addWidget(column);
    outer->addStretch(1);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(new KestrovelLockup(44, m_theme, column), 0, Qt::AlignHCenter);
    // Adds to the layout's own spacing of 12, so the title stands 24 px below the lockup.
    layout->addSpacing(12);
    layout->addWidget(selectableLabel(StoreErrorTexts::title(), m_theme.font(24, QFont::Bold), m_theme.error, column));
    layout->addWidget(selectableLabel(StoreErrorTexts::explanation(), m_theme.font(15), m_theme.onSurface, column));
    m_file = selectableLabel(StoreErrorTexts::fileLine(m_failure.filePath), m_theme.font(14), m_theme.onSurfaceVariant,
                             column);
    m_reason = selectableLabel(StoreErrorTexts::reasonLine(m_failure.reason), m_theme.font(14),
                               m_theme.onSurfaceVariant, column);
    layout->addWidget(m_file);
    layout->addWidget(m_reason);
    layout->addStretch(1);
}

void StoreErrorScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pageBackground);
}

} // namespace kestrovel
