/*
 * Covers the choice of whether video can be shown and the libmpv player that shows it. The first
 * tests check how the renderer's name, the setting and the result of a probe program decide
 * availability, with shell scripts playing the probe. The later ones play a short clip through a
 * real player, draw it into an image in software and follow its signals. The player works
 * asynchronously, so those tests draw a first frame before they pause, seek or change the rate.
 */
#include "mpv_video_output.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;

namespace {

const QString kClip = QStringLiteral(KESTROVEL_TEST_MEDIA_DIR "/circuit_short.mp4");
const QString kSoundOnly = QStringLiteral(KESTROVEL_TEST_MEDIA_DIR "/sound_only.m4a");
// An upper limit for one wait; a signal that arrives sooner ends the wait at once.
constexpr int kWaitMs = 20000;

TEST(MpvVideoOutput, SoftwareRenderersCountAsNoOpenGl)
{
    // The name of the AMD card mentions LLVM although it is real hardware, so a match on "LLVM"
    // alone would be wrong.
    const struct Case {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"NVIDIA GeForce GTX 1660/PCIe/SSE2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSoftwareRenderer(QString::fromLatin1(c.renderer)), c.software) << c.renderer;
}

TEST(MpvVideoOutput, OffscreenThereIsNoPlayerAndThePaintedRoadStays)
{
    // The checks below mean something only on the offscreen platform, so the test stops if it runs
    // on another.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    // Even Force cannot bring up a player here: it may override a slow renderer but not the lack
    // of one.
    for (VideoSetting setting : {VideoSetting::Auto, VideoSetting::Off, VideoSetting::Force}) {
        MpvVideoOutput output(setting);
        EXPECT_FALSE(output.available());
        EXPECT_EQ(output.createPlayer(), nullptr);
    }
}

// The probe program stands in for the host: it answers the probe argument with a renderer's name, or fails.
TEST(MpvVideoOutput, TheProbeProgramNamesTheRendererInItsOwnProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Auto turns a software renderer down and Force accepts it, but Force does not help when the
    // probe itself fails. With Off the video is unavailable, yet the renderer's name is still
    // reported.
    const struct Case {
        const char* answer; // the script's body after the argument check
        VideoSetting setting;
        bool available;
        const char* renderer;
    } cases[] = {
        {"echo 'Mesa Intel(R) UHD Graphics 620 (KBL GT2)'", VideoSetting::Auto, true,
         "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
        {"echo 'llvmpipe (LLVM 15.0.6, 256 bits)'", VideoSetting::Auto, false, "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"echo 'llvmpipe (LLVM 15.0.6, 256 bits)'", VideoSetting::Force, true, "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"echo 'NVIDIA GeForce GTX 1660/PCIe/SSE2'", VideoSetting::Off, false, "NVIDIA GeForce GTX 1660/PCIe/SSE2"},
        {"exit 1", VideoSetting::Force, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("probe-%1.sh").arg(++n));
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script leaves with code 2 unless it gets exactly one argument and that is the probe
        // argument, so a good answer also proves that the program was called correctly. The
        // argument is pasted in without quotes and must therefore be a single plain shell word.
        script.write(QByteArray("#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = ") + kGlRendererProbeArgument
                     + " ] || exit 2\n" + c.answer + "\n");
        // Closing writes out the buffered text, and Linux refuses to run a file that is still open
        // for writing.
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        MpvVideoOutput output(c.setting, path);
        EXPECT_EQ(output.available(), c.available) << c.answer;
        // echo ends its output with a newline, which must be gone from the reported name.
        EXPECT_EQ(output.glRenderer(), QString::fromLatin1(c.renderer)) << c.answer;
    }
}

TEST(MpvVideoOutput, AProbeProgramThatCannotRunLeavesThePaintedRoad)
{
    MpvVideoOutput output(VideoSetting::Force, QStringLiteral("/nonexistent/kestrovel"));
    EXPECT_FALSE(output.available());
    EXPECT_EQ(output.createPlayer(), nullptr);
}

TEST(MpvVideoOutput, TheSettingComesFromTheEnvironment)
{
    // Letter case is ignored, and an empty or unknown value falls back to Auto.
    const struct Case {
        const char* value;
        VideoSetting setting;
    } cases[] = {{"off", VideoSetting::Off},
                 {"force", VideoSetting::Force},
                 {"FORCE", VideoSetting::Force},
                 {"", VideoSetting::Auto},
                 {"maybe", VideoSetting::Auto}};
    const QByteArray previous = qgetenv("KESTROVEL_VIDEO");
    for (const Case& c : cases) {
        qputenv("KESTROVEL_VIDEO", c.value);
        EXPECT_EQ(videoSettingFromEnvironment(), c.setting) << c.value;
    }
    if (previous.isNull())
        qunsetenv("KESTROVEL_VIDEO");
    else
        qputenv("KESTROVEL_VIDEO", previous);
}

// The real libmpv core, drawn through its software renderer: what the GL view does, without GL.
class MpvPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(kClip)) << "the test_media target makes it";
        player = MpvVideoPlayer::create();
        ASSERT_NE(player, nullptr);
    }

    // Waits for mpv's next frame and draws it.
    bool drawNextFrame(QImage& image)
    {
        // Connected before the first drawing call, so a frame announced right after it is not
        // missed.
        QSignalSpy ready(player.get(), &VideoPlayer::frameReady);
        // The software context is made on the first call; frames are announced after it.
        player->renderSoftware(image);
        // An announcement that has already arrived is used without waiting. The number of rounds
        // is limited so that a player that announces nothing ends in a failed check and not in an
        // endless loop.
        for (int i = 0; i < 50; ++i) {
            if (!ready.isEmpty() || ready.wait(kWaitMs))
                return player->renderSoftware(image);
        }
        return false;
    }

