#pragma once

#include "ui/scene/circuit_profile.h"

#include <QImage>
#include <QSize>

namespace kestrovel::tools {

// The circuit video: one lap at 30 km/h, 30 frames a second.
constexpr int kCircuitVideoFps = 30;
constexpr double kCircuitVideoKmh = 30.0;

// Frames in a lap of `lengthM` filmed at 30 km/h and 30 fps: 7,920 for 2,200 m.
int circuitVideoFrameCount(double lengthM);
// Where frame i of n is seen from: i / n of the lap, so that the last frame leads into the first.
double circuitFrameDistance(const CircuitProfile& model, int index, int count);

// The road's half-width in metres.
constexpr double kRoadHalfWidthM = 3.0;

// The lap's road seen from distance d by the model's own camera: the road projected with its screenY and screenDx,
// far rows first with the ground under each row so that crests hide the road behind them, in the painted road's
// colours, stripes and roadside slots. Bands and slots are stretched a little so that a whole number of them fills
// the lap, and the picture at the lap's end is the one at its start. The same arguments always give the same picture.
struct CircuitFrameOptions {
    // Trees, bushes and poles beside the road; without them the road alone shows, as the tests measure it.
    bool roadside = true;
};
QImage renderCircuitFrame(const CircuitProfile& model, double d, QSize size, const CircuitFrameOptions& options = {});

// The horizon's height on a view `size` seen from d: where the camera's pitch puts a level line far away.
double circuitHorizonY(const CircuitProfile& model, double d, QSize size);

} // namespace kestrovel::tools
