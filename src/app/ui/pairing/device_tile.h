#pragma once

#include "ui/kit/icon.h"
#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QRectF>
#include <QString>

class QPainter;

namespace kestrovel {

// One found device as its card shows it.
struct DeviceTileFrame {
    QRectF bounds;
    Icon icon = Icon::Bike;
    // From the air: drawn as plain text, never as markup.
    QString name;
    QString id;
    int rssi = 0;
    bool selected = false;
    bool hovered = false;
    bool pressed = false;

    bool operator==(const DeviceTileFrame&) const = default;
};

// Where the parts of a tile stand, for the painter and for probes.
struct DeviceTileLayout {
    QRectF card;
    QRectF icon;
    QRectF name;
    QRectF id;
    QRectF bars;
    QRectF signal;
    // Empty when the tile is not selected.
    QRectF check;
};
DeviceTileLayout deviceTileLayout(const DeviceTileFrame& frame, const Theme& theme);

// The card, in the primary-container colour when selected; the icon, the name with the id below it in small type;
// at the end the signal bars, the signal in dBm and, when selected, a check mark.
void paintDeviceTile(QPainter& painter, const DeviceTileFrame& frame, const Theme& theme);

// A device's card in a list of the pairing screen: clicked by a tap. Kept by device id and updated in place, so a
// batch of scan results does not rebuild it under the pointer.
class DeviceTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    DeviceTile(Icon icon, Theme theme, QWidget* parent = nullptr);

    // Repaints only when something shown changed.
    void setDevice(const QString& id, const QString& name, int rssi, bool selected);
    const QString& deviceId() const { return m_frame.id; }
    const QString& deviceName() const { return m_frame.name; }
    bool isSelected() const { return m_frame.selected; }
    DeviceTileFrame frame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme m_theme;
    DeviceTileFrame m_frame;
};

} // namespace kestrovel
