#pragma once

namespace kestrovel {

// The overshooting ease-out of the pop-in animations: starts fast, passes 1 by about 10 % and settles at 1
// (the classic "back" curve, overshoot constant 1.70158). t is clamped into [0, 1].
double overshootEase(double t);

// An animated opacity held within 0..1 (the overshoot would push it past 1).
double clampedOpacity(double value);

} // namespace kestrovel
