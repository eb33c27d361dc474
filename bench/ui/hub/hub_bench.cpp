// The hub at 1920 x 1080: a full repaint with warm caches within 4 ms, the companion tile alone on a status change,
// and the blurred sky made once per window size within 50 ms.

#include "domain/course_route.h"
#include "domain/workout_catalog.h"
#include "l10n/l10n.h"
#include "ui/hub/home_views.h"
#include "ui/kit/gaussian_blur.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Paints the hub and its costlier parts straight into images, with no window or event loop. The
// full repaint builds its door, chip and destination frames by hand once and passes them to
// paintHub, which paints from the sky forward. The sky cache and the door pictures live across the
// passes of that run, and their draw counts are reported beside the time. The other runs time one
// piece alone: the companion tile, the sky made for a given size, and the blur at full size.
constexpr QSize kFrame{1920, 1080};

// A photograph-like picture: a sky gradient with hills, so that the blur has detail to spread.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(90, 140, 200));
    sky.setColorAt(1, QColor(230, 200, 160));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    // The hills overlap: at 1280 px wide the centres are 32 px apart and the radius is about 107
    // px. The colours stay within range, with red reaching 40 + 39 * 3 = 157.
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor(40 + i * 3, 90 + i, 50, 200));
        p.drawEllipse(QPointF(i * size.width() / 40.0, size.height() * 0.8), size.width() / 12.0, size.height() / 5.0);
    }
    return image;
}

Workout builtIn(int index)
{
    return workoutCatalog().at(std::size_t(index)).toWorkout(u"es");
}

// Only the name and the graph follow the index; the meta text is fixed, whatever workout is
// chosen.
OfferFrame workoutOffer(int index, bool compact)
{
    return OfferFrame{.kicker = QStringLiteral("HOY"),
                      .kickerColour = kWorkoutAccent,
                      .name = builtIn(index).name,
                      .maxNameLines = 2,
                      .meta = QStringLiteral("60 min · TSS 70"),
                      .compact = compact,
                      .workoutGraph = WorkoutGraphInputs{.workout = builtIn(index), .ftp = 250}};
}

OfferFrame routeOffer(const CourseRoute& route)
{
    return OfferFrame{.kicker = QStringLiteral("SALIDA"),
                      .kickerColour = kFreeRideAccent,
                      .name = route.name,
                      .maxNameLines = 1,
                      .meta = QStringLiteral("50.0 km  ·  ↑420 m"),
                      .compact = true,
                      .routeGraph = RouteProfileInputs{.route = route, .color = kFreeRideAccent}};
}

// Must outlive the single frame, since the pictures kept here are what later passes reuse.
struct DoorPictures {
    DoorPicture workout;
    DoorPicture ride;
};

// The order is back to front, as the sky fills the frame and would cover anything painted before
// it.
void paintHub(QPainter& p, const QImage& sky, DoorPictures& pictures, const DoorFrame& workout, const DoorFrame& ride,
              const ProfileChipFrame& chip, const std::vector<DestinationItem>& destinations, const Theme& theme)
{
    paintHomeSky(p, kFrame, sky);
    paintCompanionTile(p, QRectF(1560, 16, 44, 44), true, theme);
    paintProfileChip(p, QRectF(1614, 14, 278, 48), chip, theme);
    // Two margins of 28 px and a gap of 16 px leave 924 px for each door. The second starts at 28
    // + 924 + 16 = 968 and ends at 1892, the right edge of the profile chip as well.
    const QSizeF door((1920 - 56 - 16) / 2.0, 820);
    p.drawImage(QPointF(28, 80), pictures.workout.get(workout, door, 1.0, theme));
    p.drawImage(QPointF(28 + door.width() + 16, 80), pictures.ride.get(ride, door, 1.0, theme));
    p.save();
    // paintDestinations takes a size and no position, so the origin is moved to 20 px below the
    // doors, which end at 900. The save and restore keep that shift from reaching later painting.
    p.translate(28, 920);
    paintDestinations(p, QSizeF(1864, kDestinationsHeight), destinations, true, theme);
    p.restore();
}

