#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/metric_key.h"
#include "erg/workout_runner.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/gaussian_blur.h"
#include "ui/kit/icon.h"
#include "ui/kit/theme.h"
#include "ui/ride/metric_overlay.h"
#include "ui/views/workout_graph.h"
#include "ui/kit/frame_display.h"
#include "ui/workout_ride/ride_readouts.h"

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QPainter;

namespace kestrovel {

class Animation;
class Button;
class EndButton;
class MotionPreference;

// The step sign ("cartel-paso") with its time row ("paso-transcurrido", "paso-restante") and progress bar
// ("paso-barra"); the row and the bar only with a current step.
class TargetBar : public FrameDisplay<TargetSignFrame> {
public:
    explicit TargetBar(Theme theme = {}, QWidget* parent = nullptr);

    void setSign(const TargetSignFrame& sign);
    QWidget* riddenPart() const { return m_ridden; }
    QWidget* leftPart() const { return m_left; }
    QWidget* barPart() const { return m_bar; }
    QString riddenText() const { return m_ridden->frame().text; }
    QString leftText() const { return m_left->frame().text; }
    double barFill() const { return m_bar->frame().fill; }
    // clamp(0.28 x width, 8, 80): how far the title and target stay from the sides.
    static double inset(double width);

protected:
    void resizeEvent(QResizeEvent* event) override;

public:
    struct Figure {
        QString text;
        Qt::Alignment alignment = Qt::AlignLeft;
        QColor color;
        bool operator==(const Figure&) const = default;
    };
    struct Bar {
        double fill = 0.0;
        QColor color;
        QColor track;
        bool operator==(const Bar&) const = default;
    };

private:
    void place();

    Theme m_theme;
    FrameDisplay<Figure>* m_ridden = nullptr;
    FrameDisplay<Figure>* m_left = nullptr;
    FrameDisplay<Bar>* m_bar = nullptr;
};

// The cockpit's big power readout and, when the workout asks for a cadence anywhere, the cadence readout.
struct CentralReadoutsFrame {
    Readout power;
    std::optional<Readout> cadence;
    QColor text;
    QColor secondary;

    bool operator==(const CentralReadoutsFrame&) const = default;
};
CentralReadoutsFrame centralReadoutsFrame(const TrainerMetrics& latest, int target, std::optional<int> cadenceTarget,
                                          bool showCadence, const Theme& theme);
// Natural size of the readouts; they are centred and scaled down to fit their area.
QSizeF centralReadoutsSize(const CentralReadoutsFrame& frame, const Theme& theme);

// Figures of 60 and 90 px are past the raster engine's glyph cache, so each new reading filled the outlines of its
// glyphs again. Here each character is kept as a picture per font, colour and device scale, and a figure is laid
// out from those pictures by the characters' advances (the readout fonts have tabular figures, so no pair is
// kerned). UI thread; one per display.
class FigurePictures {
public:
    // Draws `text` right-aligned and centred vertically in `box`, as drawText would. A painter that rotates or
    // shears draws the text itself.
    void draw(QPainter& painter, const QRectF& box, const QFont& font, const QString& text, const QColor& color);
    // How many character pictures were drawn.
    int draws() const { return m_draws; }

private:
    struct Character {
        QImage picture;
        double advance = 0.0;
    };
    QHash<QString, Character> m_pictures;
    int m_draws = 0;
};

// With `figures` the big figures come from kept character pictures.
void paintCentralReadouts(QPainter& painter, QSizeF area, const CentralReadoutsFrame& frame, const Theme& theme,
                          FigurePictures* figures = nullptr);

// The cockpit's side panel: heart rate, and the cadence when no step asks for one.
struct SidePanelFrame {
    QString heartRate;
    std::optional<QString> cadence;

    bool operator==(const SidePanelFrame&) const = default;
};
SidePanelFrame sidePanelFrame(const TrainerMetrics& latest, bool showCadence);
inline constexpr double kSidePanelWidth = 118.0;
void paintSidePanel(QPainter& painter, QSizeF area, const SidePanelFrame& frame, const Theme& theme);

void paintTelemetryStrip(QPainter& painter, QSizeF area, const TelemetryTexts& texts, const Theme& theme);

// A 38 px round button with a white icon and a faint white ring, for the intensity pill.
class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(Icon icon, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon m_icon;
    CachedLayer<int> m_picture;
};

struct IntensityFrame {
    QString percent;
    QColor color;
    bool operator==(const IntensityFrame&) const = default;
};

// The intensity pill: minus, the percentage over "INTENSIDAD", plus. The buttons step the runner's bias.
class IntensityControl : public FrameDisplay<IntensityFrame> {
public:
    IntensityControl(WorkoutRunner& runner, Theme theme = {}, QWidget* parent = nullptr);
    void setPercent(int percent);
    RoundIconButton* minus() const { return m_minus; }
    RoundIconButton* plus() const { return m_plus; }
    QSize sizeHint() const override { return {6 + 38 + 74 + 38 + 6, 50}; }

private:
    Theme m_theme;
    RoundIconButton* m_minus = nullptr;
    RoundIconButton* m_plus = nullptr;
};

// The page's four actions.
struct RideViewActions {
    std::function<void(MetricKey)> selectMetric;
    std::function<void()> start;
    std::function<void()> skip;
    std::function<void()> end;
};

// Pause or resume, skip and end while a workout runs; "Empezar" otherwise.
class TopControls : public QWidget {
    Q_OBJECT
public:
    TopControls(const Clock& clock, Scheduler& scheduler, WorkoutRunner& runner, RideViewActions actions,
                Theme theme = {}, QWidget* parent = nullptr);

    void setMode(TopControlsMode mode);
    TopControlsMode mode() const { return m_mode; }
    Button* pauseButton() const { return m_pause; }
    Button* skipButton() const { return m_skip; }
    EndButton* endButton() const { return m_end; }
    Button* startButton() const { return m_start; }
    QSize sizeHint() const override;

private:
    void place();

    WorkoutRunner& m_runner;
    RideViewActions m_actions;
    TopControlsMode m_mode = TopControlsMode::Start;
    Button* m_pause = nullptr;
    Button* m_skip = nullptr;
    EndButton* m_end = nullptr;
    Button* m_start = nullptr;
};

// The workout graph with the ridden line and, when metrics are selected, their overlay; drawn at `opacity`.
class GraphStrip : public QWidget {
    Q_OBJECT
public:
    explicit GraphStrip(double opacity, QWidget* parent = nullptr);
    void setInputs(WorkoutGraphInputs graph, MetricOverlayInputs overlay);
    const WorkoutGraphInputs& graph() const { return m_graph; }
    const MetricOverlayInputs& overlay() const { return m_overlay; }
    int blockDraws() const { return m_layers.blockDraws(); }
    // How many times the strip's combined picture was drawn.
    int pictureDraws() const { return m_pictureDraws; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_opacity;
    WorkoutGraphInputs m_graph;
    MetricOverlayInputs m_overlay;
    WorkoutGraphLayers m_layers;
    MetricOverlayPainter m_overlayPainter;
    // The graph at its opacity with the overlay over it, drawn again only after new inputs or another size, so a
    // frame blends one picture.
    QImage m_picture;
    bool m_dirty = true;
    int m_pictureDraws = 0;
};

} // namespace kestrovel
