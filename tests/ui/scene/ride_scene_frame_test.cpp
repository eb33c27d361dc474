/*
 * Feeds hand-made rider lists to rideSceneFrame and checks the frame that comes back: who is
 * placed, in which order, at what size, in which lane and with which label. Two ways of placing
 * run through the tests. Without a video frame the riders stand on a painted road, where expected
 * values come from formulas written out here; with a circuit and a video frame they come from the
 * circuit's own camera functions. The circuits are built on first use and then only read, so the
 * tests can run in any order.
 */
#include "ui/scene/ride_scene_frame.h"

#include "ui/scene/circuit_profile.h"
#include "ui/scene/scene_painter.h"
#include "lap_circuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace kestrovel {
namespace {

// A 16:9 picture, so passing kW as the video's drawn width means nothing is cropped at the sides.
constexpr double kW = 1600.0;
constexpr double kH = 900.0;
// Must stay equal to the length lapCircuit writes: rolling() counts its waves by it, and another
// value would leave a step where the lap closes.
constexpr double kLap = 400.0;

CircuitProfile circuit(const std::function<double(double)>& alt, const std::function<double(double)>& x)
{
    return test::lapCircuit(alt, x);
}

// A function-local static is built at the first call and lives to the end of the program, so the
// case tables can keep plain pointers to it.
const CircuitProfile& flat()
{
    static const CircuitProfile model = circuit([](double) { return 0.0; }, [](double) { return 0.0; });
    return model;
}

// A 3 m hill from 20 m to 34 m: the road beyond it is out of sight from the start.
const CircuitProfile& crest()
{
    // With a sample every 2.5 m the raised ones are those at 20, 22.5, 25, 27.5, 30 and 32.5 m;
    // the next, at 35 m, is back at 0.
    static const CircuitProfile model = circuit([](double s) { return s >= 20.0 && s <= 34.0 ? 3.0 : 0.0; },
                                                [](double) { return 0.0; });
    return model;
}

// Straight for 30 m, then the road swings 40 m to the side within 30 m, and back before the lap ends.
const CircuitProfile& bend()
{
    static const CircuitProfile model = circuit([](double) { return 0.0; },
                                                [](double s) {
                                                    // Both ends of the lap are at 0, so the road joins
                                                    // up. On the way out 45 m gives 40 * 15 / 30 = 20 m
                                                    // sideways, on the way back 315 m gives 20 m again,
                                                    // and from 60 m to 300 m it stays at 40 m.
                                                    if (s < 30.0 || s > 330.0)
                                                        return 0.0;
                                                    return s < 60.0 ? 40.0 * (s - 30.0) / 30.0
                                                                    : (s > 300.0 ? 40.0 * (330.0 - s) / 30.0 : 40.0);
                                                });
    return model;
}

// Rolling hills with a bend, so every place on the lap is seen differently.
const CircuitProfile& rolling()
{
    // Two full waves a lap: at 50 m the sine is 1, which gives 5 m up and 8 m aside, and at 400 m
    // it is back at 0 to meet the start.
    static const CircuitProfile model
        = circuit([](double s) { return 5.0 * std::sin(4.0 * std::numbers::pi * s / kLap); },
                  [](double s) { return 8.0 * std::sin(4.0 * std::numbers::pi * s / kLap); });
    return model;
}

// UTF-8 on purpose, since ids and names here carry accents, as in "bot-Lucía".
NearbyRider rider(const char* id, int gap, const char* name = "Ana")
{
    return NearbyRider{.riderId = QString::fromUtf8(id), .name = QString::fromUtf8(name), .gapMeters = gap};
}

// The default of 120 m is repeated as a number in the checks that work out the painted road's dip
// and the camera's position, so change them together.
RideSceneInputs riding(std::vector<NearbyRider> nearby, double draft = 0.0, double distance = 120.0)
{
    return RideSceneInputs{
        .speedKmh = 30.0, .draftFactor = draft, .distanceMeters = distance, .nearby = std::move(nearby)};
}

// Null when the rider was not placed. The pointer goes into the frame's own list and must not
// outlive it. The id is compared as Latin-1, so look up plain ASCII ids only.
const RiderPlacement* find(const RideSceneFrame& frame, const char* id)
{
    for (const RiderPlacement& r : frame.riders) {
        if (r.riderId == QLatin1String(id))
            return &r;
    }
    return nullptr;
}

// Keeps the frame's order, so comparing the result checks the drawing order as well as who is
// drawn.
std::vector<int> gaps(const RideSceneFrame& frame)
{
    std::vector<int> out;
    for (const RiderPlacement& r : frame.riders)
        out.push_back(r.gapMeters);
    return out;
}

// The rider's x as the painted road places it: the road's bend plus its lane at that scale.
double paintedCentreX(const RideSceneFrame& frame, const RiderPlacement& r)
{
    // One lane unit is 0.62 of the width at scale 1: 992 px here, or 496 px for a rider at scale
    // 0.5. This holds for the painted road at width kW, not for frames placed by the camera.
    return kW / 2.0 + roadCurveDx(frame.worldDistanceMeters, r.gapMeters, kW) + r.lane * 0.62 * kW * r.scale;
}

// One table of inputs, each row with its own check. Rows differ in whether a circuit and a video
// frame are given, which decides between the painted road and the camera.
TEST(RideSceneFrame, EdgeCases)
{
    struct Case {
        const char* what;
        RideSceneInputs inputs;
        QSizeF size{kW, kH};
        // Not owned; the rows point at the static circuits above.
        const CircuitProfile* model = nullptr;
        std::optional<VideoFrameShown> video;
        std::function<void(const RideSceneFrame&)> check;
    };
    // At lap distance 0, the same place as the riders in the camera rows that check positions, so
    // frame and rider agree there.
    const VideoFrameShown atRider{.drawnWidth = kW, .lapDistanceMeters = 0.0};
    const Case cases[] = {
        {"focus draws only the backdrop",
         [] {
             // Two riders ahead and a draft of 0.3 would normally give placements and a chip, so
             // their absence shows that focus mode removed them.
             RideSceneInputs in = riding({rider("a", 5), rider("b", 20)}, 0.3);
             in.focusMode = true;
             return in;
         }(),
         {kW, kH},
         &flat(),
         atRider,
         [](const RideSceneFrame& f) {
             EXPECT_TRUE(f.focus);
             EXPECT_TRUE(f.riders.empty());
             EXPECT_FALSE(f.chipPercent);
             EXPECT_TRUE(f.own.box.isNull());
         }},
        {"a 20 % grade puts the horizon as 12 %",
         [] {
             RideSceneInputs in = riding({});
             in.grade = Grade::fromPercent(20);
             return in;
         }(),
         {kW, kH},
         nullptr,
         std::nullopt,
         [](const RideSceneFrame& f) {
             // 0.30 * 900 = 270 px; the second check ties that number to the horizon of a 12 %
             // grade.
             EXPECT_DOUBLE_EQ(f.horizonY, 0.30 * kH);
             EXPECT_DOUBLE_EQ(f.horizonY, sceneHorizonY(Grade::fromPercent(12), kH));
         }},
        {"riders at 1 m and 80 m are not drawn; the highlight falls on the nearest drawn rider up to 12 m",
         riding({rider("one", 1), rider("far", 80), rider("edge", 79), rider("twelve", 12), rider("two", 2),
                 rider("back", -5)},
                0.33),
         {kW, kH},
         nullptr,
         std::nullopt,
         [](const RideSceneFrame& f) {
             // Given out of order, the riders come back farthest first, so nearer ones are painted
             // over farther ones. The one at -5 m, behind, is left out too.
             EXPECT_EQ(gaps(f), (std::vector<int>{79, 12, 2}));
             EXPECT_FALSE(find(f, "one"));
             // Both 2 m and 12 m are within reach, and the nearer wins; the rider at 1 m is nearer
             // still but is not drawn and so cannot take the highlight.
             EXPECT_TRUE(find(f, "two")->drafted);
             EXPECT_FALSE(find(f, "twelve")->drafted);
             EXPECT_FALSE(find(f, "edge")->drafted);
         }},
        {"a rider 1 m ahead is not highlighted and nobody else is beyond 12 m",
         riding({rider("one", 1), rider("thirteen", 13)}, 0.33),
         {kW, kH},
         nullptr,
         std::nullopt,
         [](const RideSceneFrame& f) {
             ASSERT_EQ(f.riders.size(), 1u);
             EXPECT_FALSE(f.riders[0].drafted);
             // The chip follows the draft factor alone: it shows 33 even though no rider is
             // highlighted.
             EXPECT_EQ(f.chipPercent, 33);
         }},
        {"of equal gaps the first in drawing order is drafted",
         riding({rider("first", 6), rider("second", 6)}, 0.1),
         {kW, kH},
         nullptr,
         std::nullopt,
         [](const RideSceneFrame& f) {
             EXPECT_TRUE(find(f, "first")->drafted);
             EXPECT_FALSE(find(f, "second")->drafted);
             EXPECT_EQ(find(f, "first")->label, QStringLiteral("Ana · A RUEDA"));
             // Being drafted lifts the opacity to 1: by the painted road's formula a gap of 6 m
             // would give 0.45 + 4 / 10 = 0.85.
             EXPECT_EQ(find(f, "first")->opacity, 1.0);
         }},
        {"a draft of 0.02 shows neither chip nor highlight",
         riding({rider("a", 5)}, 0.02),
         {kW, kH},
         nullptr,
         std::nullopt,
         [](const RideSceneFrame& f) {
             // 0.02 itself is still no draft; chip and highlight need more than that.
             EXPECT_FALSE(f.chipPercent);
             EXPECT_FALSE(f.riders.at(0).drafted);
             EXPECT_EQ(f.riders.at(0).label, QStringLiteral("Ana"));
         }},
        {"a draft of 0.33 reads A RUEDA  −33%",
         riding({}, 0.33),
         {kW, kH},
         nullptr,
         std::nullopt,
         [](const RideSceneFrame& f) {
             ASSERT_TRUE(f.chipPercent);
             // The text has two spaces and a real minus sign, U+2212, so a hyphen would not match.
             EXPECT_EQ(draftChipText(*f.chipPercent), QStringLiteral("A RUEDA  \u221233%"));
         }},
        {"without a model the wheels sit at 0.9392 H and riders shrink as 4 / (gap + 4)",
         riding({rider("a", 4), rider("b", 30)}),
         {kW, kH},
         nullptr,
         std::nullopt,
         [](const RideSceneFrame& f) {
             EXPECT_NEAR(f.own.box.bottom(), 0.9392 * kH, 1e-9);
             EXPECT_NEAR(f.own.box.height(), 0.4188 * kH, 1e-9);
             for (const RiderPlacement& r : f.riders) {
                 // A gap of 4 m gives 0.5, one of 30 m gives 4 / 34, about 0.118.
                 const double s = 4.0 / (r.gapMeters + 4.0);
                 EXPECT_DOUBLE_EQ(r.scale, s);
                 // The painted road rolls with the distance ridden, growing with the square of the
                 // gap. At 120 m the sine is about 0.686, so the rider 30 m ahead stands about 2.8
                 // px higher and the one at 4 m hardly moves.
                 const double dip = -std::sin(0.0013 * 120.0 + 0.6) * r.gapMeters * r.gapMeters * kH * 5e-6;
                 EXPECT_NEAR(r.wheelY, f.horizonY + (kH - f.horizonY) * s + dip, 1e-9);
                 EXPECT_NEAR(r.spriteBox.bottom(), r.wheelY, 1e-9);
                 EXPECT_NEAR(r.spriteBox.height(), s * kH * 0.85, 1e-9);
                 EXPECT_NEAR(r.spriteBox.center().x(), paintedCentreX(f, r), 1e-9);
                 EXPECT_DOUBLE_EQ(r.opacity, std::clamp(0.45 + s, 0.35, 1.0));
                 // The gap of 4 m gives 11.5 px; the one of 30 m would give about 7.3 and is held
                 // at the minimum of 8.
                 EXPECT_NEAR(r.labelPixelSize, std::clamp(11.0 * s + 6.0, 8.0, 13.0), 1e-12);
             }
             EXPECT_FALSE(find(f, "a")->label.isEmpty());
             EXPECT_TRUE(find(f, "b")->label.isEmpty()); // 4 / 34 is below 0.22
         }},
        {"with the model a rider behind a crest is skipped",
         riding({rider("hidden", 40), rider("near", 4)}, 0.0, 0.0),
         {kW, kH},
         &crest(),
         atRider,
         [](const RideSceneFrame& f) { EXPECT_EQ(gaps(f), std::vector<int>{4}); }},
        {"with the model a rider where the road has swung beyond half the width is skipped",
         riding({rider("aside", 40), rider("near", 4)}, 0.0, 0.0),
         {kW, kH},
         &bend(),
         atRider,
         [](const RideSceneFrame& f) {
             // Checks the case itself: the road at this rider's camera distance really is more
             // than 800 px off centre, so the skip has the cause the name says. 0.4 * kH is the
             // height of a rider's picture at scale 1 under the camera.
             EXPECT_GT(std::abs(bend().screenDx(0.0, bend().cameraDistance(40, 0.4 * kH, kW), kW)), kW / 2.0);
             EXPECT_EQ(gaps(f), std::vector<int>{4});
         }},
        {"with the model the camera places the wheels and the scale",
         riding({rider("a", 10)}, 0.0, 0.0),
         {kW, kH},
         &flat(),
         atRider,
         [](const RideSceneFrame& f) {
             // The camera's distance to the own cyclist takes the place of the painted road's
             // fixed 4 m, so a gap of 0 has scale 1 and each metre ahead adds to the distance.
             const double d0 = flat().ownCameraDistance(0.4 * kH, kW);
             EXPECT_NEAR(f.own.box.bottom(), flat().screenY(0.0, d0, kW, kH), 1e-9);
             const RiderPlacement& r = f.riders.at(0);
             EXPECT_DOUBLE_EQ(r.scale, d0 / (d0 + 10.0));
             EXPECT_NEAR(r.wheelY, flat().screenY(0.0, d0 + 10.0, kW, kH), 1e-9);
             EXPECT_NEAR(r.spriteBox.height(), r.scale * kH * 0.4, 1e-9);
             EXPECT_FALSE(f.paintedRoad);
         }},
        // With the video on but no frame on screen the painted road is drawn: the riders stand on it, as if there
        // were no model.
        {"a loaded model over the painted road places nothing",
         riding({rider("a", 10)}),
         {kW, kH},
         &rolling(),
         std::nullopt,
         [](const RideSceneFrame& f) {
             EXPECT_TRUE(f.paintedRoad);
             // The rolling circuit bends, so a look-ahead of exactly 0 shows that its shape was
             // not used.
             EXPECT_EQ(f.lookAheadX, 0.0);
             EXPECT_NEAR(f.own.box.bottom(), 0.9392 * kH, 1e-9);
             const RiderPlacement& r = f.riders.at(0);
             EXPECT_DOUBLE_EQ(r.scale, 4.0 / 14.0);
             EXPECT_NEAR(r.spriteBox.center().x(), paintedCentreX(f, r), 1e-9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RideSceneInputs in = c.inputs;
        // The frame is a temporary that lives until the check returns, so the references and
        // pointers the checks take into it stay valid.
        c.check(rideSceneFrame(in, c.size, c.model, c.video));
    }
}

// The video is drawn at 16:9 filling a 4:3 box, cropped at the sides: the riders stand where they stand in the
// full picture, shifted by the crop, and the camera works with the drawn width.
TEST(RideSceneFrame, ANarrowBoxUsesTheVideosDrawnWidth)
{
    // 1200 px of box against 1600 px of drawn video, so 200 px are cut off at each side.
    const double narrowW = kH * 4.0 / 3.0;
    const double drawnW = kH * 16.0 / 9.0;
    const RideSceneInputs in = riding({rider("a", 6), rider("b", 25)}, 0.0, 150.0);
    const VideoFrameShown shown{.drawnWidth = drawnW, .lapDistanceMeters = 150.0};
    const RideSceneFrame narrow = rideSceneFrame(in, {narrowW, kH}, &rolling(), shown);
    const RideSceneFrame full = rideSceneFrame(in, {drawnW, kH}, &rolling(), shown);
    // Stops before the indexing below if a rider was dropped. Both frames list the riders farthest
    // first, so index 1 is the one 6 m ahead.
    ASSERT_EQ(narrow.riders.size(), 2u);
    ASSERT_EQ(full.riders.size(), 2u);
    const double crop = (drawnW - narrowW) / 2.0;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(narrow.riders[i].spriteBox.center().x() + crop, full.riders[i].spriteBox.center().x(), 1e-6);
        EXPECT_NEAR(narrow.riders[i].wheelY, full.riders[i].wheelY, 1e-6);
        EXPECT_NEAR(narrow.riders[i].spriteBox.height(), full.riders[i].spriteBox.height(), 1e-6);
    }
    EXPECT_NEAR(narrow.own.box.bottom(),
                rolling().screenY(150.0, rolling().ownCameraDistance(0.4 * kH, drawnW), drawnW, kH), 1e-9);
    // Given the box's width instead, the camera would see a narrower lens and place the wheels elsewhere.
    const RideSceneFrame wrong = rideSceneFrame(in, {narrowW, kH}, &rolling(), VideoFrameShown{narrowW, 150.0});
    // Shows that the checks above can tell the two widths apart: the wrong one moves the nearer
    // rider's wheels by more than 5 px.
    EXPECT_GT(std::abs(wrong.riders[1].wheelY - narrow.riders[1].wheelY), 5.0);
}

// The video 2 s behind the rider at 30 km/h shows the road 16.7 m back: riders are projected from there, while
// their gaps (and so their sizes) stay the rider's.
TEST(RideSceneFrame, AVideoBehindTheRiderIsProjectedFromTheFrameShown)
{
    // This local hides the rider() helper, which is why the NearbyRider below is written out by
    // hand.
    const double rider = 150.0;
    const double shownAt = rider - 2.0 * 30.0 / 3.6;
    const RideSceneInputs in = riding({NearbyRider{.riderId = "x", .name = "X", .gapMeters = 20}}, 0.0, rider);
    const RideSceneFrame f = rideSceneFrame(in, {kW, kH}, &rolling(), VideoFrameShown{kW, shownAt});
    // The 20 m count from the rider, not from the frame shown, so the camera distance and the
    // scale do not change when the video lags.
    const double dCam = rolling().cameraDistance(20, 0.4 * kH, kW);
    const RiderPlacement& r = f.riders.at(0);
    EXPECT_NEAR(r.wheelY, rolling().screenY(shownAt, dCam, kW, kH), 1e-9);
    // On the rolling road the two places differ by more than 3 px, so projecting from the rider's
    // own distance would be noticed; on the flat circuit both would give the same height.
    EXPECT_GT(std::abs(r.wheelY - rolling().screenY(rider, dCam, kW, kH)), 3.0);
    // A lane unit is 2.5 m under the camera, and the focal length over the distance turns metres
    // into pixels.
    const double lane = riderLane("x") * 2.5 * rolling().focalPx(kW) / dCam;
    EXPECT_NEAR(r.spriteBox.center().x(), kW / 2.0 + rolling().screenDx(shownAt, dCam, kW) + lane, 1e-9);
    EXPECT_DOUBLE_EQ(f.lookAheadX, rolling().lookAheadXAt(shownAt));
    const double d0 = rolling().ownCameraDistance(0.4 * kH, kW);
    EXPECT_DOUBLE_EQ(r.scale, d0 / (d0 + 20.0));
    EXPECT_DOUBLE_EQ(f.worldDistanceMeters, rider);
}

// Riders at one gap stand in lanes of their own, inside the road, on the painted road and under the camera.
TEST(RideSceneFrame, RidersAtOneGapStandApartOnTheRoad)
{
    // One id with the bot prefix and one without, at the same gap, so only their lanes can
    // separate them.
    const RideSceneInputs in = riding({rider("bot-Nico", 10, "Nico"), rider("u-77", 10, "Rita")});
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "painted road");
        const RideSceneFrame f = video ? rideSceneFrame(in, {kW, kH}, &flat(), VideoFrameShown{kW, 120.0})
                                       : rideSceneFrame(in, {kW, kH}, nullptr, std::nullopt);
        ASSERT_EQ(f.riders.size(), 2u);
        const QRectF a = f.riders[0].spriteBox;
        const QRectF b = f.riders[1].spriteBox;
        // Apart by at least a third of a picture, so neither hides the other.
        EXPECT_GT(std::abs(a.center().x() - b.center().x()), a.width() / 3.0);
    }
    // Every lane keeps the rider on the road, and no rider of the service shares one with a bot.
    const char* bots[] = {"bot-Nico", "bot-Lucía", "bot-Fede", "bot-Sofi", "bot-Diego", "bot-Vale"};
    // The empty id and a bare "bot" without the dash count as riders of the service and must also
    // keep their distance from each bot's lane.
    const char* others[] = {"u-77", "u-ana", "u-bruno", "", "9f1c2d4e-0000-4000-8000-000000000001", "bot"};
    for (const char* bot : bots) {
        EXPECT_LE(std::abs(riderLane(QString::fromUtf8(bot))), 0.6) << bot;
        for (const char* other : others) {
            EXPECT_LE(std::abs(riderLane(QString::fromUtf8(other))), 0.6) << other;
            // The small allowance lets lanes exactly 0.3 apart pass in spite of rounding.
            EXPECT_GE(std::abs(riderLane(QString::fromUtf8(bot)) - riderLane(QString::fromUtf8(other))), 0.3 - 1e-12)
                << bot << " " << other;
        }
    }
}

// The layouts a route ride meets, on the painted road and under the circuit camera: riders at one gap never cover
// each other, no two names overlap, every rider stays on the road or its kerbs, and the rider being drafted rides
// straight ahead of the rider's own cyclist. A rider with nobody in its way keeps the lane of its id.
TEST(RideSceneFrame, RidersKeepClearLanesAndTheDraftedOneRidesAheadOfTheRider)
{
    struct Case {
        const char* what;
        std::vector<NearbyRider> nearby;
        double draft;
        QSizeF size;
    };
    // Templates with a gap of 0; the rows get copies with their own gaps.
    std::vector<NearbyRider> bots;
    for (const char* name : {"Nico", "Lucía", "Fede", "Sofi", "Diego", "Vale"})
        bots.push_back(rider((std::string("bot-") + name).c_str(), 0, name));
    // Gap i goes to bot i, so a row can have six gaps at most. Extra riders are added after the
    // bots, which puts them later among equal gaps.
    const auto at = [&](std::vector<int> gaps, std::vector<NearbyRider> extra = {}) {
        std::vector<NearbyRider> out;
        for (size_t i = 0; i < gaps.size(); ++i) {
            NearbyRider r = bots[i];
            r.gapMeters = gaps[i];
            out.push_back(r);
        }
        out.insert(out.end(), extra.begin(), extra.end());
        return out;
    };
    const Case cases[] = {
        {"four bots at one gap", at({10, 10, 10, 10}), 0.0, {960, 600}},
        {"the six bots at the start and a rider of the service beside one",
         at({8, 22, -10, 45, -24, 70}, {rider("u-ana", 8)}),
         0.0,
         {1920, 1080}},
        {"drafting one of three at one gap", at({6, 6, 6, 20}), 0.3, {960, 600}},
        {"drafting in a line", at({4, 9, 16, 30}, {rider("u-77", 4, "Rita")}), 0.25, {1280, 720}},
        {"one rider alone", {rider("u-bruno", 9, "Bruno")}, 0.0, {1280, 720}},
    };
    for (const Case& c : cases) {
        for (const bool video : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (video ? ", video" : ", painted road"));
            const double w = c.size.width();
            const double h = c.size.height();
            const RideSceneInputs in = riding(c.nearby, c.draft, 120.0);
            // The box's own width is given as the drawn width, so there is no crop to allow for,
            // even at 960 by 600, which is not 16:9.
            const RideSceneFrame f = video ? rideSceneFrame(in, c.size, &flat(), VideoFrameShown{w, 120.0})
                                           : rideSceneFrame(in, c.size, nullptr, std::nullopt);
            ASSERT_FALSE(f.riders.empty());
            for (size_t i = 0; i < f.riders.size(); ++i) {
                const RiderPlacement& a = f.riders[i];
                // Wider than the 0.6 that riderLane keeps to, because riders at one gap may be
                // moved aside to clear each other.
                EXPECT_LE(std::abs(a.lane), 1.1 + 1e-9) << a.riderId.toStdString();
                for (size_t j = i + 1; j < f.riders.size(); ++j) {
                    const RiderPlacement& b = f.riders[j];
                    const std::string pair = a.riderId.toStdString() + " and " + b.riderId.toStdString();
                    if (a.gapMeters == b.gapMeters) {
                        // Pictures that do not meet intersect in an empty rectangle of area 0;
                        // less than one square pixel is allowed so that edges may touch. Riders at
                        // different gaps may overlap, as a nearer one can cover a farther one.
                        const QRectF both = a.spriteBox.intersected(b.spriteBox);
                        EXPECT_LT(both.width() * both.height(), 1.0) << pair;
                    }
                    // Riders too small for a name have an empty label and nothing to collide.
                    if (!a.label.isEmpty() && !b.label.isEmpty()) {
                        EXPECT_FALSE(a.labelBand.intersects(b.labelBand)) << pair;
                    }
                }
            }
            // The own cyclist's lane, from where its picture stands.
            double unit = 0.62 * w;
            double roadX = w / 2.0;
            if (video) {
                // A gap of 0 is the own cyclist, so this gives the pixels per lane unit and the
                // road's centre where it rides. On the painted road its scale is 1 and the centre
                // is the middle of the box.
                const double d0 = flat().cameraDistance(0.0, 0.4 * h, w);
                unit = 2.5 * flat().focalPx(w) / d0;
                roadX += flat().screenDx(120.0, d0, w);
            }
            const double ownLane = (f.own.box.center().x() - roadX) / unit;
            int drafted = 0;
            for (const RiderPlacement& r : f.riders) {
                if (!r.drafted)
                    continue;
                ++drafted;
                // Compares lanes, not pixels, because the two riders are at different distances
                // and the same lane lies at different offsets from the centre.
                EXPECT_NEAR(r.lane, ownLane, 1e-9) << r.riderId.toStdString();
            }
            // Each drafting row has a rider between 2 m and 12 m ahead, so a draft above the
            // threshold must pick exactly one, even among equal gaps.
            EXPECT_EQ(drafted, c.draft > 0.02 ? 1 : 0);
            if (c.nearby.size() == 1) {
                // Exact equality: with nobody to avoid, the lane of the id must come through
                // unchanged.
                EXPECT_EQ(f.riders.front().lane, riderLane(c.nearby.front().riderId));
            }
        }
    }
}

