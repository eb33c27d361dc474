/*
 * Decides which service address the app talks to and builds its web page links. baseUrl reads the
 * environment setting, passes it through acceptedBaseUrl and falls back to defaultBaseUrl when the
 * setting is unset, empty or refused.
 */
#include "config.h"

#include "core/log.h"

#include <QHostAddress>
#include <QUrl>

namespace kestrovel::config {

namespace {

QString site()
{
    return QStringLiteral("https://kestrovel.app");
}

bool isThisComputer(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only literal addresses parse here; any other host name gives a null address and counts as
    // remote, with no name lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString defaultBaseUrl()
{
    return QStringLiteral("https://api.kestrovel.app");
}

std::optional<QString> acceptedBaseUrl(const QString& text)
{
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    const bool secure = scheme == QLatin1String("https");
    const bool local = scheme == QLatin1String("http") && isThisComputer(url.host());
    if (!secure && !local)
        return std::nullopt;
    if (!url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // Returns the trimmed text itself, not QUrl's normalised form.
    return trimmed;
}

QString baseUrl()
{
    const QString setting = qEnvironmentVariable(kBaseUrlVariable);
    if (setting.isEmpty())
        return defaultBaseUrl();
    if (const auto accepted = acceptedBaseUrl(setting))
        return *accepted;
    logLine(QStringLiteral("Config: %1 is not an accepted address (https, or http to this computer); using %2.")
                .arg(QLatin1String(kBaseUrlVariable), defaultBaseUrl()));
    return defaultBaseUrl();
}

QString downloadPage()
{
    return site() + QStringLiteral("/descargar");
}

QString linkingPage()
{
    return site() + QStringLiteral("/vincular");
}

} // namespace kestrovel::config
