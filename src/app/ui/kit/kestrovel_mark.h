#pragma once

#include "ui/kit/theme.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

namespace kestrovel {

// The mark travels inside the library as a resource (assets/brand/marca.png, drawn by tools/brand).
inline const QString kBrandMarkAsset = QStringLiteral(":/assets/brand/marca.png");

// The mark's picture at full resolution; a null image when the asset is missing. Read once and shared.
const QImage& brandMarkImage();
// Starts reading the picture on a thread of its own, so that the splash finds it decoded (the first picture a
// process reads costs several milliseconds). Any thread; brandMarkImage() waits for it.
void preloadBrandMark();

// The logo: the mark drawn `size` px high, its width from the picture's proportions, smoothly scaled for the
// screen's pixel ratio.
class KestrovelMark : public QWidget {
    Q_OBJECT
public:
    explicit KestrovelMark(qreal size, QWidget* parent = nullptr);

    qreal markSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
    QImage m_scaled; // the picture at the last device size it was drawn at
};

// The mark's width for a height of `size`, from the picture's proportions (square when it is missing).
qreal brandMarkWidth(qreal size);

// Draws `mark` into `target`, resampled once to the device's pixels so that it stays sharp. `cache` keeps the
// resampled picture between calls.
void paintBrandMark(QPainter& painter, const QRectF& target, const QImage& mark, QImage& cache);

inline constexpr qreal kLockupGap = 8.0;
inline constexpr qreal kWordmarkLetterSpacing = 0.4;
inline constexpr qreal kWordmarkLineHeight = 0.9;
// The wordmark's two runs: the first five letters in the on-surface colour, the rest in the primary colour.
inline const QString kWordmarkLead = QStringLiteral("KESTR");
inline const QString kWordmarkTail = QStringLiteral("OVEL");

// The wordmark's font size for a lockup of `size`: 32 from 44 up, else 22.
qreal wordmarkPixelSize(qreal size);
// Barlow Condensed ExtraBold Italic at `pixelSize`, with the wordmark's letter spacing.
QFont wordmarkFont(const Theme& theme, qreal pixelSize);

// Where everything of a lockup goes, in its own coordinates (the row starts at 0, 0).
struct LockupLayout {
    QRectF mark;
    QRectF lead; // the box of the "KESTR" run
    QRectF tail; // the box of the "OVEL" run
    qreal baseline = 0.0;
    QFont font;
    QSizeF size;
};
LockupLayout lockupLayout(qreal size, const Theme& theme);

// The mark, an 8 px gap and the two-colour wordmark, in one row of minimal width. Screen readers see one header
// named "Kestrovel".
class KestrovelLockup : public QWidget {
    Q_OBJECT
public:
    explicit KestrovelLockup(qreal size, Theme theme = {}, QWidget* parent = nullptr);

    qreal markSize() const { return m_size; }
    // Worked out once: the size and the theme's fonts never change, and measuring text on every repaint costs.
    const LockupLayout& layout() const { return m_layout; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
    Theme m_theme;
    LockupLayout m_layout;
    QImage m_scaled;
};

} // namespace kestrovel
