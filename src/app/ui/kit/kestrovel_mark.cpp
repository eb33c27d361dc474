#include "ui/kit/kestrovel_mark.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <future>
#include <mutex>

namespace kestrovel {

namespace {

// Screen readers take the lockup as one header rather than as a picture and two words. Its name lives here rather
// than in the widget's accessibleName: setting that wakes the platform's accessibility bridge (a D-Bus round trip),
// which the splash's first frame should not wait for.
class LockupAccessible final : public QAccessibleWidget {
public:
    explicit LockupAccessible(QWidget* lockup) : QAccessibleWidget(lockup, QAccessible::Heading) { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Kestrovel");
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* lockupAccessible(const QString& key, QObject* object)
{
    if (key != QLatin1String("kestrovel::KestrovelLockup") || !object || !object->isWidgetType())
        return nullptr;
    return new LockupAccessible(static_cast<QWidget*>(object));
}

const std::shared_future<QImage>& brandMarkDecode()
{
    static const std::shared_future<QImage> decode
        = std::async(std::launch::async, [] { return QImage(kBrandMarkAsset); }).share();
    return decode;
}

} // namespace

void preloadBrandMark()
{
    brandMarkDecode();
}

const QImage& brandMarkImage()
{
    static const QImage image = brandMarkDecode().get();
    return image;
}

qreal brandMarkWidth(qreal size)
{
    const QImage& mark = brandMarkImage();
    if (mark.isNull() || mark.height() == 0)
        return size;
    return size * mark.width() / mark.height();
}

void paintBrandMark(QPainter& painter, const QRectF& target, const QImage& mark, QImage& cache)
{
    if (mark.isNull() || target.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(std::max(1, int(std::lround(target.width() * ratio))),
                       std::max(1, int(std::lround(target.height() * ratio))));
    // Qt's smooth scaling is a box filter only one step at a time; resampling once per size keeps the big
    // picture from aliasing at icon sizes and spares the work on every repaint.
    if (cache.size() != pixels || !qFuzzyCompare(cache.devicePixelRatioF(), ratio)) {
        cache = mark.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        cache.setDevicePixelRatio(ratio);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, cache);
    painter.restore();
}

KestrovelMark::KestrovelMark(qreal size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize KestrovelMark::sizeHint() const
{
    return QSizeF(brandMarkWidth(m_size), m_size).toSize();
}

void KestrovelMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF target(0, (height() - m_size) / 2.0, brandMarkWidth(m_size), m_size);
    paintBrandMark(p, target, brandMarkImage(), m_scaled);
}

qreal wordmarkPixelSize(qreal size)
{
    return size >= 44.0 ? 32.0 : 22.0;
}

QFont wordmarkFont(const Theme& theme, qreal pixelSize)
{
    QFont font = theme.condensedFont(pixelSize, QFont::ExtraBold);
    // The set-up fetches the real italic of this weight, so Qt picks it rather than slanting the upright face.
    font.setItalic(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kWordmarkLetterSpacing);
    return font;
}

LockupLayout lockupLayout(qreal size, const Theme& theme)
{
    LockupLayout layout;
    layout.font = wordmarkFont(theme, wordmarkPixelSize(size));
    const QFontMetricsF metrics(layout.font);
    const qreal pixelSize = layout.font.pixelSize();
    const qreal lineHeight = pixelSize * kWordmarkLineHeight;
    const qreal rowHeight = std::max(size, lineHeight);

    layout.mark = QRectF(0, (rowHeight - size) / 2.0, brandMarkWidth(size), size);
    // The glyphs sit centred in a line box of 0.9 em; with caps only the box is as tall as the letters.
    const qreal lineTop = (rowHeight - lineHeight) / 2.0;
    layout.baseline = lineTop + (lineHeight + metrics.capHeight()) / 2.0;
    const qreal left = layout.mark.right() + kLockupGap;
    const qreal leadWidth = metrics.horizontalAdvance(kWordmarkLead);
    const qreal tailWidth = metrics.horizontalAdvance(kWordmarkTail);
    layout.lead = QRectF(left, lineTop, leadWidth, lineHeight);
    layout.tail = QRectF(left + leadWidth, lineTop, tailWidth, lineHeight);
    // The italic leans past its advance; the slack keeps the last letter's top from being clipped.
    const qreal overhang = pixelSize * 0.15;
    layout.size = QSizeF(layout.tail.right() + overhang, rowHeight);
    return layout;
}

KestrovelLockup::KestrovelLockup(qreal size, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_size(size),
    m_theme(std::move(theme)),
    m_layout(lockupLayout(m_size, m_theme))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    static std::once_flag registered;
    std::call_once(registered, [] { QAccessible::installFactory(lockupAccessible); });
}

QSize KestrovelLockup::sizeHint() const
{
    const QSizeF size = layout().size;
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void KestrovelLockup::paintEvent(QPaintEvent*)
{
    const LockupLayout& l = m_layout;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintBrandMark(p, l.mark, brandMarkImage(), m_scaled);
    p.setFont(l.font);
    p.setPen(m_theme.onSurface);
    p.drawText(QPointF(l.lead.left(), l.baseline), kWordmarkLead);
    p.setPen(m_theme.primary);
    p.drawText(QPointF(l.tail.left(), l.baseline), kWordmarkTail);
}

} // namespace kestrovel
