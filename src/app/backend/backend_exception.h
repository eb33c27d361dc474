#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace kestrovel {

// The service answered with a status outside 2xx. `error` is the text to show: the answer's "error" member, or
// "Error " followed by the status code. It carries no status code of its own.
class BackendException : public std::exception {
public:
    explicit BackendException(QString error) : m_error(std::move(error)), m_what(m_error.toStdString()) { }

    const QString& error() const { return m_error; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_error;
    std::string m_what;
};

// No answer at all: connection refused or not established in time, host not found, TLS failure, connection
// dropped, a redirect to another origin, or the client closed. Never a BackendException.
class NetworkError : public std::runtime_error {
public:
    NetworkError(QNetworkReply::NetworkError code, const QString& description) :
        std::runtime_error(description.toStdString()),
        m_code(code)
    {
    }

    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

} // namespace kestrovel
