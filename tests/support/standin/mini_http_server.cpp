/*
 * Accepts TCP connections and turns the bytes of each into requests for one shared handler, which
 * answers through an HttpExchange at once or later. readRequests() gathers bytes in m_buffer, cuts
 * off one complete request, sets m_waitingForAnswer and calls the handler; endAnswer() clears that
 * flag and queues another read, so requests sent back to back are answered in order. The exchange
 * holds a guarded pointer, so it can outlive its connection. A streamed answer needs
 * startStream(), then sendPart() for the parts, then finishStream().
 */
#include "mini_http_server.h"

#include <QTcpSocket>

namespace kestrovel::standin {

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first == name)
            return true;
    }
    return false;
}

QByteArray reasonPhrase(int status)
{
    static const std::pair<int, const char*> phrases[] = {
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {409, "Conflict"},
        {410, "Gone"},
        {413, "Content Too Large"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status)
            return phrase;
    }
    // A status outside the table still gets a phrase for its status line.
    return "Status";
}

HttpExchange::HttpExchange(QPointer<HttpConnection> connection) :
    m_connection(std::move(connection)),
    m_done(std::make_shared<bool>(false))
{ }

void HttpExchange::respond(const HttpResponse& response)
{
    // The flag is swapped before the pointer is checked, so the exchange counts as used even when
    // the connection has gone.
    if (std::exchange(*m_done, true) || !m_connection)
        return;
    m_connection->respond(response);
}

void HttpExchange::drop()
{
    if (std::exchange(*m_done, true) || !m_connection)
        return;
    m_connection->drop();
}

bool HttpExchange::startStream(const HttpResponse& response, bool chunked)
{
    // Starting a stream uses up the exchange: a later respond() or drop() does nothing, while the
    // parts and the end depend on the connection pointer alone.
    if (std::exchange(*m_done, true) || !m_connection)
        return false;
    m_connection->writeHead(response, chunked);
    return true;
}

void HttpExchange::sendPart(const QByteArray& bytes)
{
    if (m_connection)
        m_connection->writeBodyPart(bytes);
}

void HttpExchange::finishStream()
{
    if (m_connection)
        m_connection->endAnswer();
}

MiniHttpServer::MiniHttpServer(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &MiniHttpServer::acceptConnections);
}

MiniHttpServer::~MiniHttpServer()
{
    close();
}

bool MiniHttpServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

void MiniHttpServer::close()
{
    m_server.close();
    // Connections are direct children of the server. drop() defers their deletion, so the pointers
    // in this list stay valid through the loop.
    const auto connections = findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly);
    for (HttpConnection* connection : connections)
        connection->drop();
}

void MiniHttpServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection())
        new HttpConnection(socket, m_handler, this);
}

HttpConnection::HttpConnection(QTcpSocket* socket, MiniHttpServer::Handler& handler, QObject* parent) :
    QObject(parent),
    m_socket(socket),
    m_handler(handler)
{
    // Takes the socket over from the QTcpServer, so that it is deleted together with this
    // connection.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readRequests);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Bytes may have arrived before readyRead was connected, and no further signal has to follow
    // for them.
    readRequests();
}

