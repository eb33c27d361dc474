/*
 * Keeps one tile per device id and brings the tiles into line with each new device list.
 * setDevices creates, updates and retires tiles, then stores the list and calls place() if
 * positions may have changed. m_tiles finds a tile by id while m_devices holds the order, and
 * place() reads both to stack the tiles and set the widget's own height. A click comes back
 * through the button group, and the tile's id leads to the device that is passed on in tapped.
 */
#include "ui/pairing/device_list.h"

#include "ui/kit/plain_label.h"
#include "ui/pairing/device_tile.h"

#include <QButtonGroup>
#include <QLabel>
#include <QSet>

namespace kestrovel {

namespace {

constexpr int kEmptyHeight = 40;

} // namespace

DeviceList::DeviceList(Icon icon, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_icon(icon),
    m_theme(std::move(theme)),
    m_empty(plainLabel(QString(), m_theme.font(14), m_theme.onSurfaceVariant, this)),
    m_group(new QButtonGroup(this))
{
    // One group hears every tile, so a tile that appears needs no wiring of its own.
    m_group->setExclusive(false);
    connect(m_group, &QButtonGroup::buttonClicked, this, &DeviceList::onTileClicked);
    m_empty->setContentsMargins(4, 0, 4, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Gives the still empty list the hint's height from the start.
    place();
}

void DeviceList::setDevices(const QList<DiscoveredDevice>& devices, const QString& chosenId, const QString& emptyText)
{
    QSet<QString> seen;
    seen.reserve(devices.size());
    // Tiles move only if the count, the set of ids or their order differs; a new name or signal
    // strength alone leaves the geometry untouched.
    bool orderChanged = devices.size() != m_devices.size();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const DiscoveredDevice& d = devices[i];
        seen.insert(d.id);
        // For an unknown id the hash inserts a null pointer, and the reference lets the new tile
        // be stored straight into that entry.
        DeviceTile*& tile = m_tiles[d.id];
        if (!tile) {
            tile = new DeviceTile(m_icon, m_theme, this);
            m_group->addButton(tile);
            tile->show();
            orderChanged = true;
        }
        tile->setDevice(d.id, d.name, d.rssi, d.id == chosenId);
        // Lists of different length have already set orderChanged, so the index is used only when
        // both have the same size.
        if (!orderChanged && m_devices[i].id != d.id)
            orderChanged = true;
    }
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        // Later: the tile may be the one whose click is being handled.
        m_group->removeButton(it.value());
        // Hidden at once, because the deletion waits for the event loop and the tile would stay
        // visible over the new list until then.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_tiles.erase(it);
    }
    // Stored before place(), which takes the order from it.
    m_devices = devices;
    m_empty->setText(emptyText);
    m_empty->setVisible(devices.isEmpty());
    if (orderChanged)
        place();
}

void DeviceList::onTileClicked(QAbstractButton* button)
{
    // The cast holds because setDevices adds nothing but DeviceTiles to the group.
    const QString id = static_cast<DeviceTile*>(button)->deviceId();
    for (const DiscoveredDevice& device : std::as_const(m_devices)) {
        if (device.id == id) {
            Q_EMIT tapped(device);
            return;
        }
    }
}

QList<DeviceTile*> DeviceList::tiles() const
{
    QList<DeviceTile*> out;
    out.reserve(m_devices.size());
    for (const DiscoveredDevice& d : m_devices)
        out.append(m_tiles.value(d.id));
    return out;
}

void DeviceList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void DeviceList::place()
{
    // Placed by hand: a batch of 60 devices reorders them at every scan result, and a layout would lay out every
    // tile again each time.
    const int w = width();
    int y = 0;
    for (const DiscoveredDevice& d : std::as_const(m_devices)) {
        if (DeviceTile* tile = m_tiles.value(d.id)) {
            tile->setGeometry(0, y, w, DeviceTile::kHeight);
            y += DeviceTile::kHeight + kGap;
        }
    }
    if (m_devices.isEmpty()) {
        m_empty->setGeometry(0, 0, w, kEmptyHeight);
        y = kEmptyHeight;
    } else {
        // No gap after the last tile: two tiles take twice the tile height plus one gap of 8.
        y -= kGap;
    }
    // A change of height comes back through resizeEvent to place(), which then works out the same
    // height, so the second pass ends it.
    setFixedHeight(y);
}

} // namespace kestrovel
