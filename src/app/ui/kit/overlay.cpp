#include "ui/kit/overlay.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrovel {

namespace {
constexpr int kCornerRadius = 28;
constexpr int kSheetMaxWidth = 640;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogMargin = 40;
} // namespace

Overlay::Overlay(QWidget* host, Page* content, Options options) :
    QWidget(host),
    m_content(content),
    m_done(content->m_done),
    m_options(std::move(options))
{
    Q_ASSERT(host && content && !content->m_hosted);
    content->setParent(this);
    content->setAutoFillBackground(false);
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
        m_content->m_hosted = false;
        m_content->finish();
    }
}

void Overlay::dismiss()
{
    if (m_content)
        m_content->finish();
}

void Overlay::onContentFinished()
{
    disconnect(m_content, nullptr, this, nullptr);
    m_content->m_hosted = false;
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    deleteLater();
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
    const QSize hint = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
    QRect panel;
    if (m_options.placement == Placement::BottomSheet) {
        const int w = std::min(area.width(), kSheetMaxWidth);
        const int wanted = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : hint.height();
        const int h = std::min(wanted, int(area.height() * m_options.maxHeightFraction));
        panel = QRect((area.width() - w) / 2, area.height() - h, w, h);
    } else {
        const int room = std::max(0, area.width() - 2 * kDialogMargin);
        const int w = std::min(std::clamp(hint.width(), kDialogMinWidth, kDialogMaxWidth), room);
        const int wanted = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : hint.height();
        const int h = std::min(wanted, std::max(0, area.height() - 2 * kDialogMargin));
        panel = QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
    }
    m_panel = panel;
    m_content->setGeometry(panel);
    update();
}

void Overlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_options.theme.scrim);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF panel = m_panel;
    if (m_options.placement == Placement::BottomSheet) {
        // Only the top corners are rounded; the sheet runs off the bottom edge.
        path.addRoundedRect(panel.adjusted(0, 0, 0, kCornerRadius), kCornerRadius, kCornerRadius);
        p.setClipRect(panel);
        p.fillPath(path, m_options.theme.sheetBackground);
    } else {
        path.addRoundedRect(panel, kCornerRadius, kCornerRadius);
        p.fillPath(path, m_options.theme.dialogBackground);
    }
}

void Overlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_options.dismissible && !m_panel.contains(event->position().toPoint()))
        dismiss();
}

void Overlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_options.dismissible) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrovel
