#pragma once

#include <QSizeF>

class QPainter;

namespace kestrovel {

// The darkening over the bottom of the scene, from black at 55 % at the bottom edge to nothing at its top, so the
// readings drawn there stay legible over a bright road.
void paintBottomShade(QPainter& painter, QSizeF area);

} // namespace kestrovel
