#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/metric_key.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/gaussian_blur.h"
#include "ui/kit/icon.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace kestrovel {

class Animation;
class MotionPreference;

// One of the six live power zones. These are not the workout zones of a step: the live ones split the top into
// three and start Z4 at 0.91.
struct LiveZone {
    QString text;
    QColor color;
    // How much of the zone bar is filled, 0 to 1.
    double fill = 0.0;

    bool operator==(const LiveZone&) const = default;
};

// The zone of `power` at `ftp`: "—" in grey with an empty bar without power or with an FTP below 1.
LiveZone liveZone(std::optional<int> power, int ftp);

// The colour of the grade reading and its ramp icon.
QColor gradeColor(double gradePercent);

// What the cluster shows. Absent readings show "--".
struct BroadcastReadings {
    std::optional<int> power;    // W
    std::optional<int> avgPower; // W
    int ftp = 0;                 // W
    double speedKmh = 0.0;
    std::optional<int> heartRate; // bpm
    std::optional<int> cadence;   // rpm
    // Only route rides have a grade; without one the reading is left out.
    std::optional<double> gradePercent;
    // The metric keys shown on the overlay.
    QSet<MetricKey> selected;

    bool operator==(const BroadcastReadings&) const = default;
};

// One secondary reading as drawn.
struct SecondaryStat {
    // None for the grade, which cannot be selected.
    std::optional<MetricKey> key;
    QString value;
    QString unit;
    QColor accent;
    // "8" characters the value's box is at least as wide as, so the row does not jump while figures change.
    int digits = 3;
    // Width of the selection underline now, 0 to 26.
    double underline = 0.0;

    bool operator==(const SecondaryStat&) const = default;
};

// One frame of the cluster: the texts, the colours and where the animations stand.
struct BroadcastClusterFrame {
    QString power;
    QString avgPower;
    LiveZone zone;
    std::vector<SecondaryStat> stats;
    // The grade's colour, for its ramp icon; only with a grade.
    QColor gradeColor;
    double powerOpacity = 0.96;

    bool operator==(const BroadcastClusterFrame&) const = default;
};

// The texts of `readings` with every animation at rest.
BroadcastClusterFrame broadcastClusterFrame(const BroadcastReadings& readings);

// Where the parts of a frame stand, from the cluster's top-left corner.
struct BroadcastClusterLayout {
    QRectF powerBlock; // tappable anywhere, the zone bar included
    QRectF tile;
    QRectF powerText;
    QRectF watts;
    QRectF avgLabel;
    QRectF avgValue;
    QRectF zoneBar;
    QRectF zoneTrack;
    struct Stat {
        QRectF bounds; // the whole reading, what a tap hits
        QRectF icon;
        QRectF value;
        QRectF unit;
        QRectF underline; // at full width
    };
    std::vector<Stat> stats;
    QSizeF size;
};

// The width of `digits` "8" characters in `font`: the least a readout's box takes.
double widthOf(int digits, const QFont& font);

BroadcastClusterLayout broadcastClusterLayout(const BroadcastClusterFrame& frame, const Theme& theme);

// Draws the cluster; the glows are kept in `glows` when given.
void paintBroadcastCluster(QPainter& painter, const BroadcastClusterFrame& frame, const Theme& theme,
                           BlurCache* glows = nullptr);

// The live readings of both rides in the look of a television overlay: power with its zone bar, then speed,
// heart rate, cadence and, on routes, the grade. The ride pages draw it at 80 %, shrunk further when it is wider
// than they allow, and place it by its bottom-left corner; the widget sizes itself to the drawn cluster. A left
// click on power, speed, heart rate or cadence hands its key to `onSelect`; the grade takes no clicks. The
// selection fades the power block in over 150 ms and grows a reading's underline over 160 ms, on the injected
// clock, with frame timers that run only while something moves.
class BroadcastCluster : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kPowerFade{150};
    static constexpr Millis kUnderlineGrowth{160};
    static constexpr double kUnderlineWidth = 26.0;
    static constexpr double kDrawScale = 0.8;

    // The clock, scheduler and motion preference must outlive the cluster.
    BroadcastCluster(const Clock& clock, Scheduler& scheduler, const MotionPreference& motion,
                     std::function<void(MetricKey)> onSelect, Theme theme = {}, QWidget* parent = nullptr);

    // `maxWidth` is the widest the cluster may be before it is drawn at 80 %.
    void setReadings(const BroadcastReadings& readings, double maxWidth);
    const BroadcastReadings& readings() const { return m_readings; }
    double drawScale() const { return m_scale; }
    // The cluster as drawn now, the animations where they stand.
    BroadcastClusterFrame frame() const;
    // Whether a selection animation is running.
    bool isAnimating() const;
    // The key of the reading under `point`, in the widget's coordinates, if it takes clicks.
    std::optional<MetricKey> keyAt(QPointF point) const;
    int pictureDraws() const { return m_picture.draws(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A value eased from where it stands to a new end.
    struct Motion {
        Animation* animation = nullptr;
        double from = 0.0;
        double to = 0.0;
        double value = 0.0;
    };
    void moveTo(Motion& motion, double to);

    std::function<void(MetricKey)> m_onSelect;
    Theme m_theme;
    BroadcastReadings m_readings;
    // The texts of the readings with every animation at rest.
    BroadcastClusterFrame m_frame;
    BroadcastClusterLayout m_layout;
    double m_scale = kDrawScale;
    Motion m_power;
    // Speed, heart rate, cadence.
    std::array<Motion, 3> m_underlines;
    BlurCache m_glows{24};
    struct PictureKey {
        BroadcastClusterFrame frame;
        double scale = 0;
        bool operator==(const PictureKey&) const = default;
    };
    CachedLayer<PictureKey> m_picture;
};

} // namespace kestrovel
