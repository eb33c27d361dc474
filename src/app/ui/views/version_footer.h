#pragma once

#include "backend/app_version.h"
#include "ui/kit/theme.h"

#include <QWidget>

namespace kestrovel {

inline constexpr qreal kVersionFooterGapAbove = 24.0;
inline constexpr qreal kVersionFooterTextSize = 12.0;
inline constexpr qreal kVersionFooterLetterSpacing = 0.5;

// What the footer shows: "v" and the version; empty when the version was never read.
QString versionFooterText(const AppVersion& version);
QFont versionFooterFont(const Theme& theme);
// The secondary-text colour at 70 %.
QColor versionFooterColour(const Theme& theme);

// The hub's last line: the running version, centred in small muted type 24 px below what precedes it. Without a
// version it is an empty box.
class VersionFooter : public QWidget {
    Q_OBJECT
public:
    explicit VersionFooter(AppVersion version, Theme theme = {}, QWidget* parent = nullptr);

    QString text() const { return versionFooterText(m_version); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppVersion m_version;
    Theme m_theme;
};

} // namespace kestrovel
