#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTcpSocket;

namespace kestrovel::standin {

using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    // The request target exactly as it came on the wire (path and query, percent-encoded as sent).
    QByteArray target;
    // The target without its query.
    QByteArray path;
    QByteArray query;
    // Names in lower case, in the order received.
    HeaderList headers;
    QByteArray body;

    // The first header of that name (lower case), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json");
    QByteArray body;
    HeaderList headers;
};

class HttpConnection;

// The way back for one request. Copies share it; only the first respond() or drop() counts, and nothing happens
// once the connection has gone.
class HttpExchange {
public:
    explicit HttpExchange(QPointer<HttpConnection> connection);

    void respond(const HttpResponse& response);
    // Closes the connection without any answer.
    void drop();
    // An answer given piece by piece: the head of `response` now (its Content-Length that of its whole body unless
    // `chunked`), then the parts, then the end. False when the exchange is already answered or gone.
    bool startStream(const HttpResponse& response, bool chunked);
    void sendPart(const QByteArray& bytes);
    void finishStream();

private:
    QPointer<HttpConnection> m_connection;
    std::shared_ptr<bool> m_done;
};

// Just enough HTTP/1.1 for a test service: requests with a Content-Length body (no chunked uploads), keep-alive,
// one request at a time per connection, answers given now or later, whole or piece by piece.
class MiniHttpServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest&, HttpExchange)>;

    explicit MiniHttpServer(Handler handler, QObject* parent = nullptr);
    ~MiniHttpServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    // Closes the listening socket and every open connection.
    void close();

private:
    void acceptConnections();

    QTcpServer m_server;
    Handler m_handler;
};

class HttpConnection final : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, MiniHttpServer::Handler& handler, QObject* parent);

    void respond(const HttpResponse& response);
    void drop();
    void writeHead(const HttpResponse& response, bool chunked);
    void writeBodyPart(const QByteArray& bytes);
    void endAnswer();

private:
    void readRequests();
    void fail(int status);

    QTcpSocket* m_socket;
    MiniHttpServer::Handler& m_handler;
    QByteArray m_buffer;
    bool m_waitingForAnswer = false;
    bool m_closeAfterAnswer = false;
    bool m_chunked = false;
};

QByteArray reasonPhrase(int status);

} // namespace kestrovel::standin
