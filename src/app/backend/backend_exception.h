#pragma once

#include "core/json.h"

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace kestrovel {

// The HTTP status of the answer that a failure came with; 0 when it is not known. Callers that must tell a refusal
// of one request (4xx) from a failing service (5xx) catch this base.
class AnswerStatus {
public:
    explicit AnswerStatus(int status) : m_status(status) { }
    int status() const { return m_status; }

private:
    int m_status;
};

// The service answered with a status outside 2xx. `error` is the text to show: the answer's "error" member, or
// "Error " followed by the status code.
class BackendException : public std::exception, public AnswerStatus {
public:
    explicit BackendException(QString error, int status = 0) :
        AnswerStatus(status),
        m_error(std::move(error)),
        m_what(m_error.toStdString())
    { }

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
    { }

    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

// An answer whose body could not be read (a DecodeError or a JsonTypeError), with the answer's status.
template <typename Failure>
class UnreadableAnswer : public Failure, public AnswerStatus {
public:
    UnreadableAnswer(const Failure& failure, int status) : Failure(failure), AnswerStatus(status) { }
};

// An answer body over the client's limit for its kind, abandoned before it was read whole. Still a DecodeError,
// so callers that do not tell it apart see an unreadable answer.
class AnswerTooLarge final : public UnreadableAnswer<DecodeError> {
public:
    AnswerTooLarge(qint64 limitBytes, int status) :
        UnreadableAnswer(DecodeError("the answer is larger than the client reads"), status),
        m_limitBytes(limitBytes)
    { }

    qint64 limitBytes() const { return m_limitBytes; }

private:
    qint64 m_limitBytes;
};

} // namespace kestrovel
