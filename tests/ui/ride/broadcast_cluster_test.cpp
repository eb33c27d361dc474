/*
 * Checks the broadcast cluster at two levels. The first tests build a frame from readings, compare
 * its texts, colours and fill, and probe an image painted from it at places taken from the layout.
 * The widget tests show a live cluster on a fake clock and scheduler, feed it through setReadings,
 * and check clicks, the selection animation, the reuse of its picture and its shrinking on a
 * narrow page. Layout rectangles are unscaled, so widget tests multiply them by the draw scale
 * before they click or probe.
 */
#include "fake_clock.h"
#include "fake_motion_preference.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/theme.h"
#include "ui/ride/broadcast_cluster.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The image has exactly the layout's size, so the rectangles of broadcastClusterLayout can be
// probed in it as they are.
QImage renderCluster(const BroadcastClusterFrame& frame, const Theme& theme)
{
    const QSizeF size = broadcastClusterLayout(frame, theme).size;
    return test::renderImage(size, [&](QPainter& p) { paintBroadcastCluster(p, frame, theme); });
}

// The full bar stands for 1.5 times FTP, which is 300 W at an FTP of 200: 111 W fills 111 / 300 =
// 0.37, and both 300 W and 450 W stop at 1.0.
TEST(BroadcastCluster, PowerFallsInTheSixLiveZonesAndFillsTheBarToOneAndAHalfFtp)
{
    const Theme& theme = test::appFontsTheme();
    struct Case {
        std::optional<int> power;
        int ftp;
        const char* zone;
        QRgb color;
        double fill;
    };
    // Neighbouring values pin the zone changes: 111 W is 55.5 % of FTP and still Z1, 112 W is 56 %
    // and Z2; likewise 151 and 152, 181 and 182, 241 and 242. An FTP of zero or an absent power
    // gives a dash, grey and an empty bar instead of a division by zero.
    const Case cases[] = {
        {111, 200, "Z1", 0xFF9E9E9E, 0.37},        {112, 200, "Z2", 0xFF3498DB, 112 / 300.0},
        {151, 200, "Z2", 0xFF3498DB, 151 / 300.0}, {152, 200, "Z3", 0xFF2ECC71, 152 / 300.0},
        {181, 200, "Z3", 0xFF2ECC71, 181 / 300.0}, {182, 200, "Z4", 0xFFFFD166, 182 / 300.0},
        {212, 200, "Z5", 0xFFF39C12, 212 / 300.0}, {241, 200, "Z5", 0xFFF39C12, 241 / 300.0},
        {242, 200, "Z6", 0xFFE74C3C, 242 / 300.0}, {300, 200, "Z6", 0xFFE74C3C, 1.0},
        {450, 200, "Z6", 0xFFE74C3C, 1.0},         {250, 0, "—", 0xFF9E9E9E, 0.0},
        {std::nullopt, 200, "—", 0xFF9E9E9E, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.power.value_or(-1) << " W at FTP " << c.ftp);
        const LiveZone zone = liveZone(c.power, c.ftp);
        EXPECT_EQ(zone.text, QString::fromUtf8(c.zone));
        EXPECT_EQ(zone.color.rgba(), c.color);
        EXPECT_NEAR(zone.fill, c.fill, 1e-9);

        // The bar as drawn: the zone colour just inside the fill's end, the bare track past it.
        const BroadcastClusterFrame frame = broadcastClusterFrame({.power = c.power, .ftp = c.ftp});
        EXPECT_EQ(frame.power, c.power ? QString::number(*c.power) : QStringLiteral("--"));
        const QImage image = renderCluster(frame, theme);
        const QRectF track = broadcastClusterLayout(frame, theme).zoneTrack;
        const double y = track.center().y();
        // The track is white at 0.2, dimmed again by the 0.96 that unselected power is drawn with:
        // 0.192, an alpha of about 49.
        const QColor bare = test::over(withOpacity(Qt::white, 0.2 * 0.96), Qt::transparent);
        if (c.fill > 0.05) {
            // Near the start and just inside the end of the fill, clear of the centred zone text.
            std::vector<double> xs{track.left() + 10};
            const double end = track.left() + track.width() * c.fill - 4;
            // The end of the fill is skipped when it lies within 20 px of the centre, where the
            // zone text would be probed instead of the bar.
            if (std::abs(end - track.center().x()) > 20)
                xs.push_back(end);
            for (double x : xs) {
                const QColor drawn = test::probe(image, {x, y});
                EXPECT_TRUE(test::near(drawn, withOpacity(zone.color, 0.96), 6))
                    << x << " " << drawn.name(QColor::HexArgb).toStdString();
            }
        }
        // Full bars are left out because they show no bare track.
        if (c.fill < 0.95) {
            // Past the fill (and clear of the centred zone text): the bare track.
            const double x = std::max(track.left() + track.width() * c.fill + 6, track.right() - 20);
            EXPECT_TRUE(test::near(test::probe(image, {x, y}), bare, 6));
        }
    }
}

