#pragma once

#include "domain/recorded_session.h"
#include "ui/kit/cached_layer.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kestrovel {

struct PowerCurveInputs {
    // Shared with the ride that owns them; compared by identity, so the chart is drawn again only for other samples.
    std::shared_ptr<const std::vector<RecordedSample>> samples;
    std::optional<int> ftpWatts;
    QColor lineColor;
    QColor baseColor;
    QColor ftpColor;

    bool operator==(const PowerCurveInputs&) const = default;
};

// The samples gathered into buckets across a width: the largest power of each, an absent power counting 0.
struct PowerCurveBuckets {
    std::vector<int> maxima;
    int peak = 0;

    bool operator==(const PowerCurveBuckets&) const = default;
};

// b = min(samples, whole pixels of `width`) buckets; sample i of n goes to bucket (b * i) / n. Empty without samples
// or width.
PowerCurveBuckets powerCurveBuckets(const std::vector<RecordedSample>& samples, double width);

// The ride's power over its length: a line through the bucket maxima over an area that fades downwards, a hairline
// base and, when it fits under the top, the FTP as a line. The peak stands at a tenth below the top. Nothing is
// drawn without samples, without width or without any power.
void paintPowerCurve(QPainter& painter, QSizeF size, const PowerCurveInputs& inputs);

// The chart as a widget of fixed height; the picture is kept until the inputs or the size change.
class PowerCurveView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 180;

    explicit PowerCurveView(QWidget* parent = nullptr);

    void setInputs(PowerCurveInputs inputs);
    const PowerCurveInputs& inputs() const { return m_inputs; }
    int pictureDraws() const { return m_picture.draws(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PowerCurveInputs m_inputs;
    CachedLayer<PowerCurveInputs> m_picture;
};

} // namespace kestrovel
