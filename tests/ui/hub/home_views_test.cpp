/*
 * Renders the home screen's painted parts into images, or lays them out as geometry and live
 * widgets, and checks the result. The two marks go through expectGolden, which compares them with
 * stored pictures, and are then probed at a few points so that a wrong golden cannot pass
 * unnoticed. The sky, the dimmed door and the companion tile are probed against colours worked out
 * in the tests, while offer graphs and the profile chip are checked by size. Pictures passed to
 * saveRender outside expectGolden are not compared with anything; the assertions beside them
 * decide the result.
 */
#include "ui/hub/home_views.h"
#include "ui/hub/home_widgets.h"

#include "fake_clock.h"
#include "fake_scheduler.h"
#include "l10n/l10n.h"
#include "render_output.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// Opaque page colour with channels 0C, 0E and 12. The gradient test repeats those three channels
// as numbers in its own blend, so a change here has to be made there too.
const QColor kPage = QColor::fromRgba(0xFF0C0E12);

// The name carries neither folder nor extension: "course_profile_mark" becomes
// hub/course_profile_mark.png under the fixtures directory, which the build supplies as a string
// literal macro.
QString goldenPath(const QString& name)
{
    return QDir(QStringLiteral(KESTROVEL_FIXTURES_DIR))
        .filePath(QStringLiteral("hub/") + name + QStringLiteral(".png"));
}

// The marks carry no text: their pictures are compared with the stored ones, pixel for pixel within a small
// tolerance for antialiasing.
void expectGolden(const QImage& image, const QString& name)
{
    // Saved before any check, so the picture just drawn is still there to look at when the
    // comparison fails.
    saveRender(image, name);
    // Set when a mark is meant to change: the new picture becomes the golden.
    if (qEnvironmentVariableIsSet("KESTROVEL_UPDATE_GOLDENS")) {
        // QImage::save does not create missing folders, so the first golden in a fresh directory
        // depends on this.
        QDir().mkpath(QFileInfo(goldenPath(name)).path());
        image.save(goldenPath(name));
    }
    // Read after the possible update, so a run with the variable set compares the picture with
    // what it has just written. A missing or unreadable file gives a null image and stops at the
    // next assertion.
    const QImage golden(goldenPath(name));
    ASSERT_FALSE(golden.isNull()) << goldenPath(name).toStdString();
    // A PNG may load in another pixel format than the one rendered. Bringing both to ARGB32, with
    // alpha not multiplied in, makes the channels comparable.
    const QImage actual = image.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = golden.convertToFormat(QImage::Format_ARGB32);
    // The loop indexes both images with the coordinates of the first, so unequal sizes must stop
    // here. A fatal assertion leaves this helper but not the calling test, whose own probes still
    // run.
    ASSERT_EQ(actual.size(), expected.size());
    // Differing pixels are counted rather than asserted one by one, so a changed mark gives one
    // failure with a total instead of thousands of messages.
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (!near(actual.pixelColor(x, y), expected.pixelColor(x, y), 3))
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << name.toStdString();
}

TEST(HomeViewsTest, TheWorkoutStructureMarkMatchesItsGolden)
{
    // The canvas is exactly the mark's rectangle, so mark coordinates can be used directly as
    // probe points.
    const QImage image = renderImage(QSizeF(96, 50),
                                     [](QPainter& p) { paintWorkoutStructureMark(p, QRectF(0, 0, 96, 50)); });
    expectGolden(image, QStringLiteral("workout_structure_mark"));
    // Bar 6 (index 5) is a full-height red one; bar 1 is grey and short.
    const double bar = (96 - 16.8) / 8;
    // Eight bars and seven gaps of 2.4 fill the width: (96 - 16.8) / 8 = 9.9 per bar. Index 5
    // starts at 5 × 12.3 = 61.5 and has its centre at 66.45; y = 2 is red only if the bar reaches
    // nearly to the top.
    EXPECT_TRUE(near(probe(image, QPointF(5 * (bar + 2.4) + bar / 2, 2)), QColor::fromRgba(0xFFE74C3C)));
    EXPECT_TRUE(near(probe(image, QPointF(bar / 2, 48)), QColor::fromRgba(0xFF9E9E9E)));
    // The first bar is 0.28 × 50 = 14 high and stands on the bottom edge, so it begins at y = 36.
    // The probe at 48 is inside it and this one at 30 is above it.
    EXPECT_EQ(probe(image, QPointF(bar / 2, 30)).alpha(), 0) << "0.28 of the height only";
}

