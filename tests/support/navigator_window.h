#pragma once

#include "ui/kit/navigator.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace kestrovel::test {

// Lays `navigator` over the whole of `window` with a placeholder hub as its root, as the app's root holds its
// pages, so a test pushes the page under test and sees it close. The window takes the navigator.
inline void holdNavigator(QWidget& window, Navigator* navigator)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator);
    navigator->setRoot(new QLabel(QStringLiteral("hub")));
}

} // namespace kestrovel::test
