#include "ui/scene/sprite_pictures.h"

#include "core/log.h"
#include "core/numbers.h"
#include "ui/scene/asset_path.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace kestrovel {

namespace {

// The asset decoded `height` pixels high, its width in proportion (its own size when the height is 0).
QImage decodeAt(const QString& key, int height)
{
    QImageReader reader(assetPath(key));
    if (height > 0) {
        const QSize natural = reader.size();
        if (natural.isValid() && natural.height() > 0) {
            const int width = std::max(1, roundToInt(double(natural.width()) * height / natural.height()));
            reader.setScaledSize(QSize(width, height));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        logLine(QStringLiteral("CyclistSprite: cannot read %1: %2").arg(key, reader.errorString()));
        return image;
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::vector<QImage> decodeAll(const QStringList& keys, int height)
{
    std::vector<QImage> images;
    images.reserve(size_t(keys.size()));
    for (const QString& key : keys)
        images.push_back(decodeAt(key, height));
    return images;
}

// The smallest rectangle outside which a picture is fully transparent, from its rows' opaque stretches.
QRect opaqueBounds(const std::vector<OpaqueRow>& rows)
{
    QRect bounds;
    for (int y = 0; y < int(rows.size()); ++y) {
        const OpaqueRow& row = rows[size_t(y)];
        if (row.right > row.left)
            bounds |= QRect(row.left, y, row.right - row.left, 1);
    }
    return bounds;
}

} // namespace

SpritePictures decodeSpritePictures(const SpriteDecodeRequest& request)
{
    SpritePictures pictures{.ticket = request.ticket,
                            .height = request.height,
                            .tint = request.tint,
                            .frames = decodeAll(request.framePaths, request.height),
                            .jersey = decodeAll(request.jerseyPaths, request.height)};
    // Laying on the jersey and cutting costs as much per frame as the first draw would, so it is done here too.
    pictures.composed.reserve(pictures.frames.size());
    for (size_t i = 0; i < pictures.frames.size(); ++i) {
        const QImage jersey = i < pictures.jersey.size() ? pictures.jersey[i] : QImage();
        pictures.composed.push_back(composeSpritePicture(pictures.frames[i], jersey, request.tint));
    }
    return pictures;
}

SpritePicture composeSpritePicture(const QImage& frame, const QImage& jersey, const QColor& tint)
{
    if (frame.isNull())
        return {};
    QImage composed = frame;
    if (!jersey.isNull()) {
        composed = composed.copy();
        QPainter over(&composed);
        over.drawImage(QRectF(composed.rect()), multiplyTint(jersey, tint));
    }
    // A transparent texel kept round the cut lets a turn show its edge texels whole: the resampler only samples
    // where all four neighbouring texels are inside.
    const QRect opaque = opaqueBounds(opaqueRows(composed));
    const QRect cut = opaque.isNull() ? opaque : opaque.adjusted(-1, -1, 1, 1);
    SpritePicture picture{.image = composed.copy(cut), .offset = cut.topLeft()};
    picture.rows = opaqueRows(picture.image);
    return picture;
}

QImage multiplyTint(const QImage& layer, const QColor& colour)
{
    QImage out = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int cr = colour.red();
    const int cg = colour.green();
    const int cb = colour.blue();
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = row[x];
            // Premultiplied channels scaled by the colour stay premultiplied under the same alpha.
            row[x] = qRgba((qRed(p) * cr + 127) / 255, (qGreen(p) * cg + 127) / 255, (qBlue(p) * cb + 127) / 255,
                           qAlpha(p));
        }
    }
    return out;
}

} // namespace kestrovel
