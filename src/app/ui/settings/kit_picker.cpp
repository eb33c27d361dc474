/*
 * Shows the kit colours as circles in wrapping rows and reports taps without choosing by itself.
 * setValue is where swatches get checked; a tap restores the checks from the stored value, then
 * emits the colour, and the choice moves once the owner calls setValue. The height is computed
 * from the width by the same wrapping rule that place() uses, so the two must change together.
 */
#include "ui/settings/kit_picker.h"

#include "ui/kit/plain_label.h"
#include "ui/settings/profile_fields.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace kestrovel {

KitSwatch::KitSwatch(quint32 argb, const QString& name, Theme theme, QWidget* parent) :
    QAbstractButton(parent),
    m_argb(argb),
    m_theme(std::move(theme))
{
    setCheckable(true);
    // The picker decides what is chosen; a tap only reports.
    setAutoExclusive(false);
    setToolTip(name);
    setAccessibleName(name);
    setFixedSize(kDiameter, kDiameter);
    setCursor(Qt::PointingHandCursor);
}

void KitSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = isChecked() ? 3.0 : 1.0;
    // A pen stroke is centred on its path, so the circle is inset by half the border to stay
    // inside the widget: a 3 px ring insets 1.5 px a side, leaving 35 of 38 px.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setBrush(QColor::fromRgba(m_argb));
    painter.setPen(QPen(isChecked() ? m_theme.primary : QColor(0, 0, 0, qRound(255 * 0.26)), border));
    painter.drawEllipse(box);
}

KitPicker::KitPicker(Theme theme, QWidget* parent) :
    QWidget(parent),
    m_theme(std::move(theme)),
    m_label(plainLabel(QStringLiteral("Ropa"), m_theme.font(13, QFont::Medium), m_theme.onSurfaceVariant, this))
{
    for (const KitColor& color : kitColors()) {
        auto* swatch = new KitSwatch(color.argb, color.name, m_theme, this);
        const quint32 argb = color.argb;
        connect(swatch, &QAbstractButton::clicked, this, [this, argb] {
            // A tap must not flip the check by itself: the value decides.
            setValue(m_value);
            // Emitted last, so a value the owner sets in response is not overwritten by the
            // restore above.
            Q_EMIT colorTapped(argb);
        });
        m_swatches.push_back(swatch);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setValue(std::nullopt);
}

void KitPicker::setValue(std::optional<quint32> value)
{
    m_value = value;
    const int chosenIndex = chosenKitIndex(value);
    for (std::size_t i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setChecked(int(i) == chosenIndex);
}

KitSwatch* KitPicker::chosen() const
{
    // Swatches are built one for each entry of kitColors() and in its order, so the index always
    // fits.
    return m_swatches[std::size_t(chosenKitIndex(m_value))];
}

int KitPicker::rowsFor(int width) const
{
    // The last circle in a row needs no gap after it, hence the added spacing: 88 px gives (88 +
    // 12) / 50 = 2. At least one per row also keeps the division below from dividing by zero.
    const int perRow = std::max(1, (width + kSpacing) / (KitSwatch::kDiameter + kSpacing));
    return (int(m_swatches.size()) + perRow - 1) / perRow;
}

int KitPicker::heightForWidth(int width) const
{
    const int rows = rowsFor(width);
    return m_label->sizeHint().height() + kLabelGap + rows * KitSwatch::kDiameter + (rows - 1) * kSpacing;
}

QSize KitPicker::sizeHint() const
{
    const int n = int(m_swatches.size());
    const int width = n * KitSwatch::kDiameter + (n - 1) * kSpacing;
    return {width, heightForWidth(width)};
}

QSize KitPicker::minimumSizeHint() const
{
    return {KitSwatch::kDiameter, heightForWidth(KitSwatch::kDiameter)};
}

void KitPicker::resizeEvent(QResizeEvent*)
{
    place();
}

void KitPicker::place()
{
    const int labelHeight = m_label->sizeHint().height();
    m_label->setGeometry(0, 0, width(), labelHeight);
    int x = 0;
    int y = labelHeight + kLabelGap;
    for (KitSwatch* swatch : m_swatches) {
        // The first circle of a row stays even when it is wider than the widget, matching the
        // minimum of one in rowsFor.
        if (x > 0 && x + KitSwatch::kDiameter > width()) {
            x = 0;
            y += KitSwatch::kDiameter + kSpacing;
        }
        swatch->move(x, y);
        x += KitSwatch::kDiameter + kSpacing;
    }
}

} // namespace kestrovel
