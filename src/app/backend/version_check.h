#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

class BackendClient;

// A newer version of the app than the one running.
struct NewVersion {
    QString version; // trimmed, never empty
    // The download link: an https address, trimmed; absent when the service gives none or another kind.
    std::optional<QString> url;

    bool operator==(const NewVersion&) const = default;
};

// The entry of the version answer that speaks for this platform: "mac" on macOS, "linux" on Linux.
QString versionEntryKey();

// Positive when `a` is the newer version, negative when older, 0 when equal. The first three parts count (pieces
// split at ".", "+" or "-", each a whole number; missing or not numeric counts 0); a build number after "+" or a
// fourth part is ignored.
int compareVersions(const QString& a, const QString& b);

// The newer version that the service offers for this platform, or nothing: when `current` is empty (the running
// version was never read), when the service's is not newer, and on any failure. No account needed. `client` must
// exist when this is called; it is not touched once the request is sent.
QCoro::Task<std::optional<NewVersion>> checkForNewVersion(BackendClient& client, QString current);

} // namespace kestrovel