void BM_HubFullRepaint(benchmark::State& state)
{
    const Theme theme;
    const L10nEs l10n;
    // Declared outside the loop, so the first pass makes the sky and later ones can reuse it.
    HomeSkyCache cache;
    const QImage picture = photo(QSize(1280, 720));
    DoorFrame workout{.kicker = l10n.workoutKicker(),
                      .buttonLabel = l10n.chooseAnother(),
                      .accent = kWorkoutAccent,
                      .background = kWorkoutDoorBackground,
                      .tall = true};
    workout.offers = {workoutOffer(0, true), workoutOffer(1, true)};
    const CourseRoute demo = buildDemoCircuit();
    // A copy under another name gives the ride door a second offer with the same profile to draw.
    CourseRoute other = demo;
    other.name = QStringLiteral("Circuito 3D");
    DoorFrame ride{.kicker = l10n.freeRideKicker(),
                   .buttonLabel = l10n.chooseAnother(),
                   .mark = DoorMark::CourseProfile,
                   .accent = kFreeRideAccent,
                   .background = kFreeRideDoorBackground,
                   .tall = true};
    ride.offers = {routeOffer(demo), routeOffer(other)};
    const ProfileChipFrame chip{.initials = QStringLiteral("BR"),
                                .title = QStringLiteral("Bea Ruiz"),
                                .detail = QStringLiteral("FTP 250 W · 3.45 W/kg"),
                                .avatarFill = theme.primary,
                                .avatarInk = theme.onPrimary};
    const std::vector<DestinationItem> destinations = destinationItems(true, l10n);
    DoorPictures pictures;
    QImage frame(kFrame, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Clearing the frame is part of the measured time.
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        paintHub(p, cache.get(picture, kFrame), pictures, workout, ride, chip, destinations, theme);
    }
    // Totals for the run, not averages: one sky draw and two door draws mean each picture was made
    // once and then reused.
    state.counters["sky_draws"] = cache.draws();
    state.counters["door_draws"] = pictures.workout.draws() + pictures.ride.draws();
}
BENCHMARK(BM_HubFullRepaint)->Unit(benchmark::kMillisecond);

// What a status change repaints: the 44 px tile alone.
void BM_HubCompanionTile(benchmark::State& state)
{
    const Theme theme;
    QImage tile(QSize(44, 44), QImage::Format_ARGB32_Premultiplied);
    bool connected = false;
    for (auto _ : state) {
        tile.fill(Qt::transparent);
        QPainter p(&tile);
        paintCompanionTile(p, QRectF(0, 0, 44, 44), connected, theme);
        // Alternates the state, so both looks of the tile are timed equally often.
        connected = !connected;
    }
}
BENCHMARK(BM_HubCompanionTile)->Unit(benchmark::kMicrosecond);

// Once per window size: place, blur and scale the photograph. Arg: device pixel ratio.
void BM_HubSkyPerSize(benchmark::State& state)
{
    const QImage picture = photo(QSize(1920, 1080));
    // The ratio scales the target but not the photograph: with 2 the sky is made at 3840 x 2160
    // from a 1920 x 1080 picture.
    const QSize pixels = kFrame * int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(placeHomeSky(picture, pixels, double(state.range(0))));
}
BENCHMARK(BM_HubSkyPerSize)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The cost the half-size copy avoids: the same blur over the full frame.
void BM_HubSkyFullSizeBlur(benchmark::State& state)
{
    // The same source size as the per-size run, so this time can be set against that run at ratio
    // 1.
    const QImage picture = photo(kFrame);
    for (auto _ : state)
        benchmark::DoNotOptimize(gaussianBlur(picture, kHomeSkyBlur));
}
BENCHMARK(BM_HubSkyFullSizeBlur)->Unit(benchmark::kMillisecond);

} // namespace
