/*
 * Lays out, paints and runs a tappable update card. noticeBoxes is the shared layout step: the
 * height calculation and the painting both call it, so the space a layout reserves fits the text
 * that is drawn. The widget builds a frame from its versions and pressed state, takes the card
 * height from that frame, and hands the finished frame to the painter. Mouse and key input both
 * end in copyLink, which starts a coroutine that fills the clipboard at once and shows the snack
 * bar after a turn of the scheduler.
 */
#include "ui/views/new_version_notice.h"

#include "config.h"
#include "ui/kit/icon.h"
#include "ui/kit/snack_bar_host.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kestrovel {

namespace {

constexpr qreal kRadius = 12.0;
constexpr qreal kPadding = 16.0;
constexpr qreal kIconSize = 24.0;
constexpr qreal kIconGap = 16.0;
constexpr qreal kTitleSize = 15.0;
constexpr qreal kSubtitleSize = 13.0;
constexpr qreal kLineGap = 4.0;
// Used for measuring and for drawing alike; with different flags the text could wrap differently
// from the height computed for it.
constexpr int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

struct NoticeBoxes {
    QRectF icon;
    QRectF title;
    QRectF subtitle;
};

// Reads only the left, right and top of the card, never its height, so callers may pass a card of
// height 0 to find out how tall it must be. At width 360 the text starts at 16 + 24 + 16 = 56 and
// is 360 - 16 - 56 = 288 wide.
NoticeBoxes noticeBoxes(const NewVersionNoticeFrame& frame, const Theme& theme)
{
    const qreal textLeft = frame.card.left() + kPadding + kIconSize + kIconGap;
    // Keeps the wrapping width positive on a card too narrow for its paddings and icon.
    const qreal textWidth = std::max(1.0, frame.card.right() - kPadding - textLeft);
    const QFontMetricsF titleMetrics(theme.font(kTitleSize, QFont::Bold));
    const QFontMetricsF subtitleMetrics(theme.font(kSubtitleSize));
    // So tall that only the width limits the text; the measured height is then that of all wrapped
    // lines.
    const QRectF wide(0, 0, textWidth, 1e6);
    const qreal titleHeight = titleMetrics.boundingRect(wide, kWrap, frame.title).height();
    const qreal subtitleHeight = subtitleMetrics.boundingRect(wide, kWrap, frame.subtitle).height();
    const qreal top = frame.card.top() + kPadding;
    NoticeBoxes boxes;
    boxes.title = QRectF(textLeft, top, textWidth, titleHeight);
    boxes.subtitle = QRectF(textLeft, boxes.title.bottom() + kLineGap, textWidth, subtitleHeight);
    // The icon is centred on the two texts together, gap included. With a title 20 high and a
    // subtitle 17 high, the texts span 16 to 57, the middle is 36.5 and the icon starts at 24.5.
    const qreal textMiddle = (boxes.title.top() + boxes.subtitle.bottom()) / 2.0;
    boxes.icon = QRectF(frame.card.left() + kPadding, textMiddle - kIconSize / 2.0, kIconSize, kIconSize);
    return boxes;
}

} // namespace

QString newVersionTitle(const QString& newVersion)
{
    return QStringLiteral("Hay una versión nueva: ") + newVersion;
}

QString newVersionSubtitle(const QString& runningVersion)
{
    return QStringLiteral("Tenés la ") + runningVersion + QStringLiteral(". Tocá para copiar el link de descarga.");
}

QString newVersionLink(const NewVersion& newVersion)
{
    // Only an absent url falls back; the argument of value_or is evaluated either way.
    return newVersion.url.value_or(config::downloadPage());
}

qreal newVersionNoticeCardHeight(const NewVersionNoticeFrame& frame, const Theme& theme)
{
    const NoticeBoxes boxes = noticeBoxes(frame, theme);
    // Bottom of the subtitle plus the lower padding, relative to the card's top, so the result
    // doesn't depend on where the card sits.
    return boxes.subtitle.bottom() + kPadding - frame.card.top();
}