TEST(HomeViewsTest, TheCourseProfileMarkMatchesItsGolden)
{
    const QImage image = renderImage(QSizeF(96, 50),
                                     [](QPainter& p) { paintCourseProfileMark(p, QRectF(0, 0, 96, 50)); });
    expectGolden(image, QStringLiteral("course_profile_mark"));
    // Under the summit at (0.52, 0.12): the area's fill; above it nothing.
    EXPECT_EQ(probe(image, QPointF(0.52 * 96, 2)).alpha(), 0);
    const QColor fill = probe(image, QPointF(0.52 * 96, 40));
    // Alpha is checked apart from the colour: the fill is translucent (0x66 is 102 of 255, or
    // 0.4), and the next comparison drops alpha to look at the hue alone.
    EXPECT_NEAR(fill.alpha(), 0x66, 3);
    EXPECT_TRUE(near(QColor(fill.red(), fill.green(), fill.blue()), QColor::fromRgb(0xF2A066), 3));
}

TEST(HomeViewsTest, TheSkyWithoutAPhotographIsThePageColour)
{
    const QImage image = renderImage(QSizeF(200, 300),
                                     [](QPainter& p) { paintHomeSky(p, QSizeF(200, 300), QImage()); });
    saveRender(image, QStringLiteral("hub_sky_without_photo"));
    // Top, middle and bottom are probed because a gradient left over the bare page colour would
    // show up as a difference between them.
    for (const double y : {0.5, 150.0, 299.5})
        EXPECT_TRUE(near(probe(image, QPointF(100, y)), kPage)) << y;
}

TEST(HomeViewsTest, TheSkyGradientDarkensTowardsTheBottom)
{
    // White gives the greatest contrast with the dark page colour, so a wrong gradient alpha moves
    // the result well past the tolerance.
    QImage white(QSize(200, 300), QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    const QImage image = renderImage(QSizeF(200, 300), [&](QPainter& p) { paintHomeSky(p, QSizeF(200, 300), white); });
    const auto expected = [](int alpha) {
        // Source-over blend in whole numbers, where adding 127 rounds to nearest. For red at the
        // top, alpha 46 gives (12 × 46 + 255 × 209 + 127) / 255 = 211; at the bottom, alpha 138
        // gives 123.
        const auto mix = [&](int page, int photo) { return (page * alpha + photo * (255 - alpha) + 127) / 255; };
        return QColor(mix(0x0C, 255), mix(0x0E, 255), mix(0x12, 255));
    };
    EXPECT_TRUE(near(probe(image, QPointF(100, 0)), expected(0x2E), 3)) << "alpha 0x2E at the top";
    // The image ends at y = 300, so the probe stays just inside the last row.
    EXPECT_TRUE(near(probe(image, QPointF(100, 299.9)), expected(0x8A), 3)) << "alpha 0x8A at the bottom";
}

TEST(HomeViewsTest, TheBlurredSkyKeepsItsRimsAndIsMadeOncePerSize)
{
    // One flat colour is unchanged by any blur, so a deviation in the placed picture must come
    // from pixels mixed in from outside. The photo is 16:9 and the target 4:3, so the corners also
    // show that the target is filled completely.
    QImage photo(QSize(640, 360), QImage::Format_ARGB32_Premultiplied);
    photo.fill(QColor(200, 180, 160));
    const QImage placed = placeHomeSky(photo, QSize(400, 300));
    ASSERT_EQ(placed.size(), QSize(400, 300));
    // Outside pixels taken as transparent would darken every edge.
    for (const QPoint at : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299), QPoint(200, 0)})
        EXPECT_TRUE(near(placed.pixelColor(at), QColor(200, 180, 160), 3)) << at.x() << "," << at.y();

    // draws() counts how often the picture was really made: the repeated size is answered from the
    // cache, and the new width raises the count to 2. Without a photo the cache hands back a null
    // image, even at a size it has just drawn.
    HomeSkyCache cache;
    cache.get(photo, QSize(400, 300));
    cache.get(photo, QSize(400, 300));
    EXPECT_EQ(cache.draws(), 1);
    cache.get(photo, QSize(500, 300));
    EXPECT_EQ(cache.draws(), 2);
    EXPECT_TRUE(cache.get(QImage(), QSize(500, 300)).isNull());
}

