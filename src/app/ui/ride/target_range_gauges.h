#pragma once

#include "ui/kit/cached_layer.h"
#include "ui/kit/gaussian_blur.h"
#include "ui/kit/icon.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QPainter;

namespace kestrovel {

// The scale of one gauge around a positive target t: from t - 26 % at the bottom (never below 0) to t + 26 % at
// the top, with the band of t ± 10 % filling its middle 20/52.
struct TargetScale {
    double min = 0.0;
    double max = 1.0;
    double lo = 0.0;
    double hi = 0.0;

    // None for a target below 1, which has no gauge.
    static std::optional<TargetScale> forTarget(double target);
    // Where `x` stands, 0 at `min` and 1 at `max`, pinned at both ends.
    double frac(double x) const;
    // The y of `x` on a track `height` high: `max` at the top.
    double y(double x, double height) const;
    bool contains(double x) const { return lo <= x && x <= hi; }

    bool operator==(const TargetScale&) const = default;
};

// What the track of a gauge is drawn from.
struct GaugeTrackFrame {
    double height = 0.0;
    double inset = 6.0;
    double width = 56.0;
    double yHi = 0.0;
    double yLo = 0.0;
    std::optional<double> yValue;
    QColor band;

    bool operator==(const GaugeTrackFrame&) const = default;
};

// The track, its band and the two chevrons at the value, on a canvas (inset + width + inset) wide.
void paintGaugeTrack(QPainter& painter, const GaugeTrackFrame& frame);

// The band's green: brighter while the value is inside it.
QColor gaugeBandColor(bool inBand);

// One vertical gauge, 68 px wide and as high as it is given: the target's band, the value written over it and
// marked by two chevrons. Takes no clicks. The track is drawn again only when it changes.
class TargetRangeGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 68;

    TargetRangeGauge(Icon icon, Theme theme = {}, QWidget* parent = nullptr);

    // `target` must be 1 or more.
    void setReading(std::optional<double> value, double target);
    std::optional<double> value() const { return m_value; }
    TargetScale scale() const { return m_scale; }
    bool inBand() const { return m_value && m_scale.contains(*m_value); }
    // "215", or "–" without a value.
    QString label() const;
    GaugeTrackFrame trackFrame() const;
    int trackDraws() const { return m_track.draws(); }

    QSize sizeHint() const override { return {kWidth, 200}; }
    QSize minimumSizeHint() const override { return {kWidth, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon m_icon;
    Theme m_theme;
    std::optional<double> m_value;
    TargetScale m_scale;
    CachedLayer<GaugeTrackFrame> m_track;
    BlurCache m_shadows{24};
};

struct TargetRangeInputs {
    std::optional<int> power;         // W
    int target = 0;                   // W
    std::optional<int> cadence;       // rpm
    std::optional<int> cadenceTarget; // rpm

    bool operator==(const TargetRangeInputs&) const = default;
};

// How the rider's power, and the cadence on steps with a cadence target, sit against the step's target: a power
// gauge ("medidor-potencia") and, 14 px to its right, a cadence gauge ("medidor-cadencia"). Nothing without a
// power target; the power gauge alone without a cadence target. Takes no clicks.
class TargetRangeGauges : public QWidget {
    Q_OBJECT
public:
    explicit TargetRangeGauges(Theme theme = {}, QWidget* parent = nullptr);

    void setInputs(const TargetRangeInputs& inputs);
    const TargetRangeInputs& inputs() const { return m_inputs; }
    TargetRangeGauge* powerGauge() const { return m_power; }
    TargetRangeGauge* cadenceGauge() const { return m_cadence; }

private:
    TargetRangeInputs m_inputs;
    TargetRangeGauge* m_power = nullptr;
    TargetRangeGauge* m_cadence = nullptr;
};

} // namespace kestrovel
