/*
 * Shows the device-linking page: a progress ring while a code is requested, then the QR code with
 * its typed alternative and countdown, or a failure with a retry button. LinkDeviceModel holds the
 * logic; its changed signal leads to showView() and armCountdown(), its linked signal finishes the
 * page with true. Between model changes a chain of single-shot timers keeps the countdown text
 * current. aboutToClose() ends both the timer and the model's flow.
 */
#include "ui/account/link_device_screen.h"

#include "config.h"
#include "ui/kit/button.h"
#include "ui/kit/cached_scroll_bar.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/title_bar.h"
#include "ui/views/qr_code.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrovel {

LinkDeviceScreen::LinkDeviceScreen(LinkDeviceModel::Services services, Options options, QWidget* parent) :
    Page(parent),
    m_clock(services.clock),
    m_scheduler(services.scheduler),
    m_theme(std::move(options.theme)),
    m_model(new LinkDeviceModel(services, options.linkingPage.isEmpty() ? config::linkingPage() : options.linkingPage,
                                this))
{
    // paintEvent() covers every pixel with the page background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TitleBar(*this, m_clock, m_scheduler, LinkDeviceModel::title(), m_theme));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content grow to the viewport's height; without it the column's stretches would have
    // no room to centre anything.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A short window shows the bar, and the style's own would cost most of each full repaint.
    useCachedScrollBars(*scroll);
    auto* content = new QWidget(scroll);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(24, 24, 24, 24);
    // Alone in the row, the column takes the whole width up to its maximum and is centred beyond it.
    row->addWidget(buildColumn());
    scroll->setWidget(content);
    // The page paints its own background; setWidget() turns filling on.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    connect(m_model, &LinkDeviceModel::changed, this, &LinkDeviceScreen::onModelChanged);
    connect(m_model, &LinkDeviceModel::linked, this, &LinkDeviceScreen::onLinked);
    // The button is created in buildColumn(), so this has to come after that call.
    connect(m_retry, &QAbstractButton::clicked, m_model, &LinkDeviceModel::retry);
    // The ring is shown first and the flow started last, once the signals are connected, so even a
    // notification sent from within start() reaches the screen.
    showView(m_model->view());
    m_model->start();
}

LinkDeviceScreen::~LinkDeviceScreen() = default;

// Stacks the ring, the waiting block and the failure block in one column; showView() keeps exactly
// one of them visible. Reads the address from m_model, which must already exist.
QWidget* LinkDeviceScreen::buildColumn()
{
    auto* column = new QWidget(this);
    m_column = column;
    column->setMaximumWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Stretches above and below keep the content centred in a tall window.
    layout->addStretch(1);
    layout->addWidget(
        wrappedLabel(LinkDeviceModel::instructions(), m_theme.font(15), m_theme.onSurface, column, Qt::AlignHCenter));

    m_ring = new ProgressRing(m_clock, m_scheduler, ProgressRing::Options{.diameter = 22.0}, m_theme, column);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);

    m_waiting = new QWidget(column);
    auto* waiting = new QVBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(12);
    m_qr = new QrCodeView(m_waiting);
    waiting->addWidget(m_qr, 0, Qt::AlignHCenter);
    m_address = wrappedLabel(LinkDeviceModel::addressLine(m_model->address()), m_theme.font(13),
                             m_theme.onSurfaceVariant, m_waiting, Qt::AlignHCenter);
    waiting->addWidget(m_address);
    QFont codeFont = m_theme.font(32, QFont::Bold);
    // Absolute spacing is in pixels: six more after each character of the code.
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 6.0);
    m_userCode = wrappedLabel(QString(), codeFont, m_theme.onSurface, m_waiting, Qt::AlignHCenter);
    // Lets the code be selected and copied by mouse or keyboard.
    m_userCode->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    waiting->addWidget(m_userCode);
    m_countdown = wrappedLabel(QString(), m_theme.readoutFont(14), m_theme.onSurfaceVariant, m_waiting,
                               Qt::AlignHCenter);
    waiting->addWidget(m_countdown);
    layout->addWidget(m_waiting);

    m_failed = new QWidget(column);
    auto* failed = new QVBoxLayout(m_failed);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(16);
    m_failure = wrappedLabel(QString(), m_theme.font(15), m_theme.onSurface, m_failed, Qt::AlignHCenter);
    failed->addWidget(m_failure);
    m_retry = new Button(m_clock, m_scheduler,
                         Button::Options{.style = ButtonStyle::Filled,
                                         .text = LinkDeviceModel::retryText(),
                                         .icon = buttonIcon(Icon::Refresh)},
                         m_theme, m_failed);
    failed->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addWidget(m_failed);
    layout->addStretch(1);
    return column;
}

void LinkDeviceScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
}

void LinkDeviceScreen::showView(const LinkDeviceView& view)
{
    const bool waiting = view.step == LinkingStep::Waiting;
    const bool failed = view.step == LinkingStep::Expired || view.step == LinkingStep::Error;
    // The ring stands for the remaining steps, Requesting and Linked.
    m_ring->setVisible(!waiting && !failed);
    m_waiting->setVisible(waiting);
    m_failed->setVisible(failed);
    // Texts are written only for the block being shown. The hidden ones keep their last values,
    // which are replaced before they appear again.
    if (waiting) {
        m_qr->setData(view.qrData);
        m_userCode->setText(view.userCode);
        m_countdown->setText(view.countdown);
    }
    if (failed)
        m_failure->setText(view.failure);
}

void LinkDeviceScreen::onModelChanged()
{
    if (!isLive())
        return;
    showView(m_model->view());
    // Runs on each change, so leaving the waiting step also cancels the timer.
    armCountdown();
}

void LinkDeviceScreen::onLinked()
{
    // Cancelled before finish(), so no tick follows the approval. The true result is what
    // AccountScreen::link() awaits before closing its own page.
    m_countdownTimer.cancel();
    if (isLive())
        finish(true);
}

// Schedules one tick for the moment the text is due to change, instead of polling. With no time
// left, or in another step, it cancels and the chain ends.
void LinkDeviceScreen::armCountdown()
{
    const Micros remaining = m_model->remaining();
    if (!isLive() || m_model->step() != LinkingStep::Waiting || remaining <= Micros{0}) {
        m_countdownTimer.cancel();
        return;
    }
    // The shown second changes when the time left crosses a whole second.
    Micros untilNext = remaining % std::chrono::seconds{1};
    // On an exact second the remainder is zero, and a zero delay would fire again at once with the
    // same reading.
    if (untilNext == Micros{0})
        untilNext = std::chrono::seconds{1};
    // Rounded up, because a tick before the boundary would still read the old second. With 65.3004
    // s left the remainder is 300.4 ms, so the wait is 301 ms; about 64.9994 s then remain and
    // "1:05" becomes "1:04".
    m_countdownTimer = m_scheduler.singleShot(std::chrono::ceil<Millis>(untilNext), [this] { onCountdownTick(); });
}

void LinkDeviceScreen::onCountdownTick()
{
    if (!isLive())
        return;
    // Updates this label alone, so the QR code is not set again every second, then arms the next
    // tick.
    m_countdown->setText(LinkDeviceModel::countdownText(m_model->remaining()));
    armCountdown();
}

void LinkDeviceScreen::aboutToClose()
{
    // The timer's callback captures this page, so it must not outlast it. The disposed model stays
    // valid as a child of the page, but sends no more signals.
    m_countdownTimer.cancel();
    m_model->dispose();
}

} // namespace kestrovel