TEST(HomeViewsTest, ADoorWithoutAProfileIsDimmed)
{
    const Theme& theme = appFontsTheme();
    const L10nEs l10n;
    DoorFrame door{.kicker = l10n.workoutKicker(),
                   .title = l10n.chooseWorkout(),
                   .hint = l10n.workoutDoorHint(),
                   .accent = kWorkoutAccent,
                   .background = kWorkoutDoorBackground,
                   .enabled = true,
                   .tall = false};
    const QSizeF size(320, 180);
    // The black backing makes the result opaque, so the colours of a half-transparent door can be
    // worked out exactly.
    const auto render = [&](const DoorFrame& frame) {
        return renderImage(
            size, [&](QPainter& p) { paintDoor(p, size, frame, theme); }, Qt::black);
    };
    const QImage lit = render(door);
    door.enabled = false;
    const QImage dim = render(door);
    saveRender(dim, QStringLiteral("hub_door_dimmed"));
    // A point in the middle of the accent strip along the top edge, away from the texts and
    // corners.
    const QPointF strip(160, 2);
    EXPECT_TRUE(near(probe(lit, strip), kWorkoutAccent, 3));
    // Everything at 0.45 over black: the tile's fill, then the strip over it.
    const QColor expected = over(withOpacity(kWorkoutAccent, 0.45),
                                 over(withOpacity(kWorkoutDoorBackground, 0.45), Qt::black));
    EXPECT_TRUE(near(probe(dim, strip), expected, 3))
        << probe(dim, strip).name().toStdString() << " vs " << expected.name().toStdString();
}

TEST(HomeViewsTest, OffersAreCompactInPairsAndLoseTheirGraphBelowTwentyFourPixels)
{
    const Theme& theme = appFontsTheme();
    OfferFrame offer{
        .kicker = QStringLiteral("HOY"), .name = QStringLiteral("Umbral"), .meta = QStringLiteral("60 min")};
    DoorFrame door{.kicker = QStringLiteral("ENTRENAMIENTO"), .buttonLabel = QStringLiteral("Elegir otro")};
    door.offers = {offer};
    // A height of 2000 leaves far more room than needed, so the graph height comes from the
    // offer's kind and not from a lack of space.
    DoorGeometry one = doorGeometry(door, QSizeF(320, 2000), theme);
    ASSERT_EQ(one.graphs.size(), 1u);
    EXPECT_DOUBLE_EQ(one.graphs[0].height(), kOfferGraphHeight);

    offer.compact = true;
    door.offers = {offer, offer};
    DoorGeometry two = doorGeometry(door, QSizeF(320, 2000), theme);
    ASSERT_EQ(two.graphs.size(), 2u);
    EXPECT_DOUBLE_EQ(two.graphs[1].height(), kCompactOfferGraphHeight);

    // With tall set, the graphs depend on the height left over. At 600 both offers keep a usable
    // graph; at 230 the space is too small, and the graph's entry stays in the list as an empty
    // rectangle, so indexes still match the offers.
    door.tall = true;
    const DoorGeometry roomy = doorGeometry(door, QSizeF(320, 600), theme);
    EXPECT_GE(roomy.graphs[0].height(), kMinOfferGraphHeight);
    const DoorGeometry cramped = doorGeometry(door, QSizeF(320, 230), theme);
    EXPECT_TRUE(cramped.graphs[0].isEmpty()) << "no graph under 24 px";
}

