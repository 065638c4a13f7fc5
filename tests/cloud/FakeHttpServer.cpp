/*
 * Parses HTTP requests from loopback sockets, records them, and writes back whatever the handler
 * returns as JSON. The constructor listens and routes each socket's readyRead to serve(), which
 * keeps unfinished input on the socket between calls. No thread is started, so requests are
 * answered only while the owning thread runs an event loop.
 */
#include "cloud/FakeHttpServer.h"

#include <QTcpSocket>

namespace varnelle::test {

FakeHttpServer::FakeHttpServer(Handler handler) : m_handler(std::move(handler))
{
    // Port 0 lets the system pick a free port, so several servers can run at once; hostAndPort()
    // reports the one chosen.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl FakeHttpServer::base() const
{
    return QUrl(QStringLiteral("http://") + hostAndPort());
}

QString FakeHttpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

void FakeHttpServer::serve(QTcpSocket* socket)
{
    // A request may arrive in pieces, so bytes left from earlier reads go in front of the new
    // ones.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        FakeRequest request;
        const QList<QByteArray> first = lines.front().trimmed().split(' ');
        request.verb = first.value(0);
        const QByteArray target = first.value(1);
        const qsizetype question = target.indexOf('?');
        request.rawPath = target.left(question < 0 ? target.size() : question);
        request.path = QUrl::fromPercentEncoding(request.rawPath);
        if (question >= 0)
            request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Names are lower-cased here because handlers look them up that way, as with
            // "authorization".
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // Waits for the full body: with the blank line at offset 100 and a length of 20, 124 bytes
        // are needed.
        if (buffer.size() < end + 4 + length)
            break;
        request.body = buffer.mid(end + 4, length);
        // Drops only the request just read; the loop then serves any further one already in the
        // buffer.
        buffer = buffer.mid(end + 4 + length);
        m_requests.append(request);
        const FakeResponse response = m_handler(request);
        socket->write("HTTP/1.1 " + QByteArray::number(response.status) +
                      " X\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body);
    }
    socket->setProperty("buffer", buffer);
}

} // namespace varnelle::test
