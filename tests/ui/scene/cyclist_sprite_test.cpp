#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/cyclist_sprite_view.h"

#include "fake_clock.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <numbers>

namespace kestrovel {
namespace {

using namespace std::chrono_literals;

constexpr int kFrameW = 40;
constexpr int kFrameH = 100;

// Frame i is one flat colour whose red channel is 8 * i; its jersey layer is grey 128 over the upper half.
QColor frameColour(int i)
{
    return QColor(8 * i, 200, 50);
}

class SyntheticFrames {
public:
    SyntheticFrames()
    {
        QImage jersey(kFrameW, kFrameH, QImage::Format_ARGB32);
        jersey.fill(Qt::transparent);
        QPainter(&jersey).fillRect(0, 0, kFrameW, kFrameH / 2, QColor(128, 128, 128));
        for (int i = 0; i < 30; ++i) {
            QImage frame(kFrameW, kFrameH, QImage::Format_ARGB32);
            frame.fill(frameColour(i));
            const QString number = QStringLiteral("%1.png").arg(i + 1, 4, 10, QLatin1Char('0'));
            frame.save(m_dir.filePath(QStringLiteral("cyclist_") + number));
            jersey.save(m_dir.filePath(QStringLiteral("ropa_") + number));
        }
    }
    QString prefix() const { return m_dir.filePath(QStringLiteral("cyclist_")); }

private:
    QTemporaryDir m_dir;
};

CyclistSpriteConfig config(double cadence, QString prefix)
{
    return CyclistSpriteConfig{.cadence = cadence, .prefix = std::move(prefix)};
}

// The sprite drawn in a box at `at` of a transparent canvas (the box itself by default).
QImage draw(const CyclistSprite& sprite, QSize box, QSize canvas = {}, QPointF at = {})
{
    QImage image(canvas.isEmpty() ? box : canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(at);
    sprite.paint(p, QRectF(QPointF(0, 0), QSizeF(box)));
    return image;
}

::testing::AssertionResult near(QRgb actual, const QColor& expected, int tolerance = 2)
{
    const QColor a = QColor::fromRgba(actual);
    if (qAlpha(actual) == 255 && std::abs(a.red() - expected.red()) <= tolerance
        && std::abs(a.green() - expected.green()) <= tolerance && std::abs(a.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << a.name(QColor::HexArgb).toStdString() << ", expected "
                                         << expected.name().toStdString();
}

TEST(CyclistSprite, FramePathsAndTheirJerseyLayers)
{
    const CyclistSprite own(CyclistSpriteConfig{.prefix = "assets/sprites_rear_giro/cyclist_", .jerseyLayer = true});
    ASSERT_EQ(own.framePaths().size(), 30);
    EXPECT_EQ(own.framePaths().front(), "assets/sprites_rear_giro/cyclist_0001.png");
    EXPECT_EQ(own.framePaths().back(), "assets/sprites_rear_giro/cyclist_0030.png");
    EXPECT_EQ(own.jerseyPaths()[6], "assets/sprites_rear_giro/ropa_0007.png");

    EXPECT_EQ(CyclistSprite::jerseyLayerPath("a/cyclist_b/cyclist_0003.png"), "a/cyclist_b/ropa_0003.png");
    EXPECT_EQ(CyclistSprite::jerseyLayerPath("assets/other/rider_0001.png"), "assets/other/rider_0001.png");
}

TEST(CyclistSprite, PedallingPhaseRunsOncePerRevolution)
{
    struct Case {
        double cadence;
        double seconds;
        double phase;
        int frame;
    };
    const Case cases[] = {
        {60, 0.5, 0.5, 15},      // 60 rpm: one pass of the 30 frames per second
        {60, 1.0, 0.0, 0},       //
        {60, 1.25, 0.25, 7},     //
        {90, 0.5, 0.75, 22},     //
        {0, 3.0, 0.0, 0},        // stands still
        {300, 0.1, 1.0 / 3, 10}, // above 200 rpm animates as 200
        {-50, 1.0, 0.0, 0},      //
        {NAN, 1.0, 0.0, 0},      //
        {60, 0.999, 0.999, 29},
    };
    for (const Case& c : cases) {
        CyclistSprite sprite(config(c.cadence, "x/cyclist_"));
        sprite.tick(c.seconds);
        EXPECT_NEAR(sprite.phase(), c.phase, 1e-9) << c.cadence << " rpm for " << c.seconds << " s";
        EXPECT_EQ(sprite.frameIndex(), c.frame) << c.cadence << " rpm for " << c.seconds << " s";
    }

    // The phase adds up frame after frame and wraps.
    CyclistSprite sprite(config(60, "x/cyclist_"));
    for (int i = 1; i <= 90; ++i)
        sprite.tick(i / 60.0);
    EXPECT_NEAR(sprite.phase(), 0.5, 1e-9);
}

TEST(CyclistSprite, BobsTwicePerRevolutionMoreAtLowCadence)
{
    struct Case {
        double cadence;
        double bob;
        double phase;
        double offset; // in a box 1000 px high
    };
    const Case cases[] = {
        {100, 1.0, 0.0, -3.5},       // top of the wave: 0.0035 of the height up
        {100, 1.0, 0.25, 0.0},       // back down
        {100, 1.0, 0.125, -1.75},    //
        {100, 1.0, 0.5, -3.5},       // second bob of the revolution
        {150, 1.0, 0.0, -3.5},       // at 100 rpm and above: factor 1.0
        {40, 1.0, 0.0, -3.5 * 1.3},  // at 40 rpm and below: factor 1.3
        {20, 1.0, 0.0, -3.5 * 1.3},  //
        {70, 1.0, 0.0, -3.5 * 1.15}, //
        {100, 0.5, 0.0, -1.75},      // the other riders bob half as much
        {1, 1.0, 0.0, 0.0},          // not pedalling: no bob
        {0, 1.0, 0.0, 0.0},          //
    };
    for (const Case& c : cases) {
        CyclistSprite sprite(CyclistSpriteConfig{.cadence = c.cadence, .prefix = "x/cyclist_", .bob = c.bob});
        // Reach the phase by time: at c.cadence rpm, phase p takes p * 60 / cadence seconds.
        if (c.cadence > 1)
            sprite.tick(c.phase * 60.0 / std::min(c.cadence, 200.0));
        EXPECT_NEAR(sprite.phase(), c.cadence > 1 ? c.phase : 0.0, 1e-9);
        EXPECT_NEAR(sprite.bobOffset(1000), c.offset, 1e-9) << c.cadence << " rpm, phase " << c.phase;
    }
}

TEST(CyclistSprite, DecodesAgainOnlyWhenTheHeightChangesBy15Percent)
{
    SyntheticFrames frames;
    CyclistSprite sprite(config(60, frames.prefix()));
    EXPECT_FALSE(sprite.loaded());
    struct Step {
        double h;
        double ratio;
        bool decodes;
        int height;
    };
    const Step steps[] = {
        {100, 1, true, 100},  {110, 1, false, 100}, {114.4, 1, false, 100}, {120, 1, true, 120},
        {105, 1, false, 120}, {102, 1, true, 102},  {60, 2, true, 120},     {65, 2, false, 120},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(sprite.fitHeight(s.h, s.ratio), s.decodes) << s.h << " x " << s.ratio;
        EXPECT_EQ(sprite.decodeHeight(), s.height) << s.h << " x " << s.ratio;
        EXPECT_TRUE(sprite.loaded());
    }
}

TEST(CyclistSprite, LaidOutAt180WhenTheHeightIsUnbounded)
{
    EXPECT_EQ(CyclistSprite::layoutHeight(INFINITY), 180);
    EXPECT_EQ(CyclistSprite::layoutHeight(NAN), 180);
    EXPECT_EQ(CyclistSprite::layoutHeight(0), 180);
    EXPECT_EQ(CyclistSprite::layoutHeight(-4), 180);
    EXPECT_EQ(CyclistSprite::layoutHeight(90), 90);
}

TEST(CyclistSprite, DrawsTheFrameOfItsPhaseFittedToTheBox)
{
    SyntheticFrames frames;
    CyclistSprite sprite(config(60, frames.prefix()));
    const QSize box(200, 500);

    // A progress ring until the pictures are decoded: nothing in the middle, something on the ring.
    QImage ring = draw(sprite, box);
    EXPECT_EQ(qAlpha(ring.pixel(100, 250)), 0);
    bool drawn = false;
    for (int x = 80; x <= 120 && !drawn; ++x)
        for (int y = 230; y <= 270 && !drawn; ++y)
            drawn = qAlpha(ring.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn);

    sprite.fitHeight(500, 1);
    sprite.tick(0.5);
    QImage image = draw(sprite, box);
    EXPECT_TRUE(near(image.pixel(100, 250), frameColour(15)));
    // Bob at phase 0.5 lifts the picture by 0.0035 * 500 * 1.2 = 2.1 px: the bottom rows are empty.
    EXPECT_EQ(qAlpha(image.pixel(100, 499)), 0);
    EXPECT_TRUE(near(image.pixel(100, 496), frameColour(15)));

    // A wide box: the picture keeps its shape, centred.
    sprite.tick(0.75 + 1.0 / 240);
    image = draw(sprite, QSize(600, 500));
    EXPECT_EQ(qAlpha(image.pixel(150, 250)), 0);
    EXPECT_TRUE(near(image.pixel(300, 250), frameColour(22)));
}

TEST(CyclistSprite, JerseyLayerTintedByMultiplying)
{
    SyntheticFrames frames;
    struct Case {
        std::optional<QColor> colour;
        QColor jersey;
    };
    const Case cases[] = {
        {QColor("#FF8000"), QColor(128, 64, 0)},
        {QColor(Qt::white), QColor(128, 128, 128)},
        // No kit colour: #2B2F3A.
        {std::nullopt, QColor(0x2B * 128 / 255, 0x2F * 128 / 255, 0x3A * 128 / 255)},
    };
    for (const Case& c : cases) {
        CyclistSprite sprite(
            CyclistSpriteConfig{.cadence = 0, .prefix = frames.prefix(), .kitColor = c.colour, .jerseyLayer = true});
        sprite.fitHeight(kFrameH, 1);
        const QImage image = draw(sprite, QSize(kFrameW, kFrameH));
        EXPECT_TRUE(near(image.pixel(20, 20), c.jersey, 1));
        // Outside the jersey the frame shows untouched.
        EXPECT_TRUE(near(image.pixel(20, 80), frameColour(0)));
    }

    // A new colour takes effect at the next draw.
    CyclistSprite sprite(
        CyclistSpriteConfig{.prefix = frames.prefix(), .kitColor = QColor("#FF8000"), .jerseyLayer = true});
    sprite.fitHeight(kFrameH, 1);
    draw(sprite, QSize(kFrameW, kFrameH));
    CyclistSpriteConfig blue = sprite.config();
    blue.kitColor = QColor("#0000FF");
    sprite.setConfig(blue);
    EXPECT_TRUE(near(draw(sprite, QSize(kFrameW, kFrameH)).pixel(20, 20), QColor(0, 0, 128), 1));

    // Transparency of the layer is kept: only its own pixels take the tint.
    QImage layer(2, 1, QImage::Format_ARGB32_Premultiplied);
    layer.setPixel(0, 0, qRgba(100, 100, 100, 255));
    layer.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const QImage tinted = multiplyTint(layer, QColor(255, 0, 51));
    EXPECT_EQ(tinted.pixel(0, 0), qRgba(100, 0, 20, 255));
    EXPECT_EQ(qAlpha(tinted.pixel(1, 0)), 0);
}

TEST(CyclistSprite, TurnsWithPerspectiveAndLeansAboutTheBottomCentre)
{
    const QRectF box(0, 0, 200, 500);
    const QPointF pivot(100, 500);

    const QTransform plain = CyclistSprite::spriteTransform(box, 0, 0.0005, 0.0005);
    EXPECT_TRUE(plain.isIdentity());
    EXPECT_EQ(CyclistSprite::spriteTransform(box, -3, 0, 0).map(QPointF(10, 10)), QPointF(10, 7));

    // Yaw: the pivot stays; the side turned away shrinks more than the near side.
    const double yaw = 0.5;
    const QTransform turn = CyclistSprite::spriteTransform(box, 0, yaw, 0);
    EXPECT_NEAR(turn.map(pivot).x(), 100, 1e-9);
    EXPECT_NEAR(turn.map(pivot).y(), 500, 1e-9);
    const double right = 100 * std::cos(yaw) / (1 - 0.0016 * std::sin(yaw) * 100);
    const double left = -100 * std::cos(yaw) / (1 + 0.0016 * std::sin(yaw) * 100);
    EXPECT_NEAR(turn.map(QPointF(200, 500)).x() - 100, right, 1e-9);
    EXPECT_NEAR(turn.map(QPointF(0, 500)).x() - 100, left, 1e-9);

    // Lean: a rotation in the picture plane about the same point.
    const QTransform lean = CyclistSprite::spriteTransform(box, 0, 0, 0.3);
    const QPointF top = lean.map(QPointF(100, 0));
    EXPECT_NEAR(top.x(), 100 + 500 * std::sin(0.3), 1e-9);
    EXPECT_NEAR(top.y(), 500 - 500 * std::cos(0.3), 1e-9);

    // Drawn: the turned picture reaches further right than left of the centre.
    SyntheticFrames frames;
    CyclistSprite sprite(CyclistSpriteConfig{.cadence = 0, .prefix = frames.prefix(), .yaw = yaw});
    sprite.fitHeight(500, 1);
    const QImage image = draw(sprite, QSize(200, 500));
    EXPECT_TRUE(near(image.pixel(int(100 + right) - 3, 498), frameColour(0), 4));
    EXPECT_EQ(qAlpha(image.pixel(int(100 + right) + 2, 498)), 0);
    EXPECT_TRUE(near(image.pixel(int(100 + left) + 3, 498), frameColour(0), 4));
    EXPECT_EQ(qAlpha(image.pixel(int(100 + left) - 3, 498)), 0);
}

TEST(CyclistSprite, TurnedPictureKeptWhileTheTurnHoldsAndRedrawnWhenItChanges)
{
    SyntheticFrames frames;
    CyclistSpriteConfig turned{.cadence = 0,
                               .prefix = frames.prefix(),
                               .lean = 0.05,
                               .yaw = -0.3,
                               .kitColor = QColor("#FF8000"),
                               .jerseyLayer = true};
    CyclistSprite sprite(turned);
    sprite.fitHeight(500, 1);
    const QSize box(200, 500);
    const QImage first = draw(sprite, box);
    EXPECT_EQ(draw(sprite, box), first);

    // Where the jersey shows, a new colour shows at once, turn and all.
    const QPoint jersey(100, 150);
    EXPECT_TRUE(near(first.pixel(jersey), QColor(128, 64, 0), 2));
    turned.kitColor = QColor("#0000FF");
    sprite.setConfig(turned);
    EXPECT_TRUE(near(draw(sprite, box).pixel(jersey), QColor(0, 0, 128), 2));

    // A lean changed by a visible amount moves the picture: the top leans further right.
    const auto topRightEdge = [&sprite, box] {
        const QImage wide = draw(sprite, box, QSize(400, 500), QPointF(100, 0));
        int edge = 0;
        for (int x = 0; x < wide.width(); ++x)
            if (qAlpha(wide.pixel(x, 100)) > 128)
                edge = x;
        return edge;
    };
    const int before = topRightEdge();
    turned.lean = 0.1;
    sprite.setConfig(turned);
    // Where the picture's right side crosses row 100 of the view, for a lean.
    const auto rightSideAt100 = [](double lean) {
        const QTransform t = CyclistSprite::spriteTransform(QRectF(0, 0, 200, 500), 0, -0.3, lean);
        QPointF best = t.map(QPointF(200, 0));
        for (double y = 0; y <= 500; y += 0.25) {
            const QPointF p = t.map(QPointF(200, y));
            if (std::abs(p.y() - 100) < std::abs(best.y() - 100))
                best = p;
        }
        return best.x();
    };
    const double cornerMoved = rightSideAt100(0.1) - rightSideAt100(0.05);
    EXPECT_GT(cornerMoved, 10);
    EXPECT_NEAR(topRightEdge() - before, cornerMoved, 3);

    // The same turn drawn at another place in the painter draws the same picture there.
    const QImage moved = draw(sprite, box, QSize(400, 600), QPointF(100, 50));
    EXPECT_EQ(moved.copy(100, 50, 200, 500), draw(sprite, box));
}

TEST(CyclistSpriteView, RingFirstThenDecodedAfterTheFrameThenAnimated)
{
    SyntheticFrames frames;
    FakeClock clock;
    FakeScheduler scheduler(clock);
    CyclistSpriteView view(config(60, frames.prefix()), clock, scheduler);
    view.resize(kFrameW, kFrameH);

    view.grab();
    EXPECT_FALSE(view.sprite().loaded());
    scheduler.runDue();
    ASSERT_TRUE(test::waitUntil([&view] { return view.sprite().loaded(); }));
    EXPECT_EQ(view.sprite().decodeHeight(), kFrameH);

    // 60 rpm for about half a second of frames.
    scheduler.advance(500ms);
    EXPECT_NEAR(view.sprite().phase(), 0.496, 1e-9);
    const QImage shown = view.grab().toImage();
    EXPECT_TRUE(near(shown.pixel(20, 50), frameColour(14)));

    // A small change of size keeps the pictures; a large one decodes again after the next frame.
    view.resize(kFrameW, kFrameH + 10);
    view.grab();
    scheduler.runDue();
    EXPECT_EQ(view.sprite().decodeHeight(), kFrameH);
    view.resize(kFrameW * 2, kFrameH * 2);
    view.grab();
    scheduler.runDue();
    EXPECT_TRUE(test::waitUntil([&view] { return view.sprite().decodeHeight() == kFrameH * 2; }));
    EXPECT_TRUE(view.sprite().loaded());
}

TEST(CyclistSprite, InstallsOnlyThePicturesOfTheNewestRequest)
{
    const int heights[] = {100, 200, 300};
    struct Case {
        std::array<int, 3> arrival; // indexes into heights, in the order the results come back
    };
    const Case cases[] = {{{2, 0, 1}}, {{0, 1, 2}}, {{1, 2, 0}}};
    for (const Case& c : cases) {
        CyclistSprite sprite(CyclistSpriteConfig{.prefix = "x/cyclist_", .jerseyLayer = true});
        std::vector<SpritePictures> results;
        for (const int h : heights) {
            const std::optional<SpriteDecodeRequest> request = sprite.requestDecode(h, 1);
            ASSERT_TRUE(request);
            EXPECT_EQ(request->height, h);
            EXPECT_EQ(request->framePaths, sprite.framePaths());
            EXPECT_EQ(request->jerseyPaths, sprite.jerseyPaths());
            results.push_back(SpritePictures{.ticket = request->ticket, .height = h});
        }
        // The size asked for last is under way: within 15 % of it nothing more is asked.
        EXPECT_FALSE(sprite.requestDecode(310, 1));
        bool newestIn = false;
        for (const int i : c.arrival) {
            EXPECT_EQ(sprite.install(results[size_t(i)]), i == 2) << "result for " << heights[i];
            newestIn = newestIn || i == 2;
            EXPECT_EQ(sprite.loaded(), newestIn);
            EXPECT_EQ(sprite.decodeHeight(), newestIn ? std::optional<int>(300) : std::nullopt);
        }
    }

    // A new frame set overtakes a decode of the old one and asks for its own, at the same height too.
    CyclistSprite sprite(config(0, "x/cyclist_"));
    EXPECT_TRUE(sprite.requestDecode(100, 1)->jerseyPaths.isEmpty());
    const std::optional<SpriteDecodeRequest> request = sprite.requestDecode(200, 1);
    ASSERT_TRUE(request);
    sprite.setConfig(config(0, "y/cyclist_"));
    EXPECT_FALSE(sprite.install(SpritePictures{.ticket = request->ticket, .height = 200}));
    EXPECT_FALSE(sprite.loaded());
    const std::optional<SpriteDecodeRequest> again = sprite.requestDecode(200, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->framePaths.front(), "y/cyclist_0001.png");
    EXPECT_TRUE(sprite.install(SpritePictures{.ticket = again->ticket, .height = 200}));
}

TEST(CyclistSprite, ReleasedSourcesDrawTheSameAndANewColourIsDecodedAgain)
{
    SyntheticFrames frames;
    const CyclistSpriteConfig orange{.prefix = frames.prefix(), .kitColor = QColor("#FF8000"), .jerseyLayer = true};
    CyclistSprite kept(orange, SpriteSources::Keep);
    CyclistSprite released(orange, SpriteSources::Release);
    for (CyclistSprite* sprite : {&kept, &released}) {
        sprite->fitHeight(kFrameH, 1);
        sprite->tick(0.0);
    }
    EXPECT_TRUE(kept.holdsSources());
    EXPECT_FALSE(released.holdsSources());
    for (const double phase : {0.0, 0.3, 0.7}) {
        CyclistSpriteConfig turning = orange;
        turning.cadence = 60.0;
        turning.yaw = phase;
        turning.lean = phase / 4.0;
        for (CyclistSprite* sprite : {&kept, &released}) {
            sprite->setConfig(turning);
            sprite->tick(phase);
        }
        EXPECT_EQ(draw(released, QSize(kFrameW, kFrameH), QSize(80, 120), QPointF(20, 10)),
                  draw(kept, QSize(kFrameW, kFrameH), QSize(80, 120), QPointF(20, 10)))
            << phase;
    }

    // Without the sources a new colour needs a decode; the old colour shows until it is installed.
    CyclistSpriteConfig blue = released.config();
    blue.kitColor = QColor("#0000FF");
    blue.yaw = 0.0;
    blue.lean = 0.0;
    blue.cadence = 0.0;
    released.setConfig(blue);
    EXPECT_TRUE(released.needsDecode(kFrameH, 1));
    EXPECT_TRUE(near(draw(released, QSize(kFrameW, kFrameH)).pixel(20, 20), QColor(128, 64, 0), 1));
    const std::optional<SpriteDecodeRequest> request = released.requestDecode(kFrameH, 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->tint, QColor("#0000FF"));
    EXPECT_TRUE(released.install(decodeSpritePictures(*request)));
    EXPECT_FALSE(released.holdsSources());
    EXPECT_TRUE(near(draw(released, QSize(kFrameW, kFrameH)).pixel(20, 20), QColor(0, 0, 128), 1));

    // A colour changed again while the decode ran is laid on from the sources that decode brought.
    blue.kitColor = QColor(Qt::white);
    const std::optional<SpriteDecodeRequest> white = (released.setConfig(blue), released.requestDecode(kFrameH, 1));
    ASSERT_TRUE(white);
    blue.kitColor = QColor("#FF8000");
    released.setConfig(blue);
    EXPECT_FALSE(released.install(decodeSpritePictures(*white)));
    const std::optional<SpriteDecodeRequest> orangeAgain = released.requestDecode(kFrameH, 1);
    ASSERT_TRUE(orangeAgain);
    SpritePictures stale = decodeSpritePictures(*white);
    stale.ticket = orangeAgain->ticket;
    EXPECT_TRUE(released.install(std::move(stale)));
    EXPECT_TRUE(released.holdsSources());
    EXPECT_TRUE(near(draw(released, QSize(kFrameW, kFrameH)).pixel(20, 20), QColor(128, 64, 0), 1));
}

TEST(CyclistSprite, HandsBackThePicturesItReplacesWhenAsked)
{
    SyntheticFrames frames;
    CyclistSprite sprite(CyclistSpriteConfig{.prefix = frames.prefix(), .jerseyLayer = true});
    sprite.fitHeight(kFrameH, 1);
    const std::optional<SpriteDecodeRequest> overtaken = sprite.requestDecode(kFrameH * 2, 1);
    const std::optional<SpriteDecodeRequest> newest = sprite.requestDecode(kFrameH * 3, 1);
    ASSERT_TRUE(overtaken && newest);

    std::vector<QImage> replaced;
    EXPECT_FALSE(sprite.install(decodeSpritePictures(*overtaken), &replaced));
    EXPECT_TRUE(replaced.empty());
    EXPECT_TRUE(sprite.install(decodeSpritePictures(*newest), &replaced));
    // 30 frames, their 30 jersey layers and the 30 frames made ready to draw, all at the old height (the ready ones
    // with a transparent texel round them).
    EXPECT_EQ(replaced.size(), 90u);
    EXPECT_TRUE(std::ranges::all_of(replaced, [](const QImage& image) { return image.height() <= kFrameH + 2; }));
    EXPECT_EQ(sprite.decodeHeight(), kFrameH * 3);
}

TEST(CyclistSpriteView, AResizeReturnsAtOnceAndItsPicturesFollowThroughTheEventLoop)
{
    SyntheticFrames frames;
    FakeClock clock;
    FakeScheduler scheduler(clock);
    CyclistSpriteView view(config(60, frames.prefix()), clock, scheduler);
    view.resize(kFrameW, kFrameH);
    view.grab();
    scheduler.runDue();
    ASSERT_TRUE(test::waitUntil([&view] { return view.sprite().decodeHeight() == kFrameH; }));

    view.resize(kFrameW * 2, kFrameH * 2);
    view.grab();
    scheduler.runDue();
    // Decoded on this thread, the new pictures would be in already.
    EXPECT_EQ(view.sprite().decodeHeight(), kFrameH);
    EXPECT_TRUE(view.sprite().loaded());
    EXPECT_TRUE(test::waitUntil([&view] { return view.sprite().decodeHeight() == kFrameH * 2; }));
}

QColor standInColour(int height)
{
    return QColor(height % 256, 60, 90);
}

// A view's decodes held until the test lets each go, one per height. Each records the thread it ran on and
// answers with 30 copies of one flat picture of its height in standInColour(), whose pixels are freed (and seen
// freed) once nothing holds the result any more.
class HeldDecodes {
public:
    explicit HeldDecodes(std::initializer_list<int> heights) : m_state(std::make_shared<State>())
    {
        for (const int h : heights)
            m_state->held.try_emplace(h);
        // Several decodes wait at once; a small pool would queue the one to be let go behind the held ones.
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(std::max(pool->maxThreadCount(), int(heights.size()) + 1));
    }
    ~HeldDecodes()
    {
        for (auto& entry : m_state->held)
            release(entry.first);
    }
    HeldDecodes(const HeldDecodes&) = delete;
    HeldDecodes& operator=(const HeldDecodes&) = delete;

    CyclistSpriteView::Decoder decoder() const
    {
        return [state = m_state](const SpriteDecodeRequest& request) {
            Held& held = state->held.at(request.height);
            held.thread = QThread::currentThread();
            held.gate.wait();
            const int width = std::max(1, kFrameW * request.height / kFrameH);
            // The pixels live as long as the picture: the view may let it go on the pool after the test has ended.
            auto* traced = new Traced{std::vector<quint32>(size_t(width) * size_t(request.height)), held.resultGone};
            QImage picture(
                reinterpret_cast<uchar*>(traced->pixels.data()), width, request.height, width * 4,
                QImage::Format_ARGB32_Premultiplied,
                [](void* info) {
                    auto* gone = static_cast<Traced*>(info);
                    gone->flag->store(true);
                    delete gone;
                },
                traced);
            picture.fill(standInColour(request.height));
            return SpritePictures{.ticket = request.ticket,
                                  .height = request.height,
                                  .frames = std::vector<QImage>(size_t(request.framePaths.size()), picture)};
        };
    }
    void release(int height)
    {
        Held& held = m_state->held.at(height);
        if (!held.released)
            held.go.set_value();
        held.released = true;
    }
    bool started(int height) const { return m_state->held.at(height).thread.load() != nullptr; }
    QThread* thread(int height) const { return m_state->held.at(height).thread.load(); }
    bool resultGone(int height) const { return m_state->held.at(height).resultGone->load(); }

private:
    struct Traced {
        std::vector<quint32> pixels;
        std::shared_ptr<std::atomic<bool>> flag;
    };
    struct Held {
        std::promise<void> go;
        std::shared_future<void> gate = go.get_future().share();
        bool released = false; // the test's thread only
        std::atomic<QThread*> thread{nullptr};
        std::shared_ptr<std::atomic<bool>> resultGone = std::make_shared<std::atomic<bool>>(false);
    };
    // The map is filled before any decode starts and only looked up afterwards.
    struct State {
        std::map<int, Held> held;
    };
    std::shared_ptr<State> m_state;
};

// Lays the view out `height` high and lets the frame after it start a decode.
void showAt(CyclistSpriteView& view, FakeScheduler& scheduler, int height)
{
    view.resize(kFrameW * height / kFrameH, height);
    view.grab();
    scheduler.runDue();
}

TEST(CyclistSpriteView, DecodesOnThePoolWhileTheOldPicturesKeepShowing)
{
    HeldDecodes held({100, 200});
    FakeClock clock;
    FakeScheduler scheduler(clock);
    CyclistSpriteView view(config(0, "x/cyclist_"), clock, scheduler);
    view.setDecoder(held.decoder());
    held.release(100);
    showAt(view, scheduler, 100);
    ASSERT_TRUE(test::waitUntil([&view] { return view.sprite().decodeHeight() == 100; }));

    showAt(view, scheduler, 200);
    ASSERT_TRUE(test::waitUntil([&held] { return held.started(200); }));
    EXPECT_NE(held.thread(200), QThread::currentThread());
    EXPECT_NE(held.thread(100), QThread::currentThread());
    // While it runs, frames still show the old pictures (fitted to the new box), never the progress ring.
    EXPECT_TRUE(view.sprite().loaded());
    EXPECT_EQ(view.sprite().decodeHeight(), 100);
    EXPECT_TRUE(near(view.grab().toImage().pixel(40, 100), standInColour(100)));

    held.release(200);
    EXPECT_TRUE(test::waitUntil([&view] { return view.sprite().decodeHeight() == 200; }));
}

TEST(CyclistSpriteView, OnlyTheLatestSizesPicturesAreInstalled)
{
    struct Case {
        std::array<int, 3> releaseOrder;
    };
    const Case cases[] = {{{400, 200, 300}}, {{200, 300, 400}}, {{300, 400, 200}}};
    for (const Case& c : cases) {
        HeldDecodes held({100, 200, 300, 400});
        FakeClock clock;
        FakeScheduler scheduler(clock);
        CyclistSpriteView view(config(0, "x/cyclist_"), clock, scheduler);
        view.setDecoder(held.decoder());
        held.release(100);
        showAt(view, scheduler, 100);
        ASSERT_TRUE(test::waitUntil([&view] { return view.sprite().decodeHeight() == 100; }));

        // Three quick resizes, each overtaking the one before.
        for (const int h : {200, 300, 400}) {
            showAt(view, scheduler, h);
            ASSERT_TRUE(test::waitUntil([&held, h] { return held.started(h); })) << h;
        }
        bool latestIn = false;
        for (const int h : c.releaseOrder) {
            held.release(h);
            latestIn = latestIn || h == 400;
            if (h == 400)
                ASSERT_TRUE(test::waitUntil([&view] { return view.sprite().decodeHeight() == 400; }));
            else // An overtaken result is let go, not kept.
                ASSERT_TRUE(test::waitUntil([&held, h] { return held.resultGone(h); })) << h;
            EXPECT_EQ(view.sprite().decodeHeight(), latestIn ? 400 : 100) << "after the result for " << h;
        }
    }
}

TEST(CyclistSpriteView, DestroyedDuringADecodeLetsTheResultGo)
{
    HeldDecodes held({100});
    FakeClock clock;
    FakeScheduler scheduler(clock);
    auto view = std::make_unique<CyclistSpriteView>(config(60, "x/cyclist_"), clock, scheduler);
    view->setDecoder(held.decoder());
    showAt(*view, scheduler, 100);
    ASSERT_TRUE(test::waitUntil([&held] { return held.started(100); }));

    view.reset();
    held.release(100);
    // The result comes back to nobody and is freed; under ASan any touch of the gone view would fail here.
    EXPECT_TRUE(test::waitUntil([&held] { return held.resultGone(100); }));
}

} // namespace
} // namespace kestrovel