    std::unique_ptr<MpvVideoPlayer> player;
};

// Averages the grey level of the pixels on a scale from 0 for black to 255 for white. The image
// must not be empty, since the sum is divided by its area.
double meanLevel(const QImage& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (double(image.width()) * image.height());
}

TEST_F(MpvPlayerTest, OpensPlaysAndDrawsAFrameCroppedToFill)
{
    QSignalSpy playing(player.get(), &VideoPlayer::playingChanged);
    QSignalSpy drawn(player.get(), &VideoPlayer::frameDrawn);
    player->open(kClip);
    QImage image(400, 400, QImage::Format_RGB32);
    // Starting from black makes undrawn rows visible. Fitted inside the 400 by 400 box, a 16:9
    // picture would be 225 rows high and leave about 87 black rows above and below, where the
    // tested rows 2 and 397 lie. Filling the box makes it about 711 columns wide, of which 400 are
    // shown.
    image.fill(Qt::black);
    ASSERT_TRUE(drawNextFrame(image));
    EXPECT_GE(drawn.count(), 1);
    // The signal may have come while the frame was being drawn. The spy waits only for new
    // signals, so the count is looked at first.
    ASSERT_TRUE(playing.count() > 0 || playing.wait(kWaitMs));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->durationSeconds(), 3.0, 0.05);
    EXPECT_NEAR(player->aspect(), 16.0 / 9.0, 0.01);
    // A square box is filled by a wider picture cropped at its sides: no black bars above or below.
    for (int y : {2, 397})
        EXPECT_GT(qGray(image.pixel(200, y)), 12) << "row " << y;
    EXPECT_GT(meanLevel(image), 30.0);
}

TEST_F(MpvPlayerTest, ASeekIsReportedDoneAndLandsWhereAsked)
{
    player->open(kClip);
    QImage image(320, 180, QImage::Format_RGB32);
    ASSERT_TRUE(drawNextFrame(image));
    // Paused so that playback does not carry the position away from the target before it is
    // checked.
    player->pause();
    QSignalSpy done(player.get(), &VideoPlayer::seekDone);
    QElapsedTimer timer;
    timer.start();
    player->seek(2.0);
    ASSERT_TRUE(done.wait(kWaitMs));
    const qint64 latency = timer.elapsed();
    // The time taken is recorded for information only; no limit is set on it, because it depends
    // on the machine.
    RecordProperty("seek_ms", int(latency));
    std::printf("seek to 2.0 s done after %lld ms (software decoding, -g 30)\n", static_cast<long long>(latency));
    EXPECT_NEAR(player->positionSeconds(), 2.0, 0.05);
}

TEST_F(MpvPlayerTest, TheRateIsPassedOn)
{
    player->open(kClip);
    QImage image(320, 180, QImage::Format_RGB32);
    ASSERT_TRUE(drawNextFrame(image));
    player->setRate(1.4);
    // The rate is set asynchronously: it reads back within a few frames.
    for (int i = 0; i < 20 && player->rate() != 1.4; ++i)
        ASSERT_TRUE(drawNextFrame(image));
    // If the new rate did not show up within the 20 frames allowed above, the loop simply ends and
    // this check reports the failure.
    EXPECT_DOUBLE_EQ(player->rate(), 1.4);
}

TEST_F(MpvPlayerTest, AMissingFileOrAFileWithoutVideoFailsAfterOpening)
{
    // The sound file exists and can be opened but has no picture, so it has to fail just like the
    // missing one. Each file gets its own player, so the first failure cannot affect the second
    // case.
    for (const QString& file : {QStringLiteral("/nonexistent/route.mp4"), kSoundOnly}) {
        auto fresh = MpvVideoPlayer::create();
        ASSERT_NE(fresh, nullptr);
        QSignalSpy failed(fresh.get(), &VideoPlayer::failed);
        fresh->open(file);
        // The open itself is accepted; the failure comes later.
        EXPECT_TRUE(failed.isEmpty());
        // The signal is delivered only while events are processed, which happens in this wait.
        ASSERT_TRUE(failed.wait(kWaitMs)) << qPrintable(file);
        EXPECT_FALSE(fresh->isPlaying()) << qPrintable(file);
    }
}

TEST_F(MpvPlayerTest, TheEndOfTheLapLeadsBackToItsStart)
{
    player->open(kClip);
    QImage image(320, 180, QImage::Format_RGB32);
    ASSERT_TRUE(drawNextFrame(image));
    QSignalSpy done(player.get(), &VideoPlayer::seekDone);
    // The clip lasts 3 s, so this leaves about 0.2 s before its end.
    player->seek(2.8);
    ASSERT_TRUE(done.wait(kWaitMs));
    QSignalSpy failed(player.get(), &VideoPlayer::failed);
    bool wrapped = false;
    for (int i = 0; i < 200 && !wrapped; ++i) {
        ASSERT_TRUE(drawNextFrame(image));
        // Playback moves forward from 2.8 s, so a position below 1 s can only mean that the clip
        // started over.
        wrapped = player->positionSeconds() < 1.0;
    }
    EXPECT_TRUE(wrapped) << "the playlist loops";
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(MpvPlayerTest, StoppingAndReleasingWhilePlayingIsClean)
{
    player->open(kClip);
    QImage image(320, 180, QImage::Format_RGB32);
    ASSERT_TRUE(drawNextFrame(image));
    // The test has no check of its own after this point: it passes if the player can be stopped
    // and destroyed during playback without crashing or hanging.
    player->stop();
    player.reset();
}

} // namespace