TEST(HomeViewsTest, ChipWithoutAProfileInvitesToCreateOne)
{
    const Theme& theme = appFontsTheme();
    const L10nEs l10n;
    // No profile is a normal state, not an error: the chip then turns into an invitation, with a
    // plus sign for the initials and the primary colour as avatar fill.
    const ProfileChipFrame none = profileChipFrame(std::nullopt, l10n, theme);
    EXPECT_EQ(none.initials, QStringLiteral("+"));
    EXPECT_EQ(none.title, l10n.createProfile());
    EXPECT_EQ(none.detail, l10n.ftpNeeded());
    EXPECT_EQ(none.avatarFill, theme.primary);

    // The ink is chosen by the kit's lightness, so the initials stay readable on both near-black
    // 101010 and white.
    CyclistProfile rider{.name = QStringLiteral("Bea Ruiz"), .ftpWatts = 250, .kitColor = 0xFF101010};
    EXPECT_EQ(profileChipFrame(rider, l10n, theme).avatarInk, QColor::fromRgba(0xFFECEEF1)) << "dark kit, light ink";
    rider.kitColor = 0xFFFFFFFF;
    EXPECT_EQ(profileChipFrame(rider, l10n, theme).avatarInk, QColor::fromRgba(0xFF1A0E04)) << "light kit, dark ink";
}

TEST(HomeViewsTest, TheProfileChipTakesTheWidthItsTextsNeedAndGivesWayFirst)
{
    const Theme& theme = appFontsTheme();
    // Text lengths differ between languages, so the chip's needed width is worked out anew for
    // both.
    for (const char* lang : {"es", "en"}) {
        SCOPED_TRACE(lang);
        const L10n& l10n = lookupL10n(QString::fromLatin1(lang));
        const ProfileChipFrame frame = profileChipFrame(std::nullopt, l10n, theme);
        const double needed = profileChipWidth(frame, theme);
        // The detail text alone is a lower bound, since the chip must also hold its avatar and
        // spacing.
        EXPECT_GT(needed, QFontMetricsF(theme.readoutFont(12)).horizontalAdvance(frame.detail));
        struct Case {
            int barWidth;
            bool whole;
        };
        // The wide bar is 1224 pixels and has room for everything. At 320, the fixed 150 of the
        // lockup leaves 170 for the tile, the gaps and the chip, which is too little for the
        // chip's full width.
        for (const Case& c : {Case{1280 - 56, true}, Case{320, false}}) {
            SCOPED_TRACE(c.barWidth);
            // The widgets below are made without a parent; adding them to the row hands them to
            // the bar, which deletes them at the end of this pass.
            QWidget bar;
            auto* row = new QHBoxLayout(&bar);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            auto* lockup = new QWidget;
            lockup->setFixedSize(150, 48);
            row->addWidget(lockup);
            row->addStretch(1);
            auto* tile = new CompanionTile(l10n, theme);
            auto* chip = new ProfileChip(theme);
            chip->setFrame(frame);
            row->addWidget(tile);
            row->addWidget(chip);
            bar.resize(c.barWidth, 48);
            bar.show();
            // Applies the layout at once. Otherwise the sizes read below could date from before
            // the resize, as no event loop runs here.
            row->activate();
            if (c.whole)
                EXPECT_GE(chip->width(), int(needed)) << "the detail is cut with room to spare";
            else
                EXPECT_LT(chip->width(), int(needed)) << "the chip gives way";
            EXPECT_EQ(tile->width(), int(kCompanionTileSize)) << "the tile keeps its size";
            EXPECT_FALSE(chip->geometry().intersects(tile->geometry()));
            EXPECT_FALSE(tile->geometry().intersects(lockup->geometry()));
            EXPECT_LE(chip->geometry().right(), bar.width());
            if (c.whole)
                saveRender(bar.grab().toImage(), QStringLiteral("hub_chip_%1").arg(QString::fromLatin1(lang)));
        }
    }
}

