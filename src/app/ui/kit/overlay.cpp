/*
 * Lays a scrim over a host widget and draws a panel on it that holds a page inside a scroll area.
 * layoutPanel() works out the resting rectangle from the overlay's size and the height the content
 * wants; placeContent() shifts it by the current drag and fits the scroll area and content to it.
 * Scrim taps, Escape and drags end in dismiss(), which finishes the page; its finishRequested
 * signal then runs onContentFinished(), which detaches the page, hides the overlay and settles the
 * result.
 */
#include "ui/kit/overlay.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace kestrovel {

namespace {
constexpr int kCornerRadius = 28;
constexpr int kSheetMaxWidth = 640;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogMargin = 40;
constexpr QSize kHandleSize{32, 4};
// 10 pixels above the handle, its own 4 and 10 below make up the 24 of kHandleAreaHeight; change
// them together.
constexpr int kHandleTop = 10;
// The fling speed is read over this last stretch of the drag, so a pause before letting go counts as no fling.
constexpr quint64 kVelocityWindowMs = 100;

int wantedHeight(const QWidget& content, int width)
{
    // Content such as wrapped text grows taller as it gets narrower, so its height must be asked
    // for at the panel's real width.
    if (content.hasHeightForWidth())
        return content.heightForWidth(width);
    return content.sizeHint().expandedTo(content.minimumSizeHint()).height();
}
} // namespace

Overlay::Overlay(QWidget* host, Page* content, Options options) :
    QWidget(host),
    m_content(content),
    m_scroll(new QScrollArea(this)),
    m_done(content->m_done),
    m_options(std::move(options))
{
    Q_ASSERT(host && content && !content->m_hosted);
    // The panel is painted here; the scroll area only clips and scrolls the content over it.
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // placeContent() sizes the content itself, so the scroll area must not resize it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);
    // From here on finish() emits finishRequested instead of settling the page by itself, so the
    // overlay is taken away before any awaiter resumes.
    content->m_hosted = true;
    connect(content, &Page::finishRequested, this, &Overlay::onContentFinished);
    host->installEventFilter(this);
    setGeometry(host->rect());
    layoutPanel();
    raise();
    show();
    content->show();
    content->setFocus();
}

Overlay::~Overlay()
{
    // The host is going away with this overlay still open: the content ends empty while this object still stands.
    if (m_content && m_content->m_hosted) {
        disconnect(m_content, nullptr, this, nullptr);
        // Cleared before finish(), so that the page settles directly instead of signalling an
        // overlay that is being destroyed.
        m_content->m_hosted = false;
        m_content->finish();
    }
}

void Overlay::dismiss()
{
    if (m_content)
        m_content->finish();
}

bool Overlay::escape()
{
    if (!m_options.closeOnEscape)
        return false;
    dismiss();
    return true;
}

bool Overlay::scrolls() const
{
    // layoutPanel() sets the policy to either always on or always off, so it doubles as the record
    // of whether the content overflowed.
    return m_scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

bool Overlay::draggable() const
{
    return m_options.dragToClose && m_options.placement == Placement::BottomSheet;
}

void Overlay::onContentFinished()
{
    disconnect(m_content, nullptr, this, nullptr);
    m_content->m_hosted = false;
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    deleteLater();
    // Settling comes last because the awaiters it resumes may delete the host, and this overlay
    // with it.
    m_content->settle();
}

bool Overlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutPanel();
    }
    return QWidget::eventFilter(watched, event);
}

void Overlay::layoutPanel()
{
    if (!m_content)
        return;
    const QSize area = size();
    const int handle = draggable() ? kHandleAreaHeight : 0;
    int width = 0;
    int cap = 0;
    if (m_options.placement == Placement::BottomSheet) {
        width = std::min(area.width(), kSheetMaxWidth);
        // The cap includes the handle strip. On a host 800 high the default 9/16 gives 450:
        // content of 300 with a handle makes a sheet of 324, while content of 500 would need 524,
        // so the sheet stops at 450 and scrolls.
        cap = int(area.height() * m_options.maxHeightFraction);
    } else {
        const QSize hint = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
        const int room = std::max(0, area.width() - 2 * kDialogMargin);
        // The room inside the margins wins over the minimum width. A host 400 wide leaves 320, so
        // a hint of 200 gives 280 and a hint of 900 gives 320; a host 300 wide leaves only 220,
        // which is then used.
        width = std::min(std::clamp(hint.width(), kDialogMinWidth, kDialogMaxWidth), room);
        cap = std::max(0, area.height() - 2 * kDialogMargin);
    }
    int contentHeight = wantedHeight(*m_content, width);
    const int height = std::min(contentHeight + handle, cap);
    const bool scrolls = contentHeight + handle > cap;
    if (scrolls) {
        // The scroll bar takes its width from the content, which may then need more height.
        const int barWidth = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
        contentHeight = wantedHeight(*m_content, std::max(0, width - barWidth));
    }
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Kept so that placeContent() can run on each drag move without measuring the content again.
    m_contentHeight = contentHeight;
    if (m_options.placement == Placement::BottomSheet)
        m_panel = QRect((area.width() - width) / 2, area.height() - height, width, height);
    else
        m_panel = QRect((area.width() - width) / 2, (area.height() - height) / 2, width, height);
    placeContent();
}

