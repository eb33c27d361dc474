/*
 * Checks the circuit video from single rendered frames to the encoded files. The tests share one
 * circuit model, parsed on first use, and render frames from it by distance along the lap. The
 * road test compares pixels with the positions the model projects, and the file tests use ffprobe
 * and ffmpeg to read a clip back and compare it with fresh renders. The clips have to be built
 * beforehand: without the short one its test fails, without the whole lap its test is skipped.
 */
#include "ui/scene/circuit_profile.h"
#include "ui/scene/colour_mix.h"
#include "ui/scene/scene_painter.h"
#include "video/circuit_frame.h"
#include "video/circuit_video_encoder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kestrovel;
using namespace kestrovel::tools;

namespace {

const CircuitProfile& circuit()
{
    // A local static is set up once, on the first call, so the tests can hold on to the reference.
    static const CircuitProfile model = [] {
        QFile file(QStringLiteral(":/assets/route/route_profile.json"));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return CircuitProfile::fromJson(file.readAll());
    }();
    return model;
}

// Sum over the three channels, from 0 for equal colours to 765 for black against white; alpha is
// ignored.
double colourDistance(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

double haze(double z)
{
    // The share of haze grows with distance and stays below 0.9: at 0 m it is 0, at 25 m it is 0.9
    // * 0.5 * 0.5 = 0.225.
    const double far = 1.0 - 25.0 / (z + 25.0);
    return 0.9 * std::clamp(far * far, 0.0, 1.0);
}

// Decodes frames of `file` with the ffmpeg program into RGB32 pictures of `size`.
std::vector<QImage> decodeFrames(const QString& file, QSize size, const std::vector<int>& indices)
{
    std::vector<QImage> frames;
    for (int index : indices) {
        QProcess ffmpeg;
        // One run per frame: the select filter passes only the frame with this number. The comma
        // is escaped because it would otherwise end the filter, and bgra is the byte order of
        // RGB32 on little-endian machines.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-i"), file, QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,%1)").arg(index),
                      QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                      QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
                      QStringLiteral("-")});
        EXPECT_TRUE(ffmpeg.waitForFinished(120000));
        const QByteArray raw = ffmpeg.readAllStandardOutput();
        QImage image(size, QImage::Format_RGB32);
        EXPECT_EQ(raw.size(), image.sizeInBytes()) << "frame " << index;
        // The copy is made only when the sizes agree, so it cannot read or write past either
        // buffer. For 320x180 that is 320 * 180 * 4 = 230400 bytes.
        if (raw.size() == image.sizeInBytes())
            std::memcpy(image.bits(), raw.constData(), size_t(raw.size()));
        // Added in any case, so that the position in the result keeps matching the position in the
        // list of indices.
        frames.push_back(image);
    }
    return frames;
}

struct Probe {
    int frames = 0;
    QString rate;
    QSize size;
};

Probe probe(const QString& file)
{
    QProcess ffprobe;
    // With -count_frames ffprobe decodes the whole stream, so the count is of frames that can be
    // read and not a figure from the header. That takes a while on a full lap, hence the long
    // limit below.
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=nb_read_frames,r_frame_rate,width,height"), QStringLiteral("-of"),
                   QStringLiteral("default=noprint_wrappers=1"), file});
    EXPECT_TRUE(ffprobe.waitForFinished(600000));
    Probe p;
    for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Everything after the first equals sign, so r_frame_rate=30/1 gives 30/1.
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("nb_read_frames=")))
            p.frames = value.toInt();
        else if (line.startsWith(QLatin1String("r_frame_rate=")))
            p.rate = value;
        else if (line.startsWith(QLatin1String("width=")))
            p.size.setWidth(value.toInt());
        else if (line.startsWith(QLatin1String("height=")))
            p.size.setHeight(value.toInt());
    }
    return p;
}

// Mean difference per pixel and channel, from 0 to 255. Both pictures need 32-bit pixels, and b
// must be at least as large as a because the loops follow the size of a.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += colourDistance(pa[x], QColor(pb[x])) / 3.0;
    }
    return sum / (double(a.width()) * a.height());
}

