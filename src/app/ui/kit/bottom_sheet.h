#pragma once

#include "ui/kit/overlay.h"

namespace kestrovel {

// Shows `content` as a bottom sheet over `host` (a page, or the window for sheets that outlive pages) and answers
// the content's result; empty when it was dismissed or the host went away. `content` is owned by the sheet.
template <typename T>
QCoro::Task<std::optional<T>> showBottomSheet(QWidget* host, Page* content, Overlay::Options options = {})
{
    options.placement = Overlay::Placement::BottomSheet;
    return showOverlay<T>(host, content, std::move(options));
}

} // namespace kestrovel
