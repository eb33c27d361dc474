#pragma once

#include <QColor>
#include <QString>

namespace kestrovel {

// The colour of a metric key's line on the overlay, the same on both ride pages; any unknown key is drawn as speed.
QColor overlayColor(const QString& key);

} // namespace kestrovel
