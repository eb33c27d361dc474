/*
 * Asks the service for its latest version and reports it only when it is newer than the running
 * one. checkForNewVersion() fetches the answer, newVersionOf() picks this platform's entry and
 * compares, and downloadLink() filters the address. Failures that arrive as std::exception are
 * logged and look the same as "nothing newer".
 */
#include "backend/version_check.h"

#include "backend/backend_client.h"
#include "core/json_read.h"
#include "core/log.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace kestrovel {

namespace {

// A missing part counts 0, so "1.2" equals "1.2.0". Only ASCII digits are accepted: "2b" counts 0,
// and so does a number too large for 64 bits, for which `ok` stays false.
std::int64_t versionPart(const QStringList& pieces, int i)
{
    if (i >= pieces.size())
        return 0;
    const QString& piece = pieces[i];
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const bool digitsOnly = !piece.isEmpty() && std::all_of(piece.begin(), piece.end(), isDigit);
    bool ok = false;
    const std::int64_t value = digitsOnly ? piece.toLongLong(&ok) : 0;
    return ok ? value : 0;
}

// A download link is used only when it leads to an https address.
std::optional<QString> downloadLink(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        logLine(QStringLiteral("Version: the download link is not an https address; ignored."));
        return std::nullopt;
    }
    return trimmed;
}

std::optional<NewVersion> newVersionOf(const ParsedJson& answer, const QString& current)
{
    const ParsedJson* entry = optionalObject(answer, toUtf8String(versionEntryKey()));
    if (!entry)
        return std::nullopt;
    const QString latest = optionalText(*entry, "version").value_or(QString()).trimmed();
    if (latest.isEmpty() || compareVersions(latest, current) < 1)
        return std::nullopt;
    // A rejected link leaves only the url empty; the new version is still reported.
    return NewVersion{latest, downloadLink(optionalText(*entry, "url"))};
}

} // namespace

QString versionEntryKey()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("mac");
#else
    return QStringLiteral("linux");
#endif
}

// Parts are compared as numbers from the left, and the first difference decides: "1.10.0" against
// "1.9.3" gives 10 - 9 = 1, where a text comparison would put "1.9.3" ahead.
int compareVersions(const QString& a, const QString& b)
{
    static const QRegularExpression separators(QStringLiteral("[.+-]"));
    const QStringList left = a.trimmed().split(separators);
    const QStringList right = b.trimmed().split(separators);
    for (int i = 0; i < 3; ++i) {
        // Both parts are non-negative, so the difference cannot overflow; it is clamped to an int.
        const std::int64_t difference = versionPart(left, i) - versionPart(right, i);
        if (difference != 0)
            return int(std::clamp<std::int64_t>(difference, INT_MIN, INT_MAX));
    }
    return 0;
}

QCoro::Task<std::optional<NewVersion>> checkForNewVersion(BackendClient& client, QString current)
{
    // An empty version would compare as 0.0.0 and make nearly any release look newer.
    if (current.isEmpty())
        co_return std::nullopt;
    try {
        const ParsedJson answer = co_await client.latestVersion();
        co_return newVersionOf(answer, current);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Version: could not ask for the latest version: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace kestrovel
