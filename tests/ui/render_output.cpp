/*
 * Gives the drawing tests an image to paint on, a way to save it and the arithmetic to compare
 * pixels. A paint callback fills the image, single spots or whole pictures are then compared
 * channel by channel, and files are written only when an environment variable names a directory.
 */
#include "render_output.h"

#include <QDir>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrovel::test {

QImage renderImage(QSizeF size, const std::function<void(QPainter&)>& paint, QColor background, qreal pixelRatio)
{
    QImage image((size * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Lets the callback paint in logical units: a size of 20 by 13 at ratio 2 has 40 by 26 pixels
    // but keeps its coordinates.
    image.setDevicePixelRatio(pixelRatio);
    image.fill(background);
    QPainter painter(&image);
    paint(painter);
    return image;
}

QString saveRender(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable(kRenderDirVariable);
    if (dir.isEmpty())
        return {};
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return image.save(path, "PNG") ? path : QString();
}

QColor probe(const QImage& image, QPointF at)
{
    const double ratio = image.devicePixelRatio();
    // Flooring picks the pixel that contains the point: at ratio 1, y = 91.5 reads row 91.
    return image.pixelColor(int(std::floor(at.x() * ratio)), int(std::floor(at.y() * ratio)));
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

int maxDifference(const QImage& a, const QImage& b)
{
    // Pictures of different sizes count as the largest difference a channel can have.
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return worst;
}

} // namespace kestrovel::test