TEST(HomeViewsTest, TheCompanionTileBorderFollowsTheConnection)
{
    const Theme& theme = appFontsTheme();
    for (const bool connected : {false, true}) {
        const QImage image = renderImage(
            QSizeF(44, 44), [&](QPainter& p) { paintCompanionTile(p, QRectF(0, 0, 44, 44), connected, theme); });
        saveRender(image, connected ? QStringLiteral("hub_tile_connected") : QStringLiteral("hub_tile_disconnected"));
        const QColor colour = companionTileColour(connected, theme);
        EXPECT_EQ(colour, connected ? theme.primary : theme.onSurfaceVariant);
        // The border's hue is the icon's: orange when connected, the grey of secondary text otherwise.
        const QColor border = probe(image, QPointF(22, 0.5));
        // Hue means little in a nearly transparent pixel, so the border must be more than half
        // opaque before its channels are compared. The checks after it are ratios and differences
        // rather than exact colours, which leaves room for antialiasing.
        EXPECT_GT(border.alpha(), 0x80);
        if (connected) {
            EXPECT_GT(border.red(), 2 * border.blue()) << border.name().toStdString();
        } else {
            EXPECT_LT(std::abs(border.red() - border.blue()), 30) << border.name().toStdString();
        }
    }
}

} // namespace

namespace {

TEST(HomeViewsTest, DoorsWithOffersRender)
{
    const Theme& theme = appFontsTheme();
    const L10nEs l10n;
    // The long name is there to need wrapping within maxNameLines = 2. The intervals add up to 10
    // + 10 + 5 + 10 = 35 minutes, matching the duration written in the offers' text below.
    const Workout workout{.name = QStringLiteral("Umbral 3 × 10 min con recuperaciones cortas entre bloques"),
                          .intervals = {WorkoutInterval{.duration = 10min, .startFtp = 0.5, .endFtp = 0.75},
                                        WorkoutInterval{.duration = 10min, .startFtp = 0.95, .endFtp = 0.95},
                                        WorkoutInterval{.duration = 5min, .startFtp = 0.55, .endFtp = 0.55},
                                        WorkoutInterval{.duration = 10min, .startFtp = 1.1, .endFtp = 1.1}}};
    DoorFrame workoutDoor{.kicker = l10n.workoutKicker(),
                          .buttonLabel = l10n.chooseAnother(),
                          .accent = kWorkoutAccent,
                          .background = kWorkoutDoorBackground,
                          .tall = true};
    for (const QString& day : {l10n.dayToday(), l10n.dayTomorrow()}) {
        workoutDoor.offers.push_back(OfferFrame{.kicker = day,
                                                .kickerColour = kWorkoutAccent,
                                                .name = workout.name,
                                                .maxNameLines = 2,
                                                .meta = QStringLiteral("35 min · ") + l10n.offerLoad(48),
                                                .compact = true,
                                                .workoutGraph = WorkoutGraphInputs{.workout = workout, .ftp = 250}});
    }
    const CourseRoute demo = buildDemoCircuit();
    DoorFrame rideDoor{.kicker = l10n.freeRideKicker(),
                       .buttonLabel = l10n.chooseAnother(),
                       .mark = DoorMark::CourseProfile,
                       .accent = kFreeRideAccent,
                       .background = kFreeRideDoorBackground,
                       .tall = false};
    // The distance and climb are fixed sample texts, not calculated from the demo route; the graph
    // is what draws on the route itself.
    rideDoor.offers.push_back(
        OfferFrame{.kicker = l10n.offerFavourite().toUpper(),
                   .kickerColour = kFreeRideAccent,
                   .name = demo.name,
                   .maxNameLines = 1,
                   .meta = l10n.distanceKm(QStringLiteral("50.0")) + QStringLiteral("  ·  ↑420 m"),
                   .routeGraph = RouteProfileInputs{.route = demo, .color = kFreeRideAccent}});
    const QSizeF tall(420, 560);
    // The ride door is not tall, so it is painted at the height its content asks for, while the
    // workout door fills the full 560.
    const double natural = doorNaturalHeight(rideDoor, 420, theme);
    const QImage image = renderImage(
        QSizeF(860, 560),
        [&](QPainter& p) {
            paintDoor(p, tall, workoutDoor, theme);
            // Moves the second door right of the first: 420 wide plus a gap of 20. It ends at 440
            // + 420 = 860, the canvas width.
            p.translate(440, 0);
            paintDoor(p, QSizeF(420, natural), rideDoor, theme);
        },
        kPage);
    saveRender(image, QStringLiteral("hub_doors_with_offers"));
    EXPECT_GT(natural, 72.0 + 60) << "the graph and the texts fit the natural height";
}

} // namespace
