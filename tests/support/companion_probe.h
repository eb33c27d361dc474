#pragma once

#include "ui/companion/companion_views.h"
#include "ui/kit/button.h"

#include <QAbstractButton>
#include <QString>

namespace kestrovel::test {

// What a test taps on a companion page's hub view (none while the page shows no hub view): the device card named
// `name`, or the first "Comenzar" of the workout rows.
inline QAbstractButton* companionDevicePick(const CompanionHubView* view, const QString& name)
{
    if (!view)
        return nullptr;
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

inline Button* companionFirstStart(const CompanionHubView* view)
{
    if (!view)
        return nullptr;
    for (Button* button : view->findChildren<Button*>()) {
        if (button->frame().text == QStringLiteral("Comenzar"))
            return button;
    }
    return nullptr;
}

} // namespace kestrovel::test
