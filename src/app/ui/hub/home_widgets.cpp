/*
 * Widgets that hold the values of the hub's controls, draw them through the paint functions of
 * home_views and turn left-button releases into signals. A setter stores new values and asks for a
 * repaint; nothing is drawn until Qt calls paintEvent(). Boxes are not stored: painting and hit
 * testing both work them out from the current size and values, so a tap lands on what a paint at
 * that size shows. The doors also keep a picture each, so that repainting one does not lay it out
 * again.
 */
#include "ui/hub/home_widgets.h"

#include "l10n/l10n.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrovel {

// Keeps a reference to `l10n` for later tooltips, so it must outlive the tile; the theme is a copy
// of its own.
CompanionTile::CompanionTile(const L10n& l10n, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_l10n(l10n),
    m_theme(std::move(theme))
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_l10n.controlDisconnected());
}

void CompanionTile::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    setToolTip(connected ? m_l10n.controlConnected() : m_l10n.controlDisconnected());
    update();
}

void CompanionTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintCompanionTile(painter, QRectF(rect()), m_connected, m_theme);
}

// Qt sends the release to the widget where the press began, even if the pointer has left it since.
// The rect() test therefore lets the user cancel by dragging off the tile.
void CompanionTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

ProfileChip::ProfileChip(Theme theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ProfileChip::setFrame(ProfileChipFrame frame)
{
    if (frame == m_frame)
        return;
    m_frame = std::move(frame);
    // sizeHint() depends on the texts of the frame, so the layout has to ask for it again;
    // update() alone would repaint at the old width.
    updateGeometry();
    update();
}

QSize ProfileChip::sizeHint() const
{
    return QSize(int(profileChipWidth(m_frame, m_theme)), 48);
}

void ProfileChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintProfileChip(painter, QRectF(rect()), m_frame, m_theme);
}

void ProfileChip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

DoorsView::DoorsView(Theme theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme)) { }

void DoorsView::setDoors(DoorFrame workout, DoorFrame freeRide, HomeLayout layout)
{
    m_workout = std::move(workout);
    m_freeRide = std::move(freeRide);
    m_layout = layout;
    // No comparison with the old frames is needed: each door's picture compares its own frame and
    // is redrawn only when something in it differs.
    update();
}

QRectF DoorsView::workoutRect() const
{
    const double w = width();
    const double h = height();
    // Half of what the gap leaves. With w = 1016 each door is (1016 - 16) / 2 = 500 wide, and the
    // second starts at (1016 + 16) / 2 = 516.
    if (m_layout.wide)
        return QRectF(0, 0, (w - kGap) / 2, h);
    if (m_layout.tall)
        return QRectF(0, 0, w, (h - kGap) / 2);
    return QRectF(0, 0, w, doorNaturalHeight(m_workout, w, m_theme));
}

QRectF DoorsView::freeRideRect() const
{
    const double w = width();
    const double h = height();
    if (m_layout.wide)
        return QRectF((w + kGap) / 2, 0, (w - kGap) / 2, h);
    if (m_layout.tall)
        return QRectF(0, (h + kGap) / 2, w, (h - kGap) / 2);
    // Neither wide nor tall: this door hangs below the other, so its position moves with the
    // natural height of the workout door.
    const QRectF above = workoutRect();
    return QRectF(0, above.bottom() + kGap, w, doorNaturalHeight(m_freeRide, w, m_theme));
}

// doorGeometry() answers in the door's own coordinates, hence the shift by its corner. An index
// outside the laid-out offers gives an empty rectangle, which contains no point.
QRectF DoorsView::offerRect(bool workoutDoor, int index) const
{
    const QRectF door = workoutDoor ? workoutRect() : freeRideRect();
    const DoorGeometry g = doorGeometry(workoutDoor ? m_workout : m_freeRide, door.size(), m_theme);
    if (index < 0 || index >= int(g.offers.size()))
        return {};
    return g.offers[std::size_t(index)].translated(door.topLeft());
}

QRectF DoorsView::buttonRect(bool workoutDoor) const
{
    const QRectF door = workoutDoor ? workoutRect() : freeRideRect();
    return doorGeometry(workoutDoor ? m_workout : m_freeRide, door.size(), m_theme).button.translated(door.topLeft());
}

int DoorsView::naturalHeight(int width) const
{
    if (m_layout.wide)
        return int(kWideDoorsHeight);
    // Rounded up once, after the sum, so that no fraction of the last door is cut: 180.2 + 16 +
    // 150.5 = 346.7 becomes 347.
    return int(
        std::ceil(doorNaturalHeight(m_workout, width, m_theme) + kGap + doorNaturalHeight(m_freeRide, width, m_theme)));
}

void DoorsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The pictures are made for this screen's pixel ratio; a move to a screen with another ratio
    // makes them anew.
    const double scale = devicePixelRatioF();
    painter.drawImage(workoutRect().topLeft(), m_workoutPicture.get(m_workout, workoutRect().size(), scale, m_theme));
    painter.drawImage(freeRideRect().topLeft(),
                      m_freeRidePicture.get(m_freeRide, freeRideRect().size(), scale, m_theme));
}

void DoorsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    for (const bool workout : {true, false}) {
        const DoorFrame& door = workout ? m_workout : m_freeRide;
        // A point in the gap lies in neither door, so the loop ends without a signal.
        if (!(workout ? workoutRect() : freeRideRect()).contains(at))
            continue;
        // A disabled door swallows the tap before its offers are looked at.
        if (!door.enabled)
            return;
        for (int i = 0; i < int(door.offers.size()); ++i) {
            // An offer that a short tall door leaves out has an empty box here, so it cannot be
            // hit.
            if (offerRect(workout, i).contains(at)) {
                if (workout)
                    Q_EMIT workoutOfferTapped(i);
                else
                    Q_EMIT freeRideOfferTapped(i);
                return;
            }
        }
        // The door itself, its button and the tile around the offers choose.
        if (workout)
            Q_EMIT workoutDoorTapped();
        else
            Q_EMIT freeRideDoorTapped();
        return;
    }
}

DestinationsStrip::DestinationsStrip(Theme theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kDestinationsHeight));
}

void DestinationsStrip::setItems(std::vector<DestinationItem> items, bool wide)
{
    m_items = std::move(items);
    m_wide = wide;
    // Narrow: 96 px each, the row scrolls sideways inside its scroll area.
    if (wide)
        setMinimumWidth(0);
    else
        setMinimumWidth(int(kDestinationWidth * double(m_items.size())));
    update();
}

QRectF DestinationsStrip::itemRect(int index) const
{
    const std::vector<QRectF> rects = destinationRects(int(m_items.size()), width(), m_wide);
    return index >= 0 && index < int(rects.size()) ? rects[std::size_t(index)] : QRectF();
}

QSize DestinationsStrip::sizeHint() const
{
    return QSize(int(kDestinationWidth * double(m_items.size())), int(kDestinationsHeight));
}

void DestinationsStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintDestinations(painter, size(), m_items, m_wide, m_theme);
}

void DestinationsStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < int(m_items.size()); ++i) {
        if (itemRect(i).contains(event->position())) {
            Q_EMIT destinationTapped(m_items[std::size_t(i)].destination);
            // Leaves at once after the signal: a slot may call setItems() and replace the list
            // being walked.
            return;
        }
    }
}

} // namespace kestrovel
