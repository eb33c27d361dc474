/*
 * Builds a message dialog from its options and turns a button press into an index for the awaiting
 * caller. The constructor stacks the optional title, the optional message and a row of buttons;
 * each click calls finish() with the button's position. showMessageDialog hands the new page to
 * showDialog, which owns it, and awaits the answer.
 */
#include "ui/kit/dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrovel {

MessageDialog::MessageDialog(const MessageDialogOptions& options, const Theme& theme)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    if (!options.title.isEmpty()) {
        auto* title = new QLabel(options.title, this);
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setFont(theme.font(22, QFont::DemiBold));
        // Set here, not inherited: a dialog over a page whose palette is not the app's would draw it black.
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, theme.onSurface);
        title->setPalette(palette);
        layout->addWidget(title);
    }
    if (!options.message.isEmpty()) {
        auto* message = new QLabel(options.message, this);
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setFont(theme.font(14));
        QPalette palette = message->palette();
        palette.setColor(QPalette::WindowText, theme.onSurfaceVariant);
        message->setPalette(palette);
        layout->addWidget(message);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch comes first and takes the spare width, which pushes the buttons to the trailing
    // edge.
    row->addStretch(1);
    for (int i = 0; i < int(options.actions.size()); ++i) {
        // An empty optional equals no index, so without a filledAction every button gets the Text
        // style.
        const bool filled = options.filledAction == i;
        // A copy for this button alone: the error colour put in as primary must not reach the
        // buttons after it.
        Theme look = theme;
        if (options.dangerAction == i)
            look.primary = theme.error;
        auto* button = new Button(
            m_clock, m_scheduler,
            {.style = filled ? ButtonStyle::Filled : ButtonStyle::Text, .text = options.actions[i]}, look, this);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, i] { finish(i); });
        row->addWidget(button);
        m_buttons.push_back(button);
    }
    layout->addLayout(row);
}

// Deleting a button also takes it out of the dialog's children, so the QWidget destructor does not
// delete it again.
MessageDialog::~MessageDialog()
{
    // The buttons hold the clock and scheduler, which go before the children of the widget would.
    qDeleteAll(m_buttons);
}

Button* MessageDialog::button(int index) const
{
    return index >= 0 && index < int(m_buttons.size()) ? m_buttons[std::size_t(index)] : nullptr;
}

QCoro::Task<std::optional<int>> showMessageDialog(QWidget* host, MessageDialogOptions options, Theme theme)
{
    // Built before the theme is moved into the overlay options below, because the constructor
    // still reads it.
    auto* content = new MessageDialog(options, theme);
    co_return co_await showDialog<int>(host, content,
                                       {.closeOnScrimTap = options.closeOnScrimTap,
                                        .closeOnEscape = options.closeOnEscape,
                                        .theme = std::move(theme)});
}

} // namespace kestrovel
