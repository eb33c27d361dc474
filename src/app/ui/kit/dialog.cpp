#include "ui/kit/dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
    row->addStretch(1);
    for (int i = 0; i < int(options.actions.size()); ++i) {
        auto* button = new QPushButton(options.actions[i], this);
        const bool filled = options.filledAction == i;
        button->setFlat(!filled);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, filled ? theme.onPrimary : theme.primary);
        if (filled) {
            palette.setColor(QPalette::Button, theme.primary);
            button->setAutoFillBackground(true);
        }
        button->setPalette(palette);
        connect(button, &QPushButton::clicked, this, [this, i] { finish(i); });
        row->addWidget(button);
        m_buttons.push_back(button);
    }
    layout->addLayout(row);
}

QWidget* MessageDialog::button(int index) const
{
    return index >= 0 && index < int(m_buttons.size()) ? m_buttons[index] : nullptr;
}

QCoro::Task<std::optional<int>> showMessageDialog(QWidget* host, MessageDialogOptions options, Theme theme)
{
    auto* content = new MessageDialog(options, theme);
    co_return co_await showDialog<int>(host, content,
                                       {.closeOnScrimTap = options.closeOnScrimTap,
                                        .closeOnEscape = options.closeOnEscape,
                                        .theme = std::move(theme)});
}

} // namespace kestrovel