// The bounds are not alike: -1 still belongs to the blue band below it, while 4 and 8 already
// belong to the band above. So -0.9 is orange, 3.99 orange, 4 amber, 7.99 amber and 8 red.
TEST(BroadcastCluster, GradeColoursChangeAtMinusOneFourAndEight)
{
    struct Case {
        double grade;
        QRgb color;
    };
    for (const Case& c : {Case{-5, 0xFF3498DB}, Case{-1, 0xFF3498DB}, Case{-0.9, 0xFFF97316}, Case{0, 0xFFF97316},
                          Case{3.99, 0xFFF97316}, Case{4, 0xFFFFD166}, Case{7.99, 0xFFFFD166}, Case{8, 0xFFE74C3C},
                          Case{15, 0xFFE74C3C}})
        EXPECT_EQ(gradeColor(c.grade).rgba(), c.color) << c.grade;
}

TEST(BroadcastCluster, FiguresRoundHalvesAwayFromZero)
{
    const Theme& theme = test::appFontsTheme();
    struct Case {
        double speed;
        std::optional<double> grade;
        const char* speedText;
        const char* gradeText; // none: no grade reading
    };
    // Halves go away from zero in both directions: 2.5 gives 3 and -2.5 gives -3, and 32.25, which
    // a double holds exactly, gives 32.3 and not 32.2. A grade of -0.4 must read "0" without a
    // minus sign.
    const Case cases[] = {
        {7.96, 2.5, "8.0", "3"},
        {7.94, -2.5, "7.9", "-3"},
        {0.0, -0.4, "0.0", "0"},
        {32.25, 8.49, "32.3", "8"},
        {12.0, std::nullopt, "12.0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speedText);
        const BroadcastClusterFrame frame
            = broadcastClusterFrame({.power = 200, .ftp = 200, .speedKmh = c.speed, .gradePercent = c.grade});
        // An absent grade removes its entry from the list instead of showing dashes, so code that
        // reads stats[3] must first know that there is a grade.
        ASSERT_EQ(frame.stats.size(), c.gradeText ? 4u : 3u);
        EXPECT_EQ(frame.stats[0].value, QString::fromLatin1(c.speedText));
        if (c.gradeText) {
            EXPECT_EQ(frame.stats[3].value, QString::fromLatin1(c.gradeText));
            // Without a key the grade cannot be selected, which is why clicks on it report
            // nothing.
            EXPECT_FALSE(frame.stats[3].key.has_value());
        }
    }

    // The ramp icon is drawn in the grade's colour: probe its left corner, where the shade starts.
    const BroadcastClusterFrame frame = broadcastClusterFrame({.ftp = 200, .speedKmh = 7.96, .gradePercent = 9});
    const QImage image = renderCluster(frame, theme);
    test::saveRender(image, QStringLiteral("ride_broadcast_cluster_grade"));
    // The fourth entry exists because this frame has a grade; at 9 % it is past the bound of 8,
    // hence the red expected below.
    const QRectF icon = broadcastClusterLayout(frame, theme).stats[3].icon;
    EXPECT_TRUE(test::near(test::probe(image, icon.bottomLeft() + QPointF(3, -1)), QColor::fromRgba(0xFFE74C3C), 30));
}

// An entry without a value keeps its place and its key, so heart rate can still be selected before
// any reading has arrived. Only the grade drops out when absent.
TEST(BroadcastCluster, AbsentReadingsShowDashesAndStaySelectable)
{
    const BroadcastClusterFrame frame = broadcastClusterFrame({.ftp = 200});
    EXPECT_EQ(frame.power, QStringLiteral("--"));
    EXPECT_EQ(frame.avgPower, QStringLiteral("--"));
    EXPECT_EQ(frame.stats[1].value, QStringLiteral("--"));
    EXPECT_EQ(frame.stats[1].key, MetricKey::HeartRate);
    EXPECT_EQ(frame.stats[2].value, QStringLiteral("--"));
}

// Shows a cluster with a full set of readings and nothing selected, and records the keys reported
// by its click callback in order. Tests start from a cluster at rest.
class BroadcastClusterWidget : public ::testing::Test {
protected:
    BroadcastClusterWidget()
    {
        cluster = std::make_unique<BroadcastCluster>(
            clock, scheduler, motion, [this](MetricKey key) { picked.append(key); }, test::appFontsTheme());
        cluster->setReadings({.power = 230,
                              .avgPower = 210,
                              .ftp = 250,
                              .speedKmh = 31.4,
                              .heartRate = 150,
                              .cadence = 88,
                              .gradePercent = 2.5},
                             kWide);
        cluster->show();
    }

    // Wider than the cluster: it is drawn at 80 % and not shrunk further.
    static constexpr double kWide = 1000;

    // The cluster is declared last so that it is destroyed first, while the clock, scheduler,
    // motion preference and the list its callback writes to still exist.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeMotionPreference motion;
    QList<MetricKey> picked;
    std::unique_ptr<BroadcastCluster> cluster;
};

TEST_F(BroadcastClusterWidget, AClickOnEachReadingGivesItsKeyAndTheGradeNone)
{
    const BroadcastClusterLayout layout = broadcastClusterLayout(cluster->frame(), test::appFontsTheme());
    ASSERT_EQ(layout.stats.size(), 4u);
    // Seven points but five expected keys: the power text and the zone bar both give Power, then
    // speed, heart rate and cadence are hit on a value, an icon and a unit, and the last two
    // points lie on the grade, which has no key.
    const QPointF points[] = {layout.powerText.center(),      layout.zoneBar.center(),
                              layout.stats[0].value.center(), layout.stats[1].icon.center(),
                              layout.stats[2].unit.center(),  layout.stats[3].value.center(),
                              layout.stats[3].icon.center()};
    ASSERT_DOUBLE_EQ(cluster->drawScale(), BroadcastCluster::kDrawScale);
    for (const QPointF& at : points)
        QTest::mouseClick(cluster.get(), Qt::LeftButton, {}, (at * cluster->drawScale()).toPoint());
    EXPECT_EQ(picked, (QList<MetricKey>{MetricKey::Power, MetricKey::Power, MetricKey::Speed, MetricKey::HeartRate,
                                        MetricKey::Cadence}));

    picked.clear();
    QTest::mouseClick(cluster.get(), Qt::RightButton, {}, (layout.powerText.center() * cluster->drawScale()).toPoint());
    EXPECT_TRUE(picked.isEmpty()) << "only a left click is a tap";
}

// Time moves only through the fake scheduler, so the halfway state at 80 ms can be checked
// exactly, without waiting.
TEST_F(BroadcastClusterWidget, TheUnderlineGrowsTo26PxIn160MsAndTheTimersStopAfterwards)
{
    // Nothing is pending at rest, so a zero count after the animation proves that its frame timer
    // was given up.
    EXPECT_FALSE(cluster->isAnimating());
    EXPECT_EQ(scheduler.pendingCount(), 0);
    BroadcastReadings readings = cluster->readings();
    // The selection is part of the readings: passing the changed copy to setReadings is what
    // starts the animation.
    readings.selected = {MetricKey::HeartRate, MetricKey::Power};
    cluster->setReadings(readings, kWide);
    EXPECT_TRUE(cluster->isAnimating());

    scheduler.advance(80ms);
    const BroadcastClusterFrame half = cluster->frame();
    // Half of 160 ms gives half of 26 px, with 1 px of slack. Power has no underline checked here;
    // its selection shows as opacity rising from 0.96 to 1.0.
    EXPECT_NEAR(half.stats[1].underline, 13.0, 1.0);
    EXPECT_GT(half.powerOpacity, 0.96);
    EXPECT_DOUBLE_EQ(half.stats[0].underline, 0.0);

    scheduler.advance(80ms);
    const BroadcastClusterFrame done = cluster->frame();
    EXPECT_DOUBLE_EQ(done.stats[1].underline, 26.0);
    EXPECT_DOUBLE_EQ(done.powerOpacity, 1.0);
    EXPECT_FALSE(cluster->isAnimating());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "no frame timer once nothing moves";

    // Drawn at 80 %: the heart rate's red underline under its reading, none under speed.
    const Theme& theme = test::appFontsTheme();
    const QImage image = cluster->grab().toImage();
    test::saveRender(image, QStringLiteral("ride_broadcast_cluster"));
    const BroadcastClusterLayout layout = broadcastClusterLayout(done, theme);
    const double scale = cluster->drawScale();
    const QRectF line = layout.stats[1].underline;
    // The finished line is 26 px long, so 24 px from its left end is still on it and 29 px, probed
    // next, is just past it. After scaling by 0.8 these are 19.2 and 23.2 px.
    EXPECT_TRUE(test::near(test::probe(image, QPointF(line.left() + 24, line.center().y()) * scale),
                           QColor::fromRgba(0xFFE74C3C), 40));
    EXPECT_TRUE(test::probe(image, QPointF(line.left() + 29, line.center().y()) * scale).alpha() < 120);
    const QRectF none = layout.stats[0].underline;
    EXPECT_TRUE(test::probe(image, QPointF(none.left() + 13, none.center().y()) * scale).alpha() < 60);

    // Clearing the selection runs the same animation backwards: after another 160 ms the underline
    // is gone and power is back at its resting opacity.
    readings.selected.clear();
    cluster->setReadings(readings, kWide);
    scheduler.advance(160ms);
    EXPECT_DOUBLE_EQ(cluster->frame().stats[1].underline, 0.0);
    EXPECT_DOUBLE_EQ(cluster->frame().powerOpacity, 0.96);
}

// Passing equal readings at the same width must not draw the picture again, while a change of a
// single watt must redraw it exactly once.
TEST_F(BroadcastClusterWidget, UnchangedReadingsKeepThePicture)
{
    QImage screen(cluster->size(), QImage::Format_ARGB32_Premultiplied);
    cluster->render(&screen);
    const int draws = cluster->pictureDraws();
    cluster->setReadings(cluster->readings(), kWide);
    cluster->render(&screen);
    EXPECT_EQ(cluster->pictureDraws(), draws);
    BroadcastReadings next = cluster->readings();
    next.power = 231;
    cluster->setReadings(next, kWide);
    cluster->render(&screen);
    EXPECT_EQ(cluster->pictureDraws(), draws + 1);
}

TEST_F(BroadcastClusterWidget, ANarrowPageShrinksItFurtherAndClicksFollowTheDrawing)
{
    const Theme& theme = test::appFontsTheme();
    const BroadcastClusterLayout layout = broadcastClusterLayout(cluster->frame(), theme);
    // toSize rounds to the nearest pixel, so a scaled width of 100.4 would become 100 and cut the
    // edge; the added pixel leaves room for it.
    EXPECT_EQ(cluster->size(), (layout.size * BroadcastCluster::kDrawScale).toSize() + QSize(1, 1));

    // Offering half the layout's width halves the scale, from 0.8 to 0.4.
    cluster->setReadings(cluster->readings(), layout.size.width() / 2);
    const double scale = cluster->drawScale();
    EXPECT_DOUBLE_EQ(scale, BroadcastCluster::kDrawScale / 2);
    EXPECT_EQ(cluster->size(), (layout.size * scale).toSize() + QSize(1, 1));

    // The power tile is drawn where the scaled layout puts it, and the readings answer clicks there.
    const QImage image = cluster->grab().toImage();
    EXPECT_TRUE(test::near(test::probe(image, QPointF(layout.tile.left() + 6, layout.tile.top() + 6) * scale),
                           QColor::fromRgba(0xFF54B6FF), 40));
    QTest::mouseClick(cluster.get(), Qt::LeftButton, {}, (layout.stats[2].value.center() * scale).toPoint());
    // Clicks where cadence stood at the full 0.8 scale. On the shrunken cluster that spot is twice
    // as far into the layout, so it may hit nothing or another reading, but not cadence again.
    QTest::mouseClick(cluster.get(), Qt::LeftButton, {}, (layout.stats[2].value.center() * 0.8).toPoint());
    ASSERT_FALSE(picked.isEmpty());
    EXPECT_EQ(picked[0], MetricKey::Cadence);
    EXPECT_TRUE(picked.size() == 1 || picked[1] != MetricKey::Cadence)
        << "a click where the unshrunk cluster had cadence";
}

} // namespace