void Overlay::placeContent()
{
    const int handle = draggable() ? kHandleAreaHeight : 0;
    const QRect panel = panelGeometry();
    // The handle strip is left uncovered, so a press on it lands on the overlay and can start a
    // drag.
    m_scroll->setGeometry(panel.adjusted(0, handle, 0, 0));
    const int viewportWidth = panel.width()
                            - (scrolls() ? m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll)
                                         : 0);
    m_content->resize(viewportWidth, std::max(m_contentHeight, panel.height() - handle));
    update();
}

void Overlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_options.theme.scrim);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF panel = panelGeometry();
    if (m_options.placement == Placement::BottomSheet) {
        // Only the top corners are rounded; the sheet runs off the bottom edge.
        path.addRoundedRect(panel.adjusted(0, 0, 0, kCornerRadius), kCornerRadius, kCornerRadius);
        p.save();
        p.setClipRect(panel);
        p.fillPath(path, m_options.theme.sheetBackground);
        p.restore();
        if (draggable()) {
            const QRectF handle(panel.center().x() - kHandleSize.width() / 2.0, panel.top() + kHandleTop,
                                kHandleSize.width(), kHandleSize.height());
            p.setPen(Qt::NoPen);
            p.setBrush(m_options.theme.onSurfaceVariant);
            p.drawRoundedRect(handle, kHandleSize.height() / 2.0, kHandleSize.height() / 2.0);
        }
    } else {
        path.addRoundedRect(panel, kCornerRadius, kCornerRadius);
        p.fillPath(path, m_options.theme.dialogBackground);
    }
}

void Overlay::mousePressEvent(QMouseEvent* event)
{
    // Accepted wherever it lands, so the press does not travel on to the host beneath.
    event->accept();
    const QPointF at = event->position();
    if (!panelGeometry().contains(at.toPoint())) {
        if (m_options.closeOnScrimTap)
            dismiss();
        return;
    }
    if (draggable() && event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStartY = at.y();
        // The press itself is the first sample, so even a flick with few move events has a
        // starting point to measure from.
        m_dragSamples = {{at.y(), event->timestamp()}};
    }
}

void Overlay::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_dragging)
        return;
    const qreal y = event->position().y();
    m_dragSamples.push_back({y, event->timestamp()});
    // Only the recent samples matter for the speed at release.
    while (m_dragSamples.size() > 2 && event->timestamp() - m_dragSamples.front().timestamp > kVelocityWindowMs)
        m_dragSamples.erase(m_dragSamples.begin());
    // Clamped at zero: dragging upwards never lifts the sheet above its resting place.
    m_dragOffset = std::max(0, int(y - m_dragStartY));
    placeContent();
}

void Overlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_dragging)
        return;
    m_dragging = false;
    const DragSample release{event->position().y(), event->timestamp()};
    const int offset = std::max(0, int(release.y - m_dragStartY));
    // Either condition is enough. A sheet 400 high closes after a drag of 200, and also after one
    // of 80 made in 100 ms, which is 800 pixels a second. An upward flick has a negative speed and
    // does not count.
    if (offset >= m_panel.height() * kDragCloseFraction || releaseVelocity(release) >= kFlingVelocity) {
        m_dragOffset = offset;
        dismiss();
        return;
    }
    // There is no frame ticker in the kit to animate with: the sheet snaps back.
    m_dragOffset = 0;
    placeContent();
}

double Overlay::releaseVelocity(const DragSample& release) const
{
    // Samples are in time order, so the first one inside the window is the oldest usable one and
    // gives the average speed since then. If the last move came 150 ms before the release, each
    // sample is skipped and the speed is 0.
    for (const DragSample& sample : m_dragSamples) {
        if (release.timestamp - sample.timestamp > kVelocityWindowMs)
            continue;
        // Equal timestamps would divide by zero, so they count as no movement.
        if (release.timestamp == sample.timestamp)
            return 0;
        return (release.y - sample.y) * 1000.0 / double(release.timestamp - sample.timestamp);
    }
    return 0;
}

void Overlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Taken even when it does not close: Escape must not reach the page or the navigator beneath.
        event->accept();
        escape();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrovel
