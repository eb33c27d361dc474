/*
 * Lays out and paints one device as a row: icon, name above id, signal bars, signal figure and a
 * check mark when chosen. DeviceTile keeps the device's values in m_frame, and frame() adds the
 * size and the hover and press state of the moment. paintEvent hands that frame to
 * paintDeviceTile, which takes its rectangles from deviceTileLayout and its colours from
 * tileColors. Layout and painting depend on the frame and theme they are given, not on the widget.
 */
#include "ui/pairing/device_tile.h"

#include "ui/pairing/pairing_model.h"
#include "ui/pairing/signal_bars.h"

#include <QFontMetricsF>
#include <QPainter>

namespace kestrovel {

namespace {

constexpr qreal kRadius = 12.0;
constexpr qreal kPadding = 16.0;
constexpr qreal kIconSize = 24.0;
constexpr qreal kCheckSize = 20.0;
constexpr qreal kGap = 12.0;
constexpr qreal kNameSize = 15.0;
constexpr qreal kIdSize = 12.0;
constexpr qreal kSignalSize = 13.0;

// The content colours of a tile: on the chosen one's container they follow that container.
struct TileColors {
    QColor card;
    QColor text;
    QColor muted;
};

// The muted colour of a chosen tile is its text colour at 72% alpha, so it follows the container;
// onSurfaceVariant is chosen to suit the ordinary card instead.
TileColors tileColors(bool selected, const Theme& theme)
{
    if (selected) {
        return {.card = theme.primaryContainer,
                .text = theme.onPrimaryContainer,
                .muted = withOpacity(theme.onPrimaryContainer, 0.72)};
    }
    return {.card = theme.card, .text = theme.onSurface, .muted = theme.onSurfaceVariant};
}

QString widestSignalText()
{
    // A fixed reading rather than the tile's own, so the signal column is equally wide in each
    // tile and does not move as the reading changes.
    return PairingModel::signalText(-100);
}

} // namespace

DeviceTileLayout deviceTileLayout(const DeviceTileFrame& frame, const Theme& theme)
{
    DeviceTileLayout layout;
    layout.card = frame.bounds;
    const QRectF inner = frame.bounds.adjusted(kPadding, 0, -kPadding, 0);
    const qreal middle = frame.bounds.center().y();
    layout.icon = QRectF(inner.left(), middle - kIconSize / 2.0, kIconSize, kIconSize);

    // From the right edge: the check mark's place (kept when not selected, so the figures do not shift on a tap),
    // the dBm figure in a fixed width, the bars.
    qreal right = inner.right();
    // In a tile 360 wide the padding ends at 344, so the check takes 324 to 344 and the signal
    // figure ends at 316.
    const QRectF checkBox(right - kCheckSize, middle - kCheckSize / 2.0, kCheckSize, kCheckSize);
    // Only the drawn rectangle depends on the selection; the spacing below uses checkBox either
    // way.
    if (frame.selected)
        layout.check = checkBox;
    right = checkBox.left() - 8.0;
    // Measured in the same font the figure is painted with, and rounded up so that a fraction of a
    // pixel does not clip it.
    const qreal signalWidth
        = std::ceil(QFontMetricsF(theme.readoutFont(kSignalSize)).horizontalAdvance(widestSignalText()));
    layout.signal = QRectF(right - signalWidth, frame.bounds.top(), signalWidth, frame.bounds.height());
    right = layout.signal.left() - 8.0;
    const QSizeF bars = signalBarsSize();
    layout.bars = QRectF(right - bars.width(), middle - bars.height() / 2.0, bars.width(), bars.height());

    const qreal textLeft = layout.icon.right() + kGap;
    // The text takes what is left between icon and bars. In a very narrow tile that would be
    // negative, so it stops at zero.
    const qreal textWidth = std::max(0.0, layout.bars.left() - kGap - textLeft);
    // Name and id touch at 2 px below the middle and run from 20 px above it to 20 px below, so
    // the pair is centred as a block.
    layout.name = QRectF(textLeft, middle - 20.0, textWidth, 22.0);
    layout.id = QRectF(textLeft, middle + 2.0, textWidth, 18.0);
    return layout;
}

void paintDeviceTile(QPainter& painter, const DeviceTileFrame& frame, const Theme& theme)
{
    const TileColors colors = tileColors(frame.selected, theme);
    const DeviceTileLayout layout = deviceTileLayout(frame, theme);
    // Font, pen, brush and hints all change below; saving them hands the caller's painter back as
    // it came.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.card);
    painter.drawRoundedRect(layout.card, kRadius, kRadius);
    // A thin wash of the text colour over the card, so it shows on either card colour. A pressed
    // tile is usually hovered too, and the stronger pressed wash wins.
    if (frame.pressed || frame.hovered) {
        painter.setBrush(withOpacity(colors.text, frame.pressed ? 0.10 : 0.06));
        painter.drawRoundedRect(layout.card, kRadius, kRadius);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    // In the default theme the primary colour equals the chosen tile's container, so a primary
    // icon would vanish there; it takes the text colour instead.
    paintIcon(painter, frame.icon, layout.icon, frame.selected ? colors.text : theme.primary);

    const QFont nameFont = theme.font(kNameSize, QFont::Medium);
    painter.setFont(nameFont);
    painter.setPen(colors.text);
    // Elided with the font and width it is drawn with, so a long name ends in an ellipsis before
    // it reaches the bars.
    painter.drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(nameFont).elidedText(frame.name, Qt::ElideRight, layout.name.width()));
    const QFont idFont = theme.font(kIdSize);
    painter.setFont(idFont);
    painter.setPen(colors.muted);
    painter.drawText(layout.id, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(idFont).elidedText(frame.id, Qt::ElideRight, layout.id.width()));

    paintSignalBars(
        painter,
        {.origin = layout.bars.bottomLeft(), .level = PairingModel::signalLevel(frame.rssi), .color = colors.muted});
    painter.setFont(theme.readoutFont(kSignalSize));
    painter.drawText(layout.signal, Qt::AlignRight | Qt::AlignVCenter, PairingModel::signalText(frame.rssi));
    if (frame.selected)
        paintIcon(painter, Icon::Check, layout.check, colors.text);
    painter.restore();
}

DeviceTile::DeviceTile(Icon icon, Theme theme, QWidget* parent) : QAbstractButton(parent), m_theme(std::move(theme))
{
    m_frame.icon = icon;
    // Makes Qt repaint the tile when the pointer enters or leaves, without which the hover wash
    // could appear late or linger.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
}

void DeviceTile::setDevice(const QString& id, const QString& name, int rssi, bool selected)
{
    // DeviceList calls this for each listed device at every update, so an unchanged tile returns
    // early and is not repainted.
    if (id == m_frame.id && name == m_frame.name && rssi == m_frame.rssi && selected == m_frame.selected)
        return;
    m_frame.id = id;
    m_frame.name = name;
    m_frame.rssi = rssi;
    m_frame.selected = selected;
    setAccessibleName(name);
    update();
}

// Works on a copy: size, hover and press are read from the widget at each call and never stored in
// m_frame, so they cannot go stale.
DeviceTileFrame DeviceTile::frame() const
{
    DeviceTileFrame frame = m_frame;
    frame.bounds = QRectF(rect());
    frame.hovered = isEnabled() && underMouse();
    frame.pressed = isDown();
    return frame;
}

QSize DeviceTile::sizeHint() const
{
    // Only the width is a suggestion, as the constructor fixes the height; DeviceList stretches
    // its tiles to its own width.
    return {360, kHeight};
}

void DeviceTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintDeviceTile(painter, frame(), m_theme);
}

} // namespace kestrovel
