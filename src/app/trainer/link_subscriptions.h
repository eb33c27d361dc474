#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

namespace kestrovel {

// The signal connections of one Bluetooth link, dropped together when the link is replaced or closed, so that
// after any number of reconnections each value is handled once.
class LinkSubscriptions {
public:
    LinkSubscriptions() = default;
    LinkSubscriptions(const LinkSubscriptions&) = delete;
    LinkSubscriptions& operator=(const LinkSubscriptions&) = delete;
    ~LinkSubscriptions() { drop(); }

    LinkSubscriptions& operator<<(QMetaObject::Connection connection)
    {
        m_connections.append(std::move(connection));
        return *this;
    }

    void drop()
    {
        for (const auto& c : std::as_const(m_connections))
            QObject::disconnect(c);
        m_connections.clear();
    }

private:
    QList<QMetaObject::Connection> m_connections;
};

} // namespace kestrovel
