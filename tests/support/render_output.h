#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>

class QPainter;
class QRegion;
class QWidget;

namespace kestrovel {
struct Theme;
}

namespace kestrovel::test {

// Loads the app's fonts (text faces and icon font) and applies the theme to the application as the app does at
// start, so renders and size probes use the real faces instead of the fallback. Loads once per process.
const Theme& appFontsTheme();

// The environment setting that names the folder where view tests save their renders.
inline constexpr char kRenderDirVariable[] = "KESTROVEL_UI_RENDERS";

// Draws with `paint` into a fresh image of `size` logical pixels filled with `background`.
QImage renderImage(QSizeF size, const std::function<void(QPainter&)>& paint, QColor background = Qt::transparent,
                   qreal pixelRatio = 1.0);

// Saves `image`, laid over the page background, as <name>.png in the folder named by KESTROVEL_UI_RENDERS;
// does nothing when it is unset.
// Returns the path written, or an empty text.
QString saveRender(const QImage& image, const QString& name);

// The colour at a point, unpremultiplied, for probes.
QColor probe(const QImage& image, QPointF at);

// Whether two colours differ by at most `tolerance` in each premultiplied channel, alpha included.
bool near(const QColor& a, const QColor& b, int tolerance = 2);

// `top` laid over `bottom` by source-over, as unpremultiplied colours.
QColor over(const QColor& top, const QColor& bottom);

// Whether nothing at all was drawn.
bool isBlank(const QImage& image);

// The largest difference in any channel of any pixel; images of different sizes differ by 255.
int maxDifference(const QImage& a, const QImage& b);

// Paints `region` of `widget` onto `screen` as a window's backing store would take a partial repaint: the region
// cleared, then painted again in place. Nothing for an empty region.
void paintRegion(QWidget& widget, const QRegion& region, QImage& screen);

// Compares `image` with tests/fixtures/golden/<name>.png within `tolerance` per channel. Only for painters without
// text, whose pixels do not depend on the machine's fonts. With KESTROVEL_UPDATE_GOLDENS set the golden is (re)written
// instead. Returns a failure message, or an empty text when they match.
QString compareWithGolden(const QImage& image, const QString& name, int tolerance = 3);

} // namespace kestrovel::test