TEST(CircuitVideo, OneLapAtThirtyKilometresAnHourIs7920FramesAndEndsWhereItStarts)
{
    // 30 km/h is 8.333 m/s, so 2200 m take 264 s, and at 30 frames a second that is 7920 frames.
    EXPECT_EQ(circuitVideoFrameCount(2200.0), 7920);
    EXPECT_EQ(circuitVideoFrameCount(circuit().lengthM()), 7920);
    // Frame i stands at length * i / count, so the last frame is 2200 / 7920 = 0.28 m short of the
    // start and the loop does not show the same picture twice.
    EXPECT_DOUBLE_EQ(circuitFrameDistance(circuit(), 7919, 7920), 2200.0 * 7919 / 7920);
    const QSize size(320, 180);
    // The frame after the last is the first one again.
    EXPECT_EQ(renderCircuitFrame(circuit(), circuit().lengthM(), size), renderCircuitFrame(circuit(), 0.0, size));
}

TEST(CircuitVideo, AFrameRenderedTwiceIsTheSame)
{
    // The last distance plus 5 m goes past the lap end, so the check that the picture changes
    // covers the wrap too.
    for (double d : {0.0, 412.5, 1333.3, 2199.9}) {
        const QImage a = renderCircuitFrame(circuit(), d, QSize(320, 180));
        const QImage b = renderCircuitFrame(circuit(), d, QSize(320, 180));
        EXPECT_EQ(a, b) << d;
        EXPECT_NE(a, renderCircuitFrame(circuit(), d + 5.0, QSize(320, 180))) << "the world moves with d";
    }
}

TEST(CircuitVideo, TheRoadLiesWhereTheModelProjectsIt)
{
    const QSize size(640, 360);
    const PaintedRoadColours& c = paintedRoadColours();
    int checked = 0;
    for (double d = 0.0; d < circuit().lengthM(); d += 137.0) {
        // Trees on the inside of a bend may stand in front of the far road, so the road is measured alone.
        const QImage frame = renderCircuitFrame(circuit(), d, size, {.roadside = false});
        for (double gap : {2.0, 8.0, 20.0, 45.0, 79.0}) {
            // The gap is measured between riders while the projection needs the distance from the
            // camera, here with the own rider taking 40 % of the picture height.
            const double ahead = circuit().cameraDistance(gap, 0.4 * size.height(), size.width());
            if (!circuit().canSee(d, ahead))
                continue;
            const double y = circuit().screenY(d, ahead, size.width(), size.height());
            // Within the model's 0.5 m of sight clearance a nearer rise of the road itself may still cover the
            // point; only points above every nearer stretch on screen are measured.
            double nearest = size.height();
            // Finds the highest point on screen that the nearer road reaches, stopping 3 m short
            // of the measured point so that the point is not compared with itself.
            for (double s = 1.0; s < ahead - 3.0; s += 0.5)
                nearest = std::min(nearest, circuit().screenY(d, s, size.width(), size.height()));
            if (y > nearest - 1.0)
                continue;
            // Beside the centre line, short of the darker tracks: plain asphalt.
            const double halfWidth = kRoadHalfWidthM * circuit().focalPx(size.width()) / ahead;
            const double x = size.width() / 2.0 + circuit().screenDx(d, ahead, size.width()) + 0.17 * halfWidth;
            // Points outside the picture are left out, since there is no pixel to read.
            if (y < 0 || y >= size.height() - 1 || x < 0 || x >= size.width())
                continue;
            const QRgb pixel = frame.pixel(int(x), int(y));
            double road = 1e9;
            double other = 1e9;
            // A pixel covers a stretch of road and the haze changes along it, so the colours are
            // tried 3 m nearer and farther as well, and the best match counts.
            for (double z : {ahead - 3.0, ahead, ahead + 3.0}) {
                const double mist = haze(std::max(z, 1.0));
                for (const QColor& asphalt : {c.asphalt, c.asphaltStripe})
                    road = std::min(road, colourDistance(pixel, mixColours(asphalt, c.haze, mist)));
                // Everything that is not plain asphalt gets the same haze, so the pixel is judged
                // by hue and not by how far away it is.
                for (const QColor& off : {c.ground, c.grassStripe, c.kerb, c.kerbStripe, c.centreLine, c.track})
                    other = std::min(other, colourDistance(pixel, mixColours(off, c.haze, mist)));
            }
            EXPECT_LT(road, other) << "d " << d << ", gap " << gap << " at (" << x << ", " << y << ")";
            ++checked;
        }
    }
    // 17 positions with 5 gaps give 85 candidates at most; this keeps the test from passing with
    // nearly all of them skipped.
    EXPECT_GT(checked, 30);
}

