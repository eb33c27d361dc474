/*
 * Measures and paints one line of version text. The size hint and the painting share the same text
 * and font helpers, so the reserved width includes the letter spacing, and both treat an empty
 * text as nothing to show.
 */
#include "ui/views/version_footer.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kestrovel {

QString versionFooterText(const AppVersion& version)
{
    // Checked first so that a label is never built around an empty version.
    return version.version.isEmpty() ? QString() : version.label();
}

QFont versionFooterFont(const Theme& theme)
{
    QFont font = theme.font(kVersionFooterTextSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kVersionFooterLetterSpacing);
    return font;
}

QColor versionFooterColour(const Theme& theme)
{
    return withOpacity(theme.onSurfaceVariant, 0.7);
}

VersionFooter::VersionFooter(AppVersion version, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_version(std::move(version)),
    m_theme(std::move(theme))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(text());
}

QSize VersionFooter::sizeHint() const
{
    const QString shown = text();
    // Without text the gap above is dropped too, so the footer asks for no space.
    if (shown.isEmpty())
        return {0, 0};
    // Rounded up to whole pixels: a text 15.2 high gives 24 + 15.2 = 39.2, so 40.
    const QFontMetricsF metrics(versionFooterFont(m_theme));
    return {int(std::ceil(metrics.horizontalAdvance(shown))),
            int(std::ceil(kVersionFooterGapAbove + metrics.height()))};
}

void VersionFooter::paintEvent(QPaintEvent*)
{
    const QString shown = text();
    if (shown.isEmpty())
        return;
    QPainter p(this);
    p.setFont(versionFooterFont(m_theme));
    p.setPen(versionFooterColour(m_theme));
    p.drawText(QRectF(0, kVersionFooterGapAbove, width(), height() - kVersionFooterGapAbove),
               Qt::AlignHCenter | Qt::AlignTop, shown);
}

} // namespace kestrovel
