#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/button.h"
#include "ui/kit/overlay.h"

#include <QString>

#include <optional>

#include <vector>

namespace kestrovel {

// Shows `content` as a dialog over `host` and answers its result; empty when it was dismissed or the host went
// away. Never a nested event loop: the caller awaits. `content` is owned by the dialog.
template <typename T>
QCoro::Task<std::optional<T>> showDialog(QWidget* host, Page* content, Overlay::Options options = {})
{
    options.placement = Overlay::Placement::Dialog;
    return showOverlay<T>(host, content, std::move(options));
}

struct MessageDialogOptions {
    QString title;
    // Shown as plain text: it may come from outside.
    QString message;
    // Button labels, left to right.
    std::vector<QString> actions;
    // A confirmation that must be answered leaves the scrim off and may keep Escape as its way out.
    bool closeOnScrimTap = true;
    bool closeOnEscape = true;
    // The button drawn filled in the primary colour, as the answer a confirmation leads to; none draws all flat.
    std::optional<int> filledAction;
    // A flat button in the error colour, for the answer that cannot be taken back.
    std::optional<int> dangerAction;
};

// A title, a message and a row of the kit's buttons; finishes with the index of the button pressed.
class MessageDialog : public Page {
    Q_OBJECT
public:
    explicit MessageDialog(const MessageDialogOptions& options, const Theme& theme = {});
    ~MessageDialog() override;
    Button* button(int index) const;

private:
    // The buttons never show their busy ring, so the clock and scheduler that drive it are never read; the
    // dialog's own keep every caller free of them.
    SystemClock m_clock;
    QtScheduler m_scheduler;
    std::vector<Button*> m_buttons;
};

// The index of the button pressed, or empty when dismissed or the host went away.
QCoro::Task<std::optional<int>> showMessageDialog(QWidget* host, MessageDialogOptions options, Theme theme = {});

} // namespace kestrovel