TEST(CircuitVideo, TheEncoderKeepsItsVersionAndTheTimeOutOfTheFile)
{
    const QStringList args = circuitVideoEncoderArguments({.size = QSize(1280, 720)}, QStringLiteral("out.mp4"));
    const QString line = args.join(QLatin1Char(' '));
    // Looking in the joined line ties each option to its value. The bitexact flags and
    // -map_metadata -1 keep versions and metadata out, and removing units of type 6 drops the SEI
    // messages in which x264 writes its version and settings. The thread count is fixed because
    // x264's output can depend on it.
    for (const char* part :
         {"-c:v libx264", "-pix_fmt yuv420p", "-g 30", "-threads 4", "-fflags +bitexact", "-flags:v +bitexact",
          "-map_metadata -1", "-movflags +faststart", "-bsf:v filter_units=remove_types=6", "-s 1280x720", "-r 30"})
        EXPECT_TRUE(line.contains(QLatin1String(part))) << part;
}

TEST(CircuitVideo, TheShortClipDecodesToItsFramesAndMatchesFreshRenders)
{
    const QString file = QStringLiteral(KESTROVEL_TEST_MEDIA_DIR "/circuit_short.mp4");
    ASSERT_TRUE(QFileInfo::exists(file)) << "the test_media target makes it";
    const Probe p = probe(file);
    EXPECT_EQ(p.frames, 90);
    EXPECT_EQ(p.rate, QStringLiteral("30/1"));
    ASSERT_EQ(p.size, QSize(320, 180));
    const std::vector<int> indices = {0, 45, 89};
    const std::vector<QImage> decoded = decodeFrames(file, p.size, indices);
    for (size_t i = 0; i < indices.size(); ++i) {
        // Distances are taken over 7920 frames and not 90, because the clip is the first three
        // seconds of the lap at normal speed: frame 89 is at 24.7 m.
        const QImage fresh = renderCircuitFrame(circuit(), circuitFrameDistance(circuit(), indices[i], 7920), p.size);
        EXPECT_LT(meanDifference(decoded[i], fresh), 6.0) << "frame " << indices[i];
        // 600 frames on is about 167 m further. The decoded frame must be closer to its own place
        // than to that one, so the limit above cannot be met by pictures that merely look alike.
        const QImage other = renderCircuitFrame(circuit(), circuitFrameDistance(circuit(), indices[i] + 600, 7920),
                                                p.size);
        EXPECT_GT(meanDifference(decoded[i], other), meanDifference(decoded[i], fresh)) << "frame " << indices[i];
    }
}

TEST(CircuitVideo, TheWholeLapDecodesTo7920FramesAtThirtyAFrameAndMatchesFreshRenders)
{
    const QString file = QStringLiteral(KESTROVEL_CIRCUIT_VIDEO);
    if (!QFileInfo::exists(file))
        GTEST_SKIP() << "the circuit_video target has not been built (scripts/test.sh builds it in the normal build)";
    const Probe p = probe(file);
    EXPECT_EQ(p.frames, 7920);
    EXPECT_EQ(p.rate, QStringLiteral("30/1"));
    const std::vector<int> indices = {0, 3960, 7919};
    const std::vector<QImage> decoded = decodeFrames(file, p.size, indices);
    for (size_t i = 0; i < indices.size(); ++i) {
        // Rendered at the size ffprobe reported, so the comparison works for whatever resolution
        // the video was built in.
        const QImage fresh = renderCircuitFrame(circuit(), circuitFrameDistance(circuit(), indices[i], 7920), p.size);
        EXPECT_LT(meanDifference(decoded[i], fresh), 6.0) << "frame " << indices[i];
    }
    // The seam: the last frame is one step short of the first.
    EXPECT_LT(meanDifference(decoded[2], decoded[0]), 12.0);
}

} // namespace
