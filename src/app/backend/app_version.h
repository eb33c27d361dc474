#pragma once

#include <QString>

namespace kestrovel {

class AppInformation;

// The version and build number of the running app. The app root reads it once at start and hands it to the
// screens that show it or check for a newer one; empty texts mean it could not be read (no footer, no check).
struct AppVersion {
    QString version;
    QString buildNumber;

    // "v" followed by the version.
    QString label() const { return QStringLiteral("v") + version; }

    // Both facts from the platform; any failure leaves both empty. Never throws.
    static AppVersion load(const AppInformation& platform);

    bool operator==(const AppVersion&) const = default;
};

} // namespace kestrovel
