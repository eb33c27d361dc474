#pragma once

#include <QString>

namespace kestrovel {

// A random (version 4) UUID in its lower-case 36-character text form, as rows and requests carry it.
QString newUuidV4();

} // namespace kestrovel
