#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

namespace varnelle::test {

struct FakeRequest {
    QByteArray verb;
    QString path; // percent-decoded
    QByteArray rawPath;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
};

// An HTTP/1.1 server on loopback that answers with a handler, in the thread that made it.
// The clients under test block on a local event loop, which serves this server too.
class FakeHttpServer : public QObject {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;
    explicit FakeHttpServer(Handler handler);

    QUrl base() const;
    QString hostAndPort() const;
    const QList<FakeRequest>& requests() const { return m_requests; }

private:
    void serve(class QTcpSocket* socket);

    Handler m_handler;
    QTcpServer m_server;
    QList<FakeRequest> m_requests;
};

} // namespace varnelle::test
