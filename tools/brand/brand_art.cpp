#include "brand/brand_art.h"

#include "sprites/rider_art.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrovel::tools {

namespace {

constexpr int kMarkSide = 512;
constexpr int kIconSides[] = {16, 24, 32, 48, 64, 128, 256, 512};

// The outline on a 100 x 100 grid; the whole mark leans forward like the wordmark's italic.
QPainterPath markOutline()
{
    QPainterPath stem;
    stem.moveTo(27, 8);
    stem.lineTo(45, 8);
    stem.lineTo(33, 92);
    stem.lineTo(15, 92);
    stem.closeSubpath();

    // The wing sweeps up and back from the stem; its trailing edge is cut into three primaries.
    QPainterPath wing;
    wing.moveTo(36, 50);
    wing.cubicTo(52, 30, 72, 14, 96, 6);
    wing.lineTo(84, 24);
    wing.lineTo(92, 23);
    wing.lineTo(76, 38);
    wing.lineTo(84, 38);
    wing.lineTo(62, 54);
    wing.cubicTo(52, 60, 44, 62, 35, 62);
    wing.closeSubpath();

    QPainterPath leg;
    leg.moveTo(46, 56);
    leg.lineTo(60, 50);
    leg.lineTo(86, 92);
    leg.lineTo(66, 92);
    leg.closeSubpath();

    return stem.united(wing).united(leg).simplified();
}

QString iconPath(int side)
{
    return QStringLiteral("brand/hicolor/%1x%1/apps/kestrovel.png").arg(side);
}

} // namespace

QImage drawBrandMark(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 100.0, side / 100.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme{}.primary);
    p.drawPath(markOutline());
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::vector<AssetFile> brandFiles()
{
    std::vector<AssetFile> files;
    files.push_back({QStringLiteral("brand/marca.png"), encodePng(drawBrandMark(kMarkSide))});
    for (const int side : kIconSides)
        files.push_back({iconPath(side), encodePng(drawBrandMark(side))});
    return files;
}

} // namespace kestrovel::tools
