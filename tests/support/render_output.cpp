/*
 * Gives view tests images to draw into and ways to judge the result: by single colours, by whole
 * images or against a golden file. Images carry a device pixel ratio, so painting and probe() use
 * logical points, while the comparing loops run over device pixels. saveRender() and
 * compareWithGolden() both answer with a text, but an empty one means nothing was saved in the
 * first and success in the second.
 */
#include "render_output.h"

#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrovel::test {

const Theme& appFontsTheme()
{
    // Runs on the first call only. If no QApplication exists by then, the theme is returned but
    // not applied, and later calls do not make up for it.
    static const Theme theme = [] {
        Theme loaded = appTheme(loadAppFonts());
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            applyTheme(*app, loaded);
        return loaded;
    }();
    return theme;
}

QImage renderImage(QSizeF size, const std::function<void(QPainter&)>& paint, QColor background, qreal pixelRatio)
{
    // The image is sized in device pixels: 100 x 40 logical pixels at a ratio of 2 give 200 x 80.
    // With the ratio set on the image, `paint` still draws in logical units.
    QImage image((size * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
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
    // Shown as on screen: over the page background.
    QImage shown(image.size(), QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(image.devicePixelRatio());
    shown.fill(Theme{}.pageBackground);
    QPainter painter(&shown);
    painter.drawImage(0, 0, image);
    painter.end();
    return shown.save(path, "PNG") ? path : QString();
}

QColor probe(const QImage& image, QPointF at)
{
    const double ratio = image.devicePixelRatio();
    // Rounds down to the device pixel that holds the point: x = 10.4 at a ratio of 2 is 20.8, so
    // column 20.
    return image.pixelColor(int(std::floor(at.x() * ratio)), int(std::floor(at.y() * ratio)));
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    // Compared as stored: premultiplied, so faint colours are not judged on digits the image cannot hold.
    const QRgb p = qPremultiply(a.rgba());
    const QRgb q = qPremultiply(b.rgba());
    return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance
        && std::abs(qBlue(p) - qBlue(q)) <= tolerance && std::abs(qAlpha(p) - qAlpha(q)) <= tolerance;
}

QColor over(const QColor& top, const QColor& bottom)
{
    // Half-opaque white over opaque black: a = 0.5 + 1 * 0.5 = 1, and each channel is (1 * 0.5 + 0
    // * 1 * 0.5) / 1 = 0.5.
    const double a = top.alphaF() + bottom.alphaF() * (1 - top.alphaF());
    // Two fully transparent colours would make mix() divide by zero.
    if (a <= 0)
        return Qt::transparent;
    auto mix = [&](double t, double b) { return (t * top.alphaF() + b * bottom.alphaF() * (1 - top.alphaF())) / a; };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()), a);
}

bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

int maxDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    // Both sides get the same 32-bit layout, which the QRgb casts below rely on. Channels are
    // compared unpremultiplied here, unlike in near().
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

void paintRegion(QWidget& widget, const QRegion& region, QImage& screen)
{
    // render() takes an empty region for the whole widget.
    if (region.isEmpty())
        return;
    QPainter clear(&screen);
    // Source mode replaces the pixels; under the default source-over a transparent fill would
    // change nothing.
    clear.setCompositionMode(QPainter::CompositionMode_Source);
    clear.setClipRegion(region);
    clear.fillRect(screen.rect(), Qt::transparent);
    // An image takes one active painter at a time, and render() opens its own on `screen`.
    clear.end();
    // The region's top-left lands at the offset given.
    widget.render(&screen, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
}

QString compareWithGolden(const QImage& image, const QString& name, int tolerance)
{
    const QString path = QStringLiteral(KESTROVEL_FIXTURES_DIR "/golden/") + name + QStringLiteral(".png");
    // In this mode nothing is compared: the image given becomes the golden, and only a failed
    // write is reported.
    if (!qEnvironmentVariableIsEmpty("KESTROVEL_UPDATE_GOLDENS")) {
        QDir().mkpath(QStringLiteral(KESTROVEL_FIXTURES_DIR "/golden"));
        return image.save(path, "PNG") ? QString() : QStringLiteral("could not write ") + path;
    }
    const QImage golden(path);
    if (golden.isNull())
        return QStringLiteral("no golden image ") + path;
    const int difference = maxDifference(image, golden);
    if (difference > tolerance)
        return QStringLiteral("%1 differs from its golden image by %2").arg(name).arg(difference);
    return {};
}

} // namespace kestrovel::test
