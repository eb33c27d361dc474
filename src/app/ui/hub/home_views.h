#pragma once

#include "ui/hub/home_model.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/icon.h"
#include "ui/kit/theme.h"
#include "ui/views/route_profile.h"
#include "ui/views/workout_graph.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace kestrovel {

class L10n;

inline const QColor kWorkoutAccent = QColor::fromRgba(0xFFF97316);
inline const QColor kFreeRideAccent = QColor::fromRgba(0xFFF2A066);
inline const QColor kWorkoutDoorBackground = QColor::fromRgba(0xE62A1810);
inline const QColor kFreeRideDoorBackground = QColor::fromRgba(0xE6161E32);
inline const QString kHomeSkyAsset = QStringLiteral("assets/route/home_still.jpg");
inline constexpr double kHomeSkyBlur = 3.5;
inline constexpr double kCompanionTileSize = 44.0;

// The door marks: drawn, never read out.
void paintWorkoutStructureMark(QPainter& painter, const QRectF& box);
void paintCourseProfileMark(QPainter& painter, const QRectF& box);
QSizeF doorMarkSize(bool tall);

// The background: page colour, the photograph when there is one (already placed and blurred for this size), and
// the gradient over it.
void paintHomeSky(QPainter& painter, QSizeF size, const QImage& blurredPhoto);
// The photograph covering `pixels`, aligned at (0, -0.12), enlarged 1.03 times about the centre and blurred with
// its edges clamped. `scale` is the device pixel ratio that `pixels` is at. Blurred from a copy at half the
// logical size: the blur hides the lost detail and costs a quarter.
QImage placeHomeSky(const QImage& photo, QSize pixels, double scale = 1.0);
// The blurred photograph kept for one window size.
class HomeSkyCache {
public:
    const QImage& get(const QImage& photo, QSize pixels, double scale = 1.0);
    int draws() const { return m_draws; }

private:
    QSize m_pixels;
    qint64 m_photoKey = 0;
    QImage m_image;
    int m_draws = 0;
};

// The companion tile: the phone-link icon in primary when connected, else in the secondary-text colour, the
// border in the same colour at alpha 0.55.
QColor companionTileColour(bool connected, const Theme& theme);
void paintCompanionTile(QPainter& painter, const QRectF& box, bool connected, const Theme& theme);

struct ProfileChipFrame {
    QString initials;
    QString title;
    QString detail;
    QColor avatarFill;
    QColor avatarInk;

    bool operator==(const ProfileChipFrame&) const = default;
};
ProfileChipFrame profileChipFrame(const std::optional<CyclistProfile>& profile, const L10n& l10n, const Theme& theme);
// The width that shows both lines whole.
double profileChipWidth(const ProfileChipFrame& frame, const Theme& theme);
void paintProfileChip(QPainter& painter, const QRectF& box, const ProfileChipFrame& frame, const Theme& theme);

// One offer inside a door.
struct OfferFrame {
    QString kicker;
    QColor kickerColour;
    QString name;
    int maxNameLines = 4;
    QString meta;
    bool compact = false;
    std::optional<WorkoutGraphInputs> workoutGraph;
    std::optional<RouteProfileInputs> routeGraph;

    bool operator==(const OfferFrame&) const = default;
};

enum class DoorMark { WorkoutStructure, CourseProfile };

// A door, plain (no offers) or holding offers.
struct DoorFrame {
    QString kicker;
    QString title;       // plain door
    QString hint;        // plain door
    QString buttonLabel; // door with offers
    std::vector<OfferFrame> offers;
    DoorMark mark = DoorMark::WorkoutStructure;
    QColor accent;
    QColor background;
    bool enabled = true;
    bool tall = false;

    bool operator==(const DoorFrame&) const = default;
};

// Where the parts of a door stand inside `size`.
struct DoorGeometry {
    QRectF tile;
    QRectF mark;
    std::vector<QRectF> offers;
    // The graph of each offer; empty where none is drawn.
    std::vector<QRectF> graphs;
    // The lines each offer's name may take. A tall door too short for all its offers shows the first ones only.
    std::vector<int> nameLines;
    QRectF button;
};
DoorGeometry doorGeometry(const DoorFrame& frame, QSizeF size, const Theme& theme);
// The height of an offer's kicker, name (wrapped to `width`, at most `maxNameLines`) and figures, without padding.
double offerTextHeight(const OfferFrame& offer, int maxNameLines, double width, const Theme& theme);
inline constexpr double kOfferPadding = 10.0;
double doorNaturalHeight(const DoorFrame& frame, double width, const Theme& theme);
void paintDoor(QPainter& painter, QSizeF size, const DoorFrame& frame, const Theme& theme);

// A door drawn once and reused while its frame, size and scale hold: a repaint of the hub then draws two images
// instead of laying out texts and graphs again.
class DoorPicture {
public:
    const QImage& get(const DoorFrame& frame, QSizeF size, double scale, const Theme& theme)
    {
        return m_layer.get(frame, size, scale, [&](QPainter& painter) { paintDoor(painter, size, frame, theme); });
    }
    int draws() const { return m_layer.draws(); }

private:
    CachedLayer<DoorFrame> m_layer;
};

DoorFrame workoutDoorFrame(const HomeModel& model, bool tall, const L10n& l10n);
DoorFrame freeRideDoorFrame(const HomeModel& model, bool tall, const L10n& l10n);

struct DestinationItem {
    Icon icon;
    QString label;
    HomeDestination destination;
};
std::vector<DestinationItem> destinationItems(bool signedIn, const L10n& l10n);
inline constexpr double kDestinationWidth = 96.0;
inline constexpr double kDestinationsHeight = 76.0;
// Each item's box: shared equally when wide, else 96 px each.
std::vector<QRectF> destinationRects(int count, double width, bool wide);
void paintDestinations(QPainter& painter, QSizeF size, const std::vector<DestinationItem>& items, bool wide,
                       const Theme& theme);

} // namespace kestrovel
