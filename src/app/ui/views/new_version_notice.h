#pragma once

#include "backend/app_version.h"
#include "backend/version_check.h"
#include "core/scheduler.h"
#include "ui/kit/theme.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace kestrovel {

class SnackBarHost;

// The card's texts, in one place for a later translation.
QString newVersionTitle(const QString& newVersion);
QString newVersionSubtitle(const QString& runningVersion);
inline const QString kLinkCopiedText = QStringLiteral("Link copiado");
inline constexpr Millis kLinkCopiedDuration{4000};

// The address a tap copies: the service's download link, else the download page.
QString newVersionLink(const NewVersion& newVersion);

inline constexpr qreal kNoticeGapBelow = 16.0;

struct NewVersionNoticeFrame {
    QRectF card; // the card, without the gap below it
    QString title;
    QString subtitle;
    bool pressed = false;
};

// Height of the card (gap excluded) at `width`; the subtitle wraps.
qreal newVersionNoticeCardHeight(const NewVersionNoticeFrame& frame, const Theme& theme);
void paintNewVersionNotice(QPainter& painter, const NewVersionNoticeFrame& frame, const Theme& theme);

// The hub's card that announces a newer version. A tap (or Enter/Space) puts the download link on the clipboard
// and then, while the card still exists, shows "Link copiado" for 4 s on the window's snack bars.
class NewVersionNotice : public QWidget {
    Q_OBJECT
public:
    // `snackBars` is the window's; `scheduler` must outlive the card.
    NewVersionNotice(NewVersion newVersion, AppVersion running, SnackBarHost& snackBars, Scheduler& scheduler,
                     Theme theme = {}, QWidget* parent = nullptr);

    NewVersionNoticeFrame frame() const;
    // What a tap does.
    void copyLink();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> run(QString link);

    NewVersion m_newVersion;
    AppVersion m_running;
    QPointer<SnackBarHost> m_snackBars;
    Scheduler& m_scheduler;
    Theme m_theme;
    bool m_pressed = false;
};

} // namespace kestrovel
