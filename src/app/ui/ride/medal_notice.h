#pragma once

#include "domain/medal_grant.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/gaussian_blur.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace kestrovel {

// The medal texts' language: "en" when the app's locale speaks English, else "es".
QString medalLanguage();

// What the medal notice shows for a grant.
struct MedalNoticeFrame {
    QString medalId;
    int tier = 1;
    QString heading; // "Medalla desbloqueada"
    QString title;   // "Kilómetros · Nivel 6"
    QColor color;    // the tier's

    bool operator==(const MedalNoticeFrame&) const = default;
};

MedalNoticeFrame medalNoticeFrame(const MedalGrant& grant, const QString& lang);

// The box at its natural size, from its own origin.
QSizeF medalNoticeSize(const MedalNoticeFrame& frame, const Theme& theme);
// Draws the notice in an area of `area` at 72 % of the half-height above the centre, scaled down when it does not
// fit. The disc's glow is kept in `glow` when given.
void paintMedalNotice(QPainter& painter, QSizeF area, const MedalNoticeFrame& frame, const Theme& theme,
                      BlurCache* glow = nullptr);

// The notice of a tier earned during a ride. Fills the area the page gives it; takes no clicks.
class MedalNotice : public QWidget {
    Q_OBJECT
public:
    MedalNotice(const MedalGrant& grant, const QString& lang, Theme theme = {}, QWidget* parent = nullptr);

    void setGrant(const MedalGrant& grant, const QString& lang);
    const MedalNoticeFrame& frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MedalNoticeFrame m_frame;
    Theme m_theme;
    BlurCache m_glow{2};
};

} // namespace kestrovel
