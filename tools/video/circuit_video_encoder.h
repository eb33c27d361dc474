#pragma once

#include "ui/scene/circuit_profile.h"

#include <QSize>
#include <QString>
#include <QStringList>

namespace kestrovel::tools {

struct CircuitVideoOptions {
    QSize size{1280, 720};
    // Frames written, from the lap's start; the lap's own count spaces them.
    int frames = 0;
    int lapFrames = 0;
    int crf = 28;
    QString preset = QStringLiteral("slow");
    // Threads that draw frames; the encoder keeps its own four.
    int jobs = 1;
};

// The ffmpeg arguments that encode raw BGRA frames from standard input into `output`. The encoder's threads are
// pinned (its output depends on them) and everything that would carry the encoder's version or the time is left
// out, so the same frames give the same bytes.
QStringList circuitVideoEncoderArguments(const CircuitVideoOptions& options, const QString& output);

// Draws the frames and pipes them through the ffmpeg program into `output`, replaced whole or not at all. Returns an
// empty text, or what went wrong.
QString writeCircuitVideo(const CircuitProfile& model, const QString& output, const CircuitVideoOptions& options);

} // namespace kestrovel::tools
