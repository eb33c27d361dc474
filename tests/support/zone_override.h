#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace kestrovel::test {

// Runs the rest of a scope in another time zone (local-time rules read it at once), then puts the previous back.
class ZoneOverride {
public:
    explicit ZoneOverride(const char* zone) : m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneOverride()
    {
        if (m_before.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_before);
        tzset();
    }
    ZoneOverride(const ZoneOverride&) = delete;
    ZoneOverride& operator=(const ZoneOverride&) = delete;

private:
    QByteArray m_before;
};

} // namespace kestrovel::test
