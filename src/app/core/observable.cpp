/*
 * Gives derived objects one protected call that emits changed() to their listeners.
 */
#include "core/observable.h"

namespace kestrovel {

Observable::Observable(QObject* parent) : QObject(parent) { }

void Observable::notifyListeners()
{
    Q_EMIT changed();
}

} // namespace kestrovel
