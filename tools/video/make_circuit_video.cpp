// Renders one lap of the 3D circuit from its model and encodes it with the ffmpeg program:
//   make_circuit_video [--model route_profile.json] [--size 1280x720] [--frames N] [--crf 28] [--preset slow]
//                      [--jobs N] <route.mp4>
//   make_circuit_video [--model route_profile.json] [--size 1280x720] --still <metres> <home_still.jpg>
// --frames renders only the first N frames of the lap (still spaced as in the whole lap), for quick checks.
#include "ui/scene/circuit_profile.h"
#include "video/circuit_frame.h"
#include "video/circuit_video_encoder.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <exception>

using namespace kestrovel;
using namespace kestrovel::tools;

namespace {

// Returns the exit code 1, so that a caller can report and leave in one statement.
int fail(const QString& message)
{
    std::fprintf(stderr, "make_circuit_video: %s\n", qPrintable(message));
    return 1;
}

} // namespace

// Checks the options and loads the model, then takes one of two ways out: a single JPEG for
// --still, or the video. The exit code is 0 on success, 1 for a failure reported through fail()
// and 2 for a wrong number of output paths.
int main(int argc, char** argv)
{
    // QPainter's text and gradients need a GUI application; no window is opened.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is constructed, so the variable above must be set
    // before it.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The .mp4 (or, with --still, .jpg) file."));
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("The circuit model JSON."),
                                   QStringLiteral("file"), QStringLiteral(":/assets/route/route_profile.json"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Width x height."), QStringLiteral("WxH"),
                                  QStringLiteral("1280x720"));
    const QCommandLineOption frames(QStringLiteral("frames"), QStringLiteral("Render only the first N frames."),
                                    QStringLiteral("N"));
    const QCommandLineOption crf(QStringLiteral("crf"), QStringLiteral("x264 quality."), QStringLiteral("N"),
                                 QStringLiteral("28"));
    const QCommandLineOption preset(QStringLiteral("preset"), QStringLiteral("x264 preset."), QStringLiteral("name"),
                                    QStringLiteral("slow"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QStringLiteral("Threads that draw frames."),
                                  QStringLiteral("N"), QString::number(QThread::idealThreadCount()));
    const QCommandLineOption still(QStringLiteral("still"), QStringLiteral("Write one frame seen from this distance."),
                                   QStringLiteral("metres"));
    parser.addOptions({model, size, frames, crf, preset, jobs, still});
    // Handles --help and unknown options itself by ending the program.
    parser.process(app);
    // showHelp does not return, so exactly one path exists below.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString output = parser.positionalArguments().constFirst();

    const QRegularExpressionMatch dims
        = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(parser.value(size));
    // Text that does not match gives an invalid size, which counts as empty just as 0x720 does, so
    // one test below catches both; 1281x720 fails on its odd width. The check applies to stills
    // too.
    const QSize frameSize = dims.hasMatch() ? QSize(dims.captured(1).toInt(), dims.captured(2).toInt()) : QSize();
    // x264 with yuv420p needs even sides.
    if (frameSize.isEmpty() || frameSize.width() % 2 || frameSize.height() % 2)
        return fail(QStringLiteral("--size wants an even WxH such as 1280x720"));

    QFile modelFile(parser.value(model));
    if (!modelFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(modelFile.fileName()));
    // Declared outside the try block so that the model outlives it, and optional because it has no
    // value until fromJson succeeds.
    std::optional<CircuitProfile> circuit;
    try {
        circuit = CircuitProfile::fromJson(modelFile.readAll());
    } catch (const std::exception& e) {
        return fail(QStringLiteral("the circuit model is unreadable: %1").arg(QString::fromUtf8(e.what())));
    }

    // A still needs no ffmpeg, and the encoding options are ignored.
    if (parser.isSet(still)) {
        bool ok = false;
        const double d = parser.value(still).toDouble(&ok);
        if (!ok)
            return fail(QStringLiteral("--still wants a distance in metres"));
        // QSaveFile writes to a temporary file and replaces the output only in commit(). The
        // condition below runs open, write and commit in that order and stops at the first
        // failure, leaving an existing picture as it was.
        QSaveFile out(output);
        QImageWriter writer(&out, "jpg");
        writer.setQuality(88);
        if (!out.open(QIODevice::WriteOnly) || !writer.write(renderCircuitFrame(*circuit, d, frameSize))
            || !out.commit())
            return fail(QStringLiteral("cannot write %1").arg(output));
        return 0;
    }

    // Designated initialisers must follow the order of the struct's members. The two frame counts
    // are skipped here and set below, once the lap's length is known. A --jobs text that is no
    // number reads as 0 and becomes one thread.
    CircuitVideoOptions options{.size = frameSize,
                                .crf = parser.value(crf).toInt(),
                                .preset = parser.value(preset),
                                .jobs = std::max(1, parser.value(jobs).toInt())};
    const int lap = circuitVideoFrameCount(circuit->lengthM());
    // For a lap of 7,920 frames, --frames 300 stays 300, 9000 becomes 7,920, and 0 or text that is
    // no number becomes 1.
    options.frames = parser.isSet(frames) ? std::clamp(parser.value(frames).toInt(), 1, lap) : lap;
    // Keeps the full count even for a short run, so the spacing stays that of the whole lap: 300
    // of 7,920 frames cover about 83 m of 2,200 m.
    options.lapFrames = lap;
    const QString error = writeCircuitVideo(*circuit, output, options);
    if (!error.isEmpty())
        return fail(error);
    return 0;
}
