/*
 * Builds, measures and paints the notice for a medal tier earned during a ride. A grant and a
 * language are first turned into a MedalNoticeFrame, which holds the finished texts and colour.
 * Measuring and painting then work from that frame and the theme alone. The widget keeps the
 * current frame and a blur cache, and hands both to the same free painting function that other
 * callers can use without a widget.
 */
#include "ui/ride/medal_notice.h"

#include "domain/medal.h"
#include "ui/kit/fit_scale.h"
#include "ui/ride/ride_notices.h"
#include "ui/views/medal_disc.h"
#include "ui/views/tier_colors.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr QPointF kAlignment{0, -0.72};
constexpr double kPadX = 18.0;
constexpr double kPadY = 10.0;
constexpr double kDisc = 44.0;
constexpr double kGap = 12.0;

struct NoticeFonts {
    QFont heading;
    QFont title;
};

// Measuring and painting both take their fonts from here, so the box always matches the text drawn
// in it.
NoticeFonts noticeFonts(const Theme& theme)
{
    return {theme.font(12, QFont::Medium), theme.font(16, QFont::Bold)};
}

} // namespace

// Any language other than English gives "es", not just Spanish.
QString medalLanguage()
{
    return QLocale().language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("es");
}

MedalNoticeFrame medalNoticeFrame(const MedalGrant& grant, const QString& lang)
{
    // An id with no known medal yields null. The raw id then stands in for the name, so the notice
    // still has a title.
    const Medal* medal = medalById(grant.medalId);
    const QString name = medal ? medal->nameFor(lang) : grant.medalId;
    return {.medalId = grant.medalId,
            .tier = grant.tier,
            .heading = lang == u"en" ? QStringLiteral("Medal unlocked") : QStringLiteral("Medalla desbloqueada"),
            .title = name + QStringLiteral(" · ") + medalLabel(grant.tier, lang),
            .color = tierColor(grant.tier)};
}

QSizeF medalNoticeSize(const MedalNoticeFrame& frame, const Theme& theme)
{
    const NoticeFonts fonts = noticeFonts(theme);
    const QFontMetricsF heading(fonts.heading);
    const QFontMetricsF title(fonts.title);
    const double textWidth = std::max(heading.horizontalAdvance(frame.heading), title.horizontalAdvance(frame.title));
    const double textHeight = heading.height() + title.height();
    // The fixed parts take 2 * 18 + 44 + 12 = 92 across, so a widest line of 150.4 gives 243 after
    // rounding up. In height the disc wins over shorter text: with 34 of text the box is 20 + 44 =
    // 64.
    return {std::ceil(2 * kPadX + kDisc + kGap + textWidth), std::ceil(2 * kPadY + std::max(kDisc, textHeight))};
}

void paintMedalNotice(QPainter& painter, QSizeF area, const MedalNoticeFrame& frame, const Theme& theme,
                      BlurCache* glow)
{
    const QSizeF size = medalNoticeSize(frame, theme);
    const NoticeFonts fonts = noticeFonts(theme);
    const QFontMetricsF heading(fonts.heading);
    const QFontMetricsF title(fonts.title);
    painter.save();
    // From here on everything is drawn in the box's natural coordinates, and the transform places
    // and scales it. Passing true combines it with the painter's current transform instead of
    // replacing it.
    painter.setTransform(fitTransform(size, QRectF(QPointF(0, 0), area), kAlignment), true);
    paintNoticeBox(painter, QRectF(QPointF(0, 0), size), frame.color);
    const double middle = size.height() / 2;
    // The inner save and restore keep the disc's offset from shifting the texts that follow.
    painter.save();
    painter.translate(kPadX, middle - kDisc / 2);
    paintMedalDisc(painter, QSizeF(kDisc, kDisc), {frame.medalId, frame.tier}, glow);
    painter.restore();
    const double left = kPadX + kDisc + kGap;
    // The two lines are centred as one block. In a box 64 high with 34 of text, the block starts
    // at 32 - 17 = 15 while the disc starts at 10.
    const double top = middle - (heading.height() + title.height()) / 2;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(fonts.heading);
    painter.setPen(withOpacity(frame.color, 0.85));
    painter.drawText(QRectF(left, top, size.width() - left, heading.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     frame.heading);
    painter.setFont(fonts.title);
    painter.setPen(frame.color);
    painter.drawText(QRectF(left, top + heading.height(), size.width() - left, title.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, frame.title);
    painter.restore();
}

MedalNotice::MedalNotice(const MedalGrant& grant, const QString& lang, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_frame(medalNoticeFrame(grant, lang)),
    m_theme(std::move(theme))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MedalNotice::setGrant(const MedalGrant& grant, const QString& lang)
{
    // The finished frames are compared, not the grants, so a change that alters nothing shown
    // costs no repaint, while a change of language does cause one.
    MedalNoticeFrame next = medalNoticeFrame(grant, lang);
    if (next == m_frame)
        return;
    m_frame = std::move(next);
    update();
}

void MedalNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget's whole size is the area, so the notice moves and rescales with it. The cache is
    // a member so that the glow can outlive a single paint.
    paintMedalNotice(painter, size(), m_frame, m_theme, &m_glow);
}

} // namespace kestrovel
