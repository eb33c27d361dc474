#pragma once

#include "ui/kit/cached_layer.h"
#include "ui/kit/gaussian_blur.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QWidget>

class QPainter;

namespace kestrovel {

// The five colours of a medal's metal.
struct MedalMetal {
    QColor highlight;
    QColor rim;
    QColor coreDark;
    QColor coreLight;
    QColor glyph;

    bool operator==(const MedalMetal&) const = default;
};

// The metal of a tier: tiers 1 to 8 each their own, tiers above 8 repeat tiers 5 to 8, no tier (0 or less) the dull
// locked metal.
MedalMetal medalMetal(int tier);

struct MedalDiscInputs {
    // Chooses the glyph; an id the disc does not know draws a plain circle.
    QString medalId;
    // 0 or less: not earned.
    int tier = 0;

    bool operator==(const MedalDiscInputs&) const = default;
};

// A 12-tooth chainring with flat tops, the first tooth at the top; straight lines between the corners.
QPainterPath chainringPath(QPointF centre, double outerRadius, double innerRadius);

// The symbol of `medalId` in a 100 x 100 box.
void paintMedalGlyph(QPainter& painter, const QString& medalId, const QColor& color);

// One medal as a chainring disc in the tier's metal with its glyph in the middle, filling the width of `size` and
// centred in its height. An earned medal also glows and shines. The blurred glow is kept in `glowCache` when given.
void paintMedalDisc(QPainter& painter, QSizeF size, const MedalDiscInputs& inputs, BlurCache* glowCache = nullptr);

// A square medal of side `size`; repainted only when the medal id or the tier changes.
class MedalDisc : public QWidget {
    Q_OBJECT
public:
    MedalDisc(const QString& medalId, int tier, qreal size, QWidget* parent = nullptr);

    void setMedal(const QString& medalId, int tier);
    const MedalDiscInputs& inputs() const { return m_inputs; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MedalDiscInputs m_inputs;
    BlurCache m_glow{2};
    // The finished picture, drawn again as long as nothing changed.
    CachedLayer<MedalDiscInputs> m_picture;
};

} // namespace kestrovel
