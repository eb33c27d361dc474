#include "ui/scene/scene_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace kestrovel {
namespace {

constexpr int kW = 800;
constexpr int kH = 600;

QImage render(const ScenePainter& scene, SceneLayerCache& cache, QSize size = {kW, kH})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter p(&image);
    paintScene(p, QSizeF(size), scene, cache);
    return image;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    const auto m = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}

::testing::AssertionResult near(QRgb actual, const QColor& expected, int tolerance = 3)
{
    const QColor a = QColor::fromRgb(actual);
    if (std::abs(a.red() - expected.red()) <= tolerance && std::abs(a.green() - expected.green()) <= tolerance
        && std::abs(a.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << a.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

// The road's geometry as the painted road defines it, at distance 0 and grade 0 on an 800 x 600 box.
double scaleAt(double z)
{
    return 4.0 / (z + 4.0);
}
double rowY(double z)
{
    const double horizon = 0.42 * kH;
    return horizon + (kH - horizon) * scaleAt(z) - std::sin(0.6) * z * z * kH * 5e-6;
}
double haze(double z)
{
    return 0.9 * std::pow(1.0 - scaleAt(z), 2.0);
}

TEST(ScenePainter, HorizonFollowsTheGradeWithinItsBand)
{
    struct Case {
        double grade;
        double share;
    };
    const Case cases[] = {{0, 0.42}, {12, 0.30}, {20, 0.30}, {-12, 0.54}, {-40, 0.54}, {5, 0.37}, {NAN, 0.42}};
    for (const Case& c : cases)
        EXPECT_NEAR(sceneHorizonY(Grade::fromPercent(c.grade), 1000), c.share * 1000, 1e-9) << c.grade;
}

TEST(ScenePainter, RoadBendsSlightlyRightFromTheStart)
{
    EXPECT_NEAR(roadCurveDx(0, 100, 1000), 0.3 * std::sin(2.0) * 100 * 100 * 1000 * 1.6e-5, 1e-9);
    EXPECT_NEAR(roadCurveDx(0, 100, 1000), 43.646, 0.001);
    EXPECT_EQ(roadCurveDx(0, 0, 1000), 0);
    EXPECT_GT(roadCurveDx(0, 50, 1000), 0);
}

TEST(ScenePainter, SlotHashWrapsIn32BitsAndKeeps31)
{
    struct Case {
        std::int64_t key;
        std::uint32_t hash;
    };
    // Worked out with unbounded integers masked to 32 bits after each product.
    const Case cases[] = {
        {0, 0},
        {1, 1878180298},
        {2, 735519477},
        {3, 1558553632},
        {1000, 334038962},
        {123457, 1633281880},
        {-1, 1123574059},
        {(std::int64_t(1) << 33) + 5, roadsideHash(5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roadsideHash(c.key), c.hash) << c.key;
        EXPECT_LT(roadsideHash(c.key), 0x80000000u);
    }
}

TEST(ScenePainter, RoadsideSlotsInViewAndTheirObjects)
{
    const QSizeF box(kW, kH);
    const std::vector<RoadsideObject> start = roadsideObjects(0, box, Grade{});
    // Slots 1 to 10, 13 m to 130 m ahead, far to near, left then right.
    ASSERT_EQ(start.size(), 20u);
    EXPECT_EQ(start.front().slot, 10);
    EXPECT_EQ(start.front().side, -1);
    EXPECT_EQ(start[1].side, 1);
    EXPECT_EQ(start.back().slot, 1);

    // Slot 1: numbers 0.477 (left) and 0.632 (right), both bushes; slot 3 both poles; slot 5 both trees.
    const RoadsideObject& left1 = start[18];
    const RoadsideObject& right1 = start[19];
    EXPECT_EQ(left1.kind, RoadsideObject::Kind::Bush);
    EXPECT_NEAR(left1.shade, 0.477, 1e-9);
    EXPECT_NEAR(right1.shade, 0.632, 1e-9);
    EXPECT_NE(left1, right1);
    EXPECT_EQ(start[14].kind, RoadsideObject::Kind::Pole);
    EXPECT_EQ(start[10].kind, RoadsideObject::Kind::Tree);
    const double o = 4.0 / 17.0;
    EXPECT_NEAR(left1.size, 44 * o, 1e-9);
    EXPECT_NEAR(start[14].size, 112 * scaleAt(39), 1e-9);
    EXPECT_NEAR(start[10].size, 92 * scaleAt(65), 1e-9);
    // Just beyond each kerb, on the ground 13 m ahead.
    const double centre = kW / 2.0 + roadCurveDx(0, 13, kW);
    EXPECT_NEAR(left1.x, centre - (0.62 * kW * o * (0.55 * 0.477 + 0.14) + 0.62 * kW * o), 1e-9);
    EXPECT_NEAR(right1.x, centre + (0.62 * kW * o * (0.55 * 0.632 + 0.14) + 0.62 * kW * o), 1e-9);
    EXPECT_NEAR(left1.y, rowY(13), 1e-9);
    EXPECT_NEAR(left1.fog, std::pow(1 - o, 1.6), 1e-9);

    // An object 0.5 m ahead is behind the camera's near limit; 131 m is beyond the far one.
    for (const RoadsideObject& object : roadsideObjects(12.5, box, Grade{}))
        EXPECT_NE(object.slot, 1);
    const std::vector<RoadsideObject> at12 = roadsideObjects(12, box, Grade{});
    EXPECT_EQ(at12.back().slot, 1);
    for (const RoadsideObject& object : at12)
        EXPECT_NE(object.slot, 11);

    // The world is fixed: the same distance always gives the same objects.
    EXPECT_EQ(roadsideObjects(1234.5, box, Grade::fromPercent(3)), roadsideObjects(1234.5, box, Grade::fromPercent(3)));
}

TEST(ScenePainter, RoadRowsPaintedWhereThePerspectivePutsThem)
{
    SceneLayerCache cache;
    const QImage image = render(ScenePainter{0, Grade{}}, cache);

    // Row from 6 m to 4 m ahead: band 2 (a stripe band, no centre line). Row from 4 m to 2 m: band 1 with line.
    const int stripeRow = int((rowY(6) + rowY(4)) / 2);
    const int lineRow = int((rowY(4) + rowY(2)) / 2);
    EXPECT_TRUE(near(image.pixel(400, stripeRow), mix(QColor("#41414C"), QColor("#F2A066"), haze(6))));
    EXPECT_TRUE(near(image.pixel(400, lineRow), mix(QColor("#E9EDF2"), QColor("#F2A066"), haze(4))));
    EXPECT_TRUE(near(image.pixel(20, stripeRow), mix(QColor("#3F8F3A"), QColor("#F2A066"), haze(6))));
    EXPECT_TRUE(near(image.pixel(20, lineRow), mix(QColor("#398435"), QColor("#F2A066"), haze(4))));

    // Kerbs just outside the asphalt: orange on the stripe band, white on the other.
    const double hw6 = 0.62 * kW * scaleAt(6);
    const double hw4 = 0.62 * kW * scaleAt(4);
    const double kerbX = kW / 2.0 + 1.08 * (hw6 + hw4) / 2.0;
    EXPECT_TRUE(near(image.pixel(int(kerbX), stripeRow), mix(QColor("#F97316"), QColor("#F2A066"), haze(6))));
    EXPECT_TRUE(near(image.pixel(int(kW - kerbX), stripeRow), mix(QColor("#F97316"), QColor("#F2A066"), haze(6))));
    const double hw2 = 0.62 * kW * scaleAt(2);
    EXPECT_TRUE(near(image.pixel(int(kW / 2.0 + 1.08 * (hw4 + hw2) / 2.0), lineRow),
                     mix(QColor("#EEF1F4"), QColor("#F2A066"), haze(4))));
    // A darker track at 0.42 of the half-width.
    EXPECT_TRUE(near(image.pixel(int(kW / 2.0 + 0.42 * (hw6 + hw4) / 2.0), stripeRow),
                     mix(QColor("#34343F"), QColor("#F2A066"), haze(6))));

    // The sky well clear of sun, clouds and mountains: 150 px down a 252 px sky.
    const double t = 150.5 / (0.42 * kH) / 0.65;
    EXPECT_TRUE(near(image.pixel(300, 150), mix(QColor("#1A2F63"), QColor("#6A5A86"), t)));
    // The sun.
    EXPECT_TRUE(near(image.pixel(int(0.72 * kW), int(0.52 * 0.42 * kH)), QColor("#FFF4E1")));
}

TEST(ScenePainter, TreesAndBushesStandWhereTheirSlotsPutThem)
{
    const auto fog = [](const QColor& c, double u) { return mix(c, QColor("#F2BD82"), 0.85 * u); };
    SceneLayerCache cache;

    // At 52 m slot 5 is 13 m ahead, a tree on each side.
    const std::vector<RoadsideObject> objects = roadsideObjects(52, QSizeF(kW, kH), Grade{});
    const QImage trees = render(ScenePainter{52, Grade{}}, cache);
    for (const RoadsideObject& tree : objects) {
        if (tree.slot != 5)
            continue;
        ASSERT_EQ(tree.kind, RoadsideObject::Kind::Tree);
        const double a = tree.size;
        const QColor leaf = mix(QColor("#2E7D32"), QColor("#356B2B"), tree.shade);
        EXPECT_TRUE(near(trees.pixel(int(tree.x + 0.1 * a), int(tree.y - 0.58 * a)), fog(leaf, tree.fog))) << tree.side;
        EXPECT_TRUE(
            near(trees.pixel(int(std::floor(tree.x)), int(tree.y - 0.15 * a)), fog(QColor("#4A2F1C"), tree.fog)))
            << tree.side;
    }

    // At 0 m slot 1 holds a bush on each side.
    const QImage bushes = render(ScenePainter{0, Grade{}}, cache);
    for (const RoadsideObject& bush : roadsideObjects(0, QSizeF(kW, kH), Grade{})) {
        if (bush.slot != 1)
            continue;
        const double q = bush.size / 2;
        EXPECT_TRUE(near(bushes.pixel(int(bush.x + 0.3 * q), int(bush.y - 0.6 * q)), fog(QColor("#3C8E3A"), bush.fog)))
            << bush.side;
    }
}

TEST(ScenePainter, SameInputsSamePictureAndCachedLayersChangeNothing)
{
    SceneLayerCache warm;
    const QImage first = render(ScenePainter{345.6, Grade::fromPercent(2.5)}, warm);
    const QImage again = render(ScenePainter{345.6, Grade::fromPercent(2.5)}, warm);
    EXPECT_EQ(first, again);
    EXPECT_EQ(warm.builds(), 1);

    // Moving on reuses the sky and clouds; the picture is the one a fresh cache gives.
    const QImage moved = render(ScenePainter{1000, Grade::fromPercent(2.5)}, warm);
    EXPECT_EQ(warm.builds(), 1);
    SceneLayerCache fresh;
    EXPECT_EQ(moved, render(ScenePainter{1000, Grade::fromPercent(2.5)}, fresh));
    EXPECT_NE(moved, first);

    // A new grade moves the horizon: the sky is drawn again.
    render(ScenePainter{1000, Grade::fromPercent(-4)}, warm);
    EXPECT_EQ(warm.builds(), 2);
    render(ScenePainter{1000, Grade::fromPercent(-4)}, warm, QSize(640, 360));
    EXPECT_EQ(warm.builds(), 3);

    EXPECT_TRUE(ScenePainter({1, Grade::fromPercent(2)}).shouldRepaint(ScenePainter{1, Grade::fromPercent(3)}));
    EXPECT_TRUE(ScenePainter({1, Grade::fromPercent(2)}).shouldRepaint(ScenePainter{1.5, Grade::fromPercent(2)}));
    EXPECT_FALSE(ScenePainter({1, Grade::fromPercent(2)}).shouldRepaint(ScenePainter{1, Grade::fromPercent(2)}));
}

TEST(ScenePainter, CoversTheWholeBoxAtAnyDistanceAndSize)
{
    SceneLayerCache cache;
    struct Case {
        double s;
        double grade;
        QSize size;
    };
    const Case cases[] = {
        {0, 0, {320, 180}}, {1e6, 12, {800, 600}}, {-50, -20, {400, 900}}, {NAN, NAN, {300, 200}}, {77, 3, {1, 1}},
    };
    for (const Case& c : cases) {
        const QImage image = render(ScenePainter{c.s, Grade::fromPercent(c.grade)}, cache, c.size);
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                ASSERT_NE(image.pixel(x, y), QColor(Qt::magenta).rgba()) << c.s << " at " << x << "," << y;
    }
    // An empty box paints nothing and does not fail.
    QImage empty(10, 10, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::magenta);
    QPainter p(&empty);
    paintScene(p, QSizeF(0, 0), ScenePainter{}, cache);
    p.end();
    EXPECT_EQ(empty.pixel(5, 5), QColor(Qt::magenta).rgba());
}

// Whatever differs between the pictures of two distances lies inside sceneChange(); outside it, at most the
// sub-pixel slide of a ridge or a cloud shows, a few levels on an edge. A step of one frame leaves the sky alone.
TEST(ScenePainter, TheChangeBetweenTwoDistancesCoversEveryPixelThatMoved)
{
    struct Case {
        const char* what;
        QSize size;
        double before;
        double after;
        Grade grade;
        bool skyStill;
    };
    const Case cases[] = {
        {"one frame at 36 km/h", {kW, kH}, 300.0, 300.16, Grade(), true},
        {"one frame at 60 km/h on a climb", {960, 600}, 1200.0, 1200.27, Grade::fromPercent(6), true},
        {"half a second", {kW, kH}, 300.0, 305.0, Grade(), false},
        {"a cloud wrapping round", {kW, kH}, 3990.0, 4010.0, Grade::fromPercent(-4), false},
        {"a wide box, a long way", {1280, 720}, 77.0, 190.0, Grade(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneLayerCache cache;
        const QImage a = render(ScenePainter{c.before, c.grade}, cache, c.size);
        const QImage b = render(ScenePainter{c.after, c.grade}, cache, c.size);
        const QRegion change = sceneChange(QSizeF(c.size), c.grade, c.before, c.after, 1.0);
        const double horizon = sceneHorizonY(c.grade, c.size.height());
        int outside = 0;
        int worst = 0;
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                if (p == q || change.contains(QPoint(x, y)))
                    continue;
                ++outside;
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q))});
            }
        }
        EXPECT_LE(worst, 4) << outside << " pixels outside";
        // The ground below the horizon always changes; the sky above the ridges only where a cloud moved.
        EXPECT_TRUE(change.contains(QPoint(c.size.width() / 2, c.size.height() - 1)));
        EXPECT_TRUE(change.contains(QPoint(1, int(horizon) + 3)));
        if (c.skyStill) {
            EXPECT_TRUE((change & QRect(0, 0, c.size.width(), int(horizon * 0.8))).isEmpty());
        }
    }
    // The same distance changes nothing.
    EXPECT_TRUE(sceneChange(QSizeF(kW, kH), Grade(), 300.0, 300.0, 1.0).isEmpty());
}

} // namespace
} // namespace kestrovel