void HttpConnection::readRequests()
{
    m_buffer += m_socket->readAll();
    // Goes round again only when the handler has answered before returning. Until an answer ends,
    // newly received bytes just wait in the buffer.
    while (!m_waitingForAnswer && m_socket->state() == QAbstractSocket::ConnectedState) {
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (m_buffer.size() > kMaxHeaderBytes)
                fail(431);
            return;
        }
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes
        // off.
        const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            fail(400);
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        // For the target /rides?limit=5 the path is /rides and the query limit=5, without the
        // question mark.
        const qsizetype queryAt = request.target.indexOf('?');
        request.path = queryAt < 0 ? request.target : request.target.left(queryAt);
        request.query = queryAt < 0 ? QByteArray() : request.target.mid(queryAt + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Refuses a line without a colon as well as one with an empty name.
            if (colon <= 0) {
                fail(400);
                return;
            }
            request.headers.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Body lengths are read from Content-Length alone, so the end of a body in another
        // transfer coding could not be found.
        if (request.hasHeader("transfer-encoding")) {
            fail(501);
            return;
        }
        bool lengthOk = true;
        const QByteArray lengthText = request.header("content-length");
        const qint64 length = lengthText.isNull() ? 0 : lengthText.toLongLong(&lengthOk);
        if (!lengthOk || length < 0) {
            fail(400);
            return;
        }
        if (length > kMaxBodyBytes) {
            fail(413);
            return;
        }
        const qsizetype bodyStart = headerEnd + 4;
        // The body is still arriving. Nothing has been removed from the buffer, so the next
        // readyRead parses the same head again from its start.
        if (m_buffer.size() - bodyStart < length)
            return;
        request.body = m_buffer.mid(bodyStart, qsizetype(length));
        // With headerEnd at 120 and a length of 10, the body starts at 124 and 134 bytes go; what
        // is left belongs to the next request.
        m_buffer.remove(0, bodyStart + qsizetype(length));
        // Must be settled before the handler runs, because writeHead() announces it in the
        // connection header.
        m_closeAfterAnswer = request.header("connection").toLower() == "close" || requestLine[2] == "HTTP/1.0";
        // Set before the call: a handler that answers at once clears it again through endAnswer().
        m_waitingForAnswer = true;
        m_handler(request, HttpExchange(QPointer<HttpConnection>(this)));
    }
}

void HttpConnection::fail(int status)
{
    // The refused bytes stay in the buffer, so no next request can be found behind them and the
    // connection has to close.
    m_closeAfterAnswer = true;
    m_waitingForAnswer = true;
    respond(HttpResponse{.status = status, .contentType = "text/plain", .body = reasonPhrase(status)});
}

void HttpConnection::respond(const HttpResponse& response)
{
    writeHead(response, false);
    if (response.status != 204 && response.status != 304 && response.status >= 200)
        writeBodyPart(response.body);
    endAnswer();
}

void HttpConnection::writeHead(const HttpResponse& response, bool chunked)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    // Answers with 1xx, 204 or 304 carry no body, so they also get no content type, length or
    // chunking.
    const bool mayHaveBody = response.status != 204 && response.status != 304 && response.status >= 200;
    m_chunked = chunked && mayHaveBody;
    if (mayHaveBody) {
        // Looks at the body held in `response`: a chunked answer that leaves it empty has a
        // content type only if its own headers give one.
        if (!response.body.isEmpty())
            head += "content-type: " + response.contentType + "\r\n";
        if (m_chunked)
            head += "transfer-encoding: chunked\r\n";
        else
            head += "content-length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += m_closeAfterAnswer ? "connection: close\r\n" : "connection: keep-alive\r\n";
    head += "\r\n";
    m_socket->write(head);
}

void HttpConnection::writeBodyPart(const QByteArray& bytes)
{
    // An empty part must not go out in chunked mode, where a chunk of size zero ends the answer.
    if (m_socket->state() != QAbstractSocket::ConnectedState || bytes.isEmpty())
        return;
    // Chunk sizes are hexadecimal: 26 bytes are announced as 1a.
    if (m_chunked)
        m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    else
        m_socket->write(bytes);
}

void HttpConnection::endAnswer()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Resets the mode for the next answer and writes the closing zero chunk if this one was
    // chunked.
    if (std::exchange(m_chunked, false))
        m_socket->write("0\r\n\r\n");
    if (m_closeAfterAnswer) {
        // Lets pending bytes go out before closing. m_waitingForAnswer stays true, so no further
        // request is read.
        m_socket->disconnectFromHost();
        return;
    }
    // The read below is queued because this may be running inside readRequests() itself, when the
    // handler answers at once.
    m_waitingForAnswer = false;
    // The next request may already be waiting in the buffer.
    QMetaObject::invokeMethod(this, &HttpConnection::readRequests, Qt::QueuedConnection);
}

void HttpConnection::drop()
{
    // Stops the loop in readRequests() when the handler drops the connection from within its call;
    // abort() then discards unsent bytes.
    m_waitingForAnswer = true;
    m_socket->abort();
    deleteLater();
}

} // namespace kestrovel::standin
