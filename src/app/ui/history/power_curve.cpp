#include "ui/history/power_curve.h"

#include "ui/kit/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace kestrovel {

PowerCurveBuckets powerCurveBuckets(const std::vector<RecordedSample>& samples, double width)
{
    PowerCurveBuckets out;
    if (samples.empty() || !(width > 0.0))
        return out;
    const qint64 n = qint64(samples.size());
    const qint64 b = std::min<qint64>(n, qint64(std::floor(width)));
    if (b <= 0)
        return out;
    out.maxima.assign(std::size_t(b), 0);
    for (qint64 i = 0; i < n; ++i) {
        // 64-bit: b * i overflows an int for long rides on wide charts.
        int& bucket = out.maxima[std::size_t((b * i) / n)];
        bucket = std::max(bucket, samples[std::size_t(i)].power.value_or(0));
    }
    out.peak = *std::max_element(out.maxima.begin(), out.maxima.end());
    return out;
}

void paintPowerCurve(QPainter& painter, QSizeF size, const PowerCurveInputs& inputs)
{
    const double w = size.width();
    const double h = size.height();
    if (!inputs.samples || w <= 0.0)
        return;
    const PowerCurveBuckets buckets = powerCurveBuckets(*inputs.samples, w);
    if (buckets.peak <= 0)
        return;

    const std::size_t b = buckets.maxima.size();
    const double scale = h / (1.1 * buckets.peak);
    const double step = w / double(std::max<std::size_t>(1, b - 1));
    QPolygonF area;
    area.reserve(qsizetype(b + 2));
    area.append(QPointF(0.0, h));
    for (std::size_t i = 0; i < b; ++i)
        area.append(QPointF(double(i) * step, h - buckets.maxima[i] * scale));
    area.append(QPointF(double(b - 1) * step, h));

    painter.save();
    // The area's top edge lies under the line, which is smoothed; the fill itself needs no smoothing, and skipping it
    // keeps a chart of two thousand buckets within a few milliseconds.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient fade(0.0, 0.0, 0.0, h);
    fade.setColorAt(0.0, withOpacity(inputs.lineColor, 0.45));
    fade.setColorAt(1.0, withOpacity(inputs.lineColor, 0.05));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawPolygon(area);

    // Separate segments with flat ends rather than one polyline or round caps: the stroker joins a polyline of
    // thousands of points and rounds thousands of ends far more slowly, and at a bucket or so per pixel neither the
    // joins nor the ends can be seen.
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen line(inputs.lineColor, 1.5);
    line.setCapStyle(Qt::FlatCap);
    painter.setPen(line);
    if (b == 1) {
        painter.drawPoint(area.at(1));
    } else {
        std::vector<QLineF> segments;
        segments.reserve(b - 1);
        for (std::size_t i = 1; i < b; ++i)
            segments.emplace_back(area.at(qsizetype(i)), area.at(qsizetype(i + 1)));
        painter.drawLines(segments.data(), int(segments.size()));
    }

    // The base sits on the last pixel row rather than half outside the picture.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(inputs.baseColor, 0));
    painter.drawLine(QPointF(0.0, h - 1.0), QPointF(w, h - 1.0));

    if (inputs.ftpWatts && *inputs.ftpWatts > 0) {
        const double ftpHeight = *inputs.ftpWatts * scale;
        if (ftpHeight < h) {
            painter.setPen(QPen(withOpacity(inputs.ftpColor, 0.6), 1.0));
            const double y = std::floor(h - ftpHeight);
            painter.drawLine(QPointF(0.0, y), QPointF(w, y));
        }
    }
    painter.restore();
}

PowerCurveView::PowerCurveView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PowerCurveView::setInputs(PowerCurveInputs inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);
    update();
}

void PowerCurveView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSizeF size = this->size();
    const QImage& picture = m_picture.get(m_inputs, size, deviceScale(painter),
                                          [&](QPainter& p) { paintPowerCurve(p, size, m_inputs); });
    painter.drawImage(QPointF(0, 0), picture);
}

} // namespace kestrovel
