#pragma once

#include <QString>

#include <chrono>

namespace kestrovel {

// "mm:ss" under one hour, otherwise "h:mm:ss"; the one duration text of every screen.
// Fractions of a second are cut off; a negative span reads as zero.
QString formatDuration(std::chrono::microseconds span);
QString formatDurationSeconds(qint64 seconds);

} // namespace kestrovel
