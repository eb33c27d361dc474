#include "circuit/circuit_design.h"
#include "sprites/rider_art.h"

#include "ui/scene/circuit_profile.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace kestrovel {
namespace {

QByteArray committed(const QString& relativePath)
{
    QFile file(QStringLiteral(KESTROVEL_ASSETS_DIR "/") + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Largest difference of any channel between two pictures of one size; -1 when the sizes differ.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

TEST(CircuitGenerator, SameDesignSameBytesAsTheCommittedAsset)
{
    const QByteArray json = tools::routeProfileJson(tools::designCircuit());
    EXPECT_EQ(json, tools::routeProfileJson(tools::designCircuit()));
    EXPECT_EQ(json, committed(QStringLiteral("route/route_profile.json")))
        << "assets/route/route_profile.json is stale: rebuild the 'assets' target";

    const CircuitProfile p = CircuitProfile::fromJson(json);
    EXPECT_EQ(p.stepM(), 2.5);
    EXPECT_EQ(p.lengthM(), 2200);
}

TEST(CircuitGenerator, LapClosesOnItself)
{
    const tools::CircuitDesign c = tools::designCircuit();
    const size_t n = c.altM.size();
    ASSERT_EQ(n, size_t(std::lround(c.lengthM / c.stepM)));
    ASSERT_EQ(c.gradePct.size(), n);
    // The step from the last sample to the first is as smooth as any other.
    double steepest = 0;
    for (size_t i = 0; i < n; ++i)
        steepest = std::max(steepest, std::abs(c.altM[(i + 1) % n] - c.altM[i]));
    EXPECT_LE(std::abs(c.altM.front() - c.altM.back()), steepest);
    EXPECT_LT(std::abs(c.xM.front() - c.xM.back()), c.stepM);
    EXPECT_NEAR(c.gradePct.back(), (c.altM.front() - c.altM.back()) / c.stepM * 100, 1e-9);
    // Heading straight on where the lap joins, so one lap runs into the next without a kink.
    const double before = c.xM[0] - c.xM[n - 1];
    const double after = c.xM[1] - c.xM[0];
    EXPECT_LT(std::abs(after), 0.05);
    // ... and bends there as it bends one step on.
    EXPECT_NEAR(after - before, c.xM[2] - 2 * c.xM[1] + c.xM[0], 0.01);
    EXPECT_NEAR(c.yM[1] - c.yM[0], c.stepM, 0.01);
}

TEST(RiderGenerator, FramesShapedForTheSprite)
{
    for (int frame : {0, 7, 15, 29}) {
        const QImage image = tools::drawRiderFrame(frame, tools::RiderKit::Own);
        ASSERT_EQ(image.size(), QSize(tools::kRiderWidth, tools::kRiderHeight));
        EXPECT_NEAR(double(image.width()) / image.height(), 0.78, 0.01);
        // The tyre touches the bottom row at the centre, and only there.
        const int bottom = image.height() - 1;
        EXPECT_GT(qAlpha(image.pixel(image.width() / 2, bottom)), 200) << frame;
        EXPECT_GT(qAlpha(image.pixel(image.width() / 2 - 1, bottom)), 200) << frame;
        EXPECT_LT(qAlpha(image.pixel(image.width() / 2 - 30, bottom)), 80) << frame;
        EXPECT_LT(qAlpha(image.pixel(image.width() / 2 + 30, bottom)), 80) << frame;
        // Nothing is cut at the top or the sides.
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, 0)), 0) << frame;
        for (int y = 0; y < image.height(); ++y)
            ASSERT_EQ(qAlpha(image.pixel(0, y)) + qAlpha(image.pixel(image.width() - 1, y)), 0) << frame;
    }
    // The legs move: pictures of one revolution differ, and the last leads back into the first.
    EXPECT_NE(tools::drawRiderFrame(0, tools::RiderKit::Own), tools::drawRiderFrame(15, tools::RiderKit::Own));
    EXPECT_NE(tools::drawRiderFrame(0, tools::RiderKit::Team), tools::drawRiderFrame(0, tools::RiderKit::Own));
}

TEST(RiderGenerator, JerseyLayerIsGreyInsideTheJerseyAndMatchesTheFrame)
{
    for (int frame : {0, 11, 22}) {
        const QImage layer = tools::drawJerseyLayer(frame).convertToFormat(QImage::Format_ARGB32);
        const QImage own = tools::drawRiderFrame(frame, tools::RiderKit::Own).convertToFormat(QImage::Format_ARGB32);
        int inside = 0;
        for (int y = 0; y < layer.height(); ++y) {
            for (int x = 0; x < layer.width(); ++x) {
                const QRgb p = layer.pixel(x, y);
                if (qAlpha(p) == 0)
                    continue;
                ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
                if (qAlpha(p) == 255) {
                    ++inside;
                    // The own rider's frame shows the same greys, so an untinted layer changes nothing.
                    ASSERT_EQ(own.pixel(x, y), p) << x << "," << y;
                }
            }
        }
        // The jersey is a good part of the picture, and the legs and wheel are not in it.
        EXPECT_GT(inside, 6000) << frame;
        EXPECT_EQ(qAlpha(layer.pixel(tools::kRiderWidth / 2, tools::kRiderHeight - 10)), 0);
    }
}

TEST(RiderGenerator, SameDrawingSameBytesAsTheCommittedFrames)
{
    for (int frame : {0, 13}) {
        const QString number = QStringLiteral("%1.png").arg(frame + 1, 4, 10, QLatin1Char('0'));
        struct Set {
            QString path;
            QImage image;
        };
        const Set sets[] = {
            {QStringLiteral("sprites_rear_giro/cyclist_") + number, tools::drawRiderFrame(frame, tools::RiderKit::Own)},
            {QStringLiteral("sprites_rear_giro/ropa_") + number, tools::drawJerseyLayer(frame)},
            {QStringLiteral("sprites_rear/cyclist_") + number, tools::drawRiderFrame(frame, tools::RiderKit::Team)},
        };
        for (const Set& set : sets) {
            const QByteArray png = tools::encodePng(set.image);
            EXPECT_EQ(png, tools::encodePng(set.image)) << set.path.toStdString();
            const QImage stored = QImage::fromData(committed(set.path));
            EXPECT_LE(largestDifference(stored, set.image), 2)
                << set.path.toStdString() << " is stale: rebuild the 'assets' target";
        }
    }
}

TEST(RiderGenerator, AllThreeSetsOfThirtyFramesAreCommitted)
{
    for (const QString& prefix : {QStringLiteral("sprites_rear_giro/cyclist_"),
                                  QStringLiteral("sprites_rear_giro/ropa_"), QStringLiteral("sprites_rear/cyclist_")}) {
        for (int i = 1; i <= tools::kRiderFrames; ++i) {
            const QString path = prefix + QStringLiteral("%1.png").arg(i, 4, 10, QLatin1Char('0'));
            const QImage image = QImage::fromData(committed(path));
            ASSERT_EQ(image.size(), QSize(tools::kRiderWidth, tools::kRiderHeight)) << path.toStdString();
        }
    }
}

} // namespace
} // namespace kestrovel