void paintNewVersionNotice(QPainter& painter, const NewVersionNoticeFrame& frame, const Theme& theme)
{
    const NoticeBoxes boxes = noticeBoxes(frame, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(frame.card, kRadius, kRadius);
    painter.fillPath(card, theme.primaryContainer);
    // The pressed tint goes over the same rounded path, before icon and texts, so it darkens or
    // lightens the background alone.
    if (frame.pressed)
        painter.fillPath(card, withOpacity(theme.onPrimaryContainer, 0.1));
    paintIcon(painter, Icon::SystemUpdate, boxes.icon, theme.onPrimaryContainer);
    painter.setPen(theme.onPrimaryContainer);
    painter.setFont(theme.font(kTitleSize, QFont::Bold));
    painter.drawText(boxes.title, kWrap, frame.title);
    painter.setFont(theme.font(kSubtitleSize));
    painter.drawText(boxes.subtitle, kWrap, frame.subtitle);
    painter.restore();
}

NewVersionNotice::NewVersionNotice(NewVersion newVersion, AppVersion running, SnackBarHost& snackBars,
                                   Scheduler& scheduler, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_newVersion(std::move(newVersion)),
    m_running(std::move(running)),
    m_snackBars(&snackBars),
    m_scheduler(scheduler),
    m_theme(std::move(theme))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Makes layouts ask heightForWidth, since a narrower card wraps into more lines and needs more
    // height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(newVersionTitle(m_newVersion.version));
    setAccessibleDescription(newVersionSubtitle(m_running.version));
}

NewVersionNoticeFrame NewVersionNotice::frame() const
{
    // The height starts at 0 because it depends on the texts and width in this same frame; it is
    // filled in below.
    NewVersionNoticeFrame frame{.card = QRectF(0, 0, width(), 0),
                                .title = newVersionTitle(m_newVersion.version),
                                .subtitle = newVersionSubtitle(m_running.version),
                                .pressed = m_pressed};
    frame.card.setHeight(newVersionNoticeCardHeight(frame, m_theme));
    return frame;
}

int NewVersionNotice::heightForWidth(int width) const
{
    NewVersionNoticeFrame frame{.card = QRectF(0, 0, width, 0),
                                .title = newVersionTitle(m_newVersion.version),
                                .subtitle = newVersionSubtitle(m_running.version)};
    // Includes the gap under the card, so the widget is taller than what it paints. Rounded up so
    // that a fractional text height isn't cut off.
    return int(std::ceil(newVersionNoticeCardHeight(frame, m_theme) + kNoticeGapBelow));
}

QSize NewVersionNotice::sizeHint() const
{
    constexpr int kWidth = 360;
    return {kWidth, heightForWidth(kWidth)};
}

void NewVersionNotice::copyLink()
{
    run(newVersionLink(m_newVersion));
}

// The link is taken by value because the coroutine outlives the call: a reference to copyLink's
// temporary would dangle after the wait.
QCoro::Task<> NewVersionNotice::run(QString link)
{
    QPointer<NewVersionNotice> self = this;
    QGuiApplication::clipboard()->setText(link);
    // The window system takes the clipboard over on its own time; the bar follows a turn later, and only while
    // the card is still there (the hub may have closed meanwhile).
    co_await m_scheduler.sleep(Millis{0});
    // self must be tested first: when the card is gone, m_snackBars is gone with it. The second
    // test covers a host destroyed while the card lives on.
    if (!self || !self->m_snackBars)
        co_return;
    self->m_snackBars->showSnackBar({.text = kLinkCopiedText, .duration = kLinkCopiedDuration});
}

void NewVersionNotice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintNewVersionNotice(p, frame(), m_theme);
}

void NewVersionNotice::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void NewVersionNotice::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts only after a left press that this widget accepted.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Qt sends the release here even when the pointer has left the widget, so dragging off the
    // card cancels the tap. The gap below the card doesn't count as card either.
    if (frame().card.contains(event->position()))
        copyLink();
}

void NewVersionNotice::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        copyLink();
        return;
    default:
        // The base class ignores the key, which lets it travel on to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

} // namespace kestrovel
