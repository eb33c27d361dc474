/*
 * Finds the part of a picture that holds paint by scanning every pixel's alpha; TrimmedDisplay
 * crops its picture to the result.
 */
#include "ui/kit/frame_display.h"

#include <algorithm>

namespace kestrovel {

QRect paintedBounds(const QImage& image)
{
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    // The edges start inside out, so the first painted pixel sets all four and `right` stays -1 on
    // a blank image.
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace kestrovel
