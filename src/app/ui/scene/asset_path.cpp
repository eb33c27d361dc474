#include "ui/scene/asset_path.h"

#include <QDir>

namespace kestrovel {

QString assetPath(const QString& key)
{
    if (key.startsWith(QLatin1Char(':')) || QDir::isAbsolutePath(key))
        return key;
    return QStringLiteral(":/") + key;
}

} // namespace kestrovel