TEST(RideSceneFrame, NamesAreOneLine)
{
    // Each break or tab becomes one space and runs are not joined, so the return and tab together
    // leave two. U+2028 is the Unicode line separator and counts as a break.
    EXPECT_EQ(oneLineName(QStringLiteral("Ana\nMaría\r\tX\u2028Y")), QStringLiteral("Ana María  X Y"));
    const RideSceneFrame f = rideSceneFrame(riding({rider("a", 5, "<b>Bo</b>\nb")}), {kW, kH}, nullptr, std::nullopt);
    // Tags in a name are kept letter for letter; only the line break changes.
    EXPECT_EQ(f.riders.at(0).label, QStringLiteral("<b>Bo</b> b"));
}

TEST(RideSceneFrame, TheSceneDistanceIsThePagesWhenGiven)
{
    RideSceneInputs in = riding({}, 0.0, 0.0);
    // A distance of 0 or below counts as not given and falls back to the second argument, here 42;
    // a positive one wins.
    EXPECT_EQ(sceneDistance(in, 42.0), 42.0);
    in.distanceMeters = 300.0;
    EXPECT_EQ(sceneDistance(in, 42.0), 300.0);
    in.distanceMeters = -3.0;
    EXPECT_EQ(sceneDistance(in, 42.0), 42.0);
}

} // namespace
} // namespace kestrovel
