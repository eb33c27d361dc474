#pragma once

#include "trainer/discovered_device.h"
#include "ui/kit/icon.h"
#include "ui/kit/theme.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;

namespace kestrovel {

class DeviceTile;

// One list of the pairing screen: a tile per device in the given order, or the empty hint. Tiles are kept by device
// id and updated in place; only a device that left the list loses its tile.
class DeviceList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 8;

    DeviceList(Icon icon, Theme theme, QWidget* parent = nullptr);

    void setDevices(const QList<DiscoveredDevice>& devices, const QString& chosenId, const QString& emptyText);

    // In list order.
    QList<DeviceTile*> tiles() const;
    DeviceTile* tile(const QString& id) const { return m_tiles.value(id); }
    QLabel* emptyHint() const { return m_empty; }

Q_SIGNALS:
    void tapped(const kestrovel::DiscoveredDevice& device);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void onTileClicked(QAbstractButton* button);

    Icon m_icon;
    Theme m_theme;
    QLabel* m_empty;
    QButtonGroup* m_group;
    QHash<QString, DeviceTile*> m_tiles;
    // The devices shown, in order; a tap answers with the latest value of its device.
    QList<DiscoveredDevice> m_devices;
};

} // namespace kestrovel
