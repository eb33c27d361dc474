/*
 * Draws the button that ends a ride and asks the rider to confirm it. EndButton takes its size
 * from its look and its text, paints itself, and turns the inherited click signal into a call to
 * the stored callback. It neither opens the confirmation nor ends anything itself. The page awaits
 * confirmEnd, which shows a two-action dialog and reduces the answer to a bool, and can call
 * dismissRideDialogs to clear what is still open over it.
 */
#include "ui/ride/end_button.h"

#include "ui/kit/dialog.h"
#include "ui/kit/icon.h"
#include "ui/kit/overlay.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kestrovel {

namespace {

constexpr int kCompactSide = 40;
constexpr double kCompactIcon = 22.0;
constexpr double kFullIcon = 20.0;
constexpr double kFullPadX = 16.0;
constexpr double kFullPadY = 9.0;
constexpr double kFullGap = 6.0;
constexpr double kFullTextSize = 15.0;

QColor endRed()
{
    return QColor::fromRgba(kEndRed);
}

} // namespace

EndButton::EndButton(EndButtonLook look, std::function<void()> onTap, Theme theme, QWidget* parent) :
    QAbstractButton(parent),
    m_look(look),
    m_onTap(std::move(onTap)),
    m_theme(std::move(theme))
{
    // The text must be set before the size is fixed below, because sizeHint() measures it. Compact
    // never paints it, so there the tooltip shows the word.
    setText(kConfirmEndFinish);
    if (m_look == EndButtonLook::Compact)
        setToolTip(kConfirmEndFinish);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    // The size is taken once, here. A later setText() would leave the pill at its old width.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a button made without a callback ignores the
        // click.
        if (m_onTap)
            m_onTap();
    });
}

QSize EndButton::sizeHint() const
{
    if (m_look == EndButtonLook::Compact)
        return {kCompactSide, kCompactSide};
    // This must stay the font that paintEvent draws with, or the label no longer fits the measured
    // pill.
    const QFontMetricsF metrics(m_theme.font(kFullTextSize, QFont::Bold));
    // Padding, icon and gap take 2 * 16 + 20 + 6 = 58, so a label 60.3 wide gives 118.3, rounded
    // up to 119 so that the text is not cut.
    const double width = 2 * kFullPadX + kFullIcon + kFullGap + metrics.horizontalAdvance(text());
    const double height = 2 * kFullPadY + std::max(kFullIcon, metrics.height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void EndButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Qt::black, isDown() ? 0.6 : 0.42));
    const QRectF box = rect();
    if (m_look == EndButtonLook::Compact) {
        painter.drawEllipse(box);
        const QRectF icon(box.center().x() - kCompactIcon / 2, box.center().y() - kCompactIcon / 2, kCompactIcon,
                          kCompactIcon);
        paintIcon(painter, Icon::Stop, icon, endRed());
        return;
    }
    // Half the height gives fully round ends: a 38 high pill gets a radius of 19. The cap of 24
    // matters only above a height of 48.
    const double radius = std::min(24.0, box.height() / 2);
    painter.drawRoundedRect(box, radius, radius);
    const QRectF icon(kFullPadX, box.center().y() - kFullIcon / 2, kFullIcon, kFullIcon);
    paintIcon(painter, Icon::Stop, icon, endRed());
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_theme.font(kFullTextSize, QFont::Bold));
    painter.setPen(endRed());
    // The text starts at 16 + 20 + 6 = 42 and its rectangle runs to the right edge. Being
    // left-aligned, it leaves the right padding empty.
    painter.drawText(QRectF(icon.right() + kFullGap, 0, box.width() - icon.right() - kFullGap, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

QCoro::Task<bool> confirmEnd(QWidget* page, Theme theme)
{
    const MessageDialogOptions options{.title = kConfirmEndTitle,
                                       .message = kConfirmEndMessage,
                                       .actions = {kConfirmEndResume, kConfirmEndFinish},
                                       .closeOnScrimTap = false,
                                       .closeOnEscape = true,
                                       // Resuming is the filled, first choice; ending is a text button in the error
                                       // colour.
                                       .filledAction = 0,
                                       .dangerAction = 1};
    // The dialog is given the theme before the next statement moves it away, so these two steps
    // cannot be swapped.
    auto* dialog = new MessageDialog(options, theme);
    const std::optional<int> choice = co_await showDialog<int>(
        page, dialog, {.closeOnScrimTap = false, .closeOnEscape = true, .theme = std::move(theme)});
    // The choice is an index into the actions above, where 1 is the ending one. An empty optional
    // is unequal to 1, so no answer counts as false. Reordering the actions means changing this
    // number too.
    co_return choice == 1;
}

void dismissRideDialogs(QWidget* page)
{
    // findChildren returns a list of its own, so an overlay leaving the page while it is dismissed
    // does not disturb the loop. Overlays nested deeper than the page's direct children are left
    // alone.
    for (Overlay* overlay : page->findChildren<Overlay*>(Qt::FindDirectChildrenOnly))
        overlay->dismiss();
}

} // namespace kestrovel
