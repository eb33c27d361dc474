#pragma once

#include "ui/hub/home_views.h"

#include <QWidget>

namespace kestrovel {

// The thin widgets of the hub: each holds the value it draws, paints it with its painter and reports taps.

class CompanionTile final : public QWidget {
    Q_OBJECT
public:
    explicit CompanionTile(const L10n& l10n, Theme theme, QWidget* parent = nullptr);
    // Repaints this tile alone, and only on a change.
    void setConnected(bool connected);
    bool isConnected() const { return m_connected; }
    QSize sizeHint() const override { return QSize(int(kCompanionTileSize), int(kCompanionTileSize)); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const L10n& m_l10n;
    Theme m_theme;
    bool m_connected = false;
};

class ProfileChip final : public QWidget {
    Q_OBJECT
public:
    explicit ProfileChip(Theme theme, QWidget* parent = nullptr);
    void setFrame(ProfileChipFrame frame);
    const ProfileChipFrame& frame() const { return m_frame; }
    // As wide as its texts; it is the first to give way when the bar is short of room.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(48, 48); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Theme m_theme;
    ProfileChipFrame m_frame;
};

// The two doors, side by side when wide, else stacked.
class DoorsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kGap = 16.0;

    explicit DoorsView(Theme theme, QWidget* parent = nullptr);
    void setDoors(DoorFrame workout, DoorFrame freeRide, HomeLayout layout);
    const DoorFrame& workoutDoor() const { return m_workout; }
    const DoorFrame& freeRideDoor() const { return m_freeRide; }
    // Each door's box in this widget.
    QRectF workoutRect() const;
    QRectF freeRideRect() const;
    // Where an offer or a door's button lies, in this widget (for taps and tests).
    QRectF offerRect(bool workoutDoor, int index) const;
    QRectF buttonRect(bool workoutDoor) const;
    // The height wanted at `width` when the layout is not tall.
    int naturalHeight(int width) const;
    // How many times each door was drawn anew.
    int doorDraws() const { return m_workoutPicture.draws() + m_freeRidePicture.draws(); }

Q_SIGNALS:
    void workoutDoorTapped();
    void workoutOfferTapped(int index);
    void freeRideDoorTapped();
    void freeRideOfferTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Theme m_theme;
    DoorFrame m_workout;
    DoorFrame m_freeRide;
    HomeLayout m_layout;
    DoorPicture m_workoutPicture;
    DoorPicture m_freeRidePicture;
};

class DestinationsStrip final : public QWidget {
    Q_OBJECT
public:
    explicit DestinationsStrip(Theme theme, QWidget* parent = nullptr);
    void setItems(std::vector<DestinationItem> items, bool wide);
    const std::vector<DestinationItem>& items() const { return m_items; }
    QRectF itemRect(int index) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void destinationTapped(HomeDestination destination);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Theme m_theme;
    std::vector<DestinationItem> m_items;
    bool m_wide = false;
};

} // namespace kestrovel
