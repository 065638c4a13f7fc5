/*
 * Answers the browser's redirect at the end of a sign-in and hands its query parameters to a
 * waiting caller. Bytes gather per socket in read() until the head is complete, judge() decides on
 * it, respond() writes the page and finish() records the one outcome. waitForRedirect() runs the
 * event loop that drives the sockets until an outcome comes from a redirect, the deadline or a
 * stop. start() has to come first, because the port it gets is part of the Host check. stop()
 * queues its work, so the outcome is written in the receiver's own thread.
 */
#include "cloud/LoopbackReceiver.h"

#include "platform/OpenSslCrypto.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace varnelle {

namespace {

const char* reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

bool sameSecret(const std::string& a, const std::string& b)
{
    // The state's length is no secret; its characters are. Without the library nothing
    // matches, and the sign-in fails as a forged answer would.
    const platform::OpenSslCrypto* crypto = platform::OpenSslCrypto::load();
    // The sizes are compared first because the comparison reads a.size() bytes from both strings;
    // a result of 0 means equal.
    return crypto && a.size() == b.size() &&
           crypto->constantTimeCompare(a.data(), b.data(), a.size()) == 0;
}

} // namespace

LoopbackReceiver::LoopbackReceiver(std::string expectedState, QString appName, QObject* parent)
    : QObject(parent), m_state(std::move(expectedState)), m_appName(std::move(appName)),
      m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackReceiver::accept);
}

LoopbackReceiver::~LoopbackReceiver() = default;

quint16 LoopbackReceiver::start()
{
    // Port 0 lets the system pick a free port, and binding to LocalHost keeps the listener out of
    // reach of other machines. The number is known only once listen() has succeeded, and judge()
    // needs it later.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw GoogleSignInError(GoogleSignInError::Kind::listenerFailed,
                                m_server->errorString().toStdString());
    m_port = m_server->serverPort();
    return m_port;
}

QByteArray LoopbackReceiver::page(bool signedIn, const QString& appName)
{
    const QString name = appName.isEmpty() ? QStringLiteral("the app") : appName.toHtmlEscaped();
    QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title>\n"
        "<style>body{font:17px system-ui,sans-serif;margin:20vh auto;max-width:28em;"
        "text-align:center;color:#222}\n"
        "@media(prefers-color-scheme:dark){body{background:#1c1c1e;color:#eee}}</style></head>\n"
        "<body><h1>%2</h1><p>%3</p></body></html>");
    // The three-argument arg() fills all the places in one pass, so an app name that itself
    // contains "%2" stays plain text. Chained single calls would expand it.
    if (signedIn)
        html = html.arg(QStringLiteral("Signed in"), QStringLiteral("You're signed in"),
                        QStringLiteral("You can close this tab and go back to %1.").arg(name));
    else
        html = html.arg(QStringLiteral("Sign-in"), QStringLiteral("Sign-in did not finish"),
                        QStringLiteral("You can close this tab and go back to %1.").arg(name));
    return html.toUtf8();
}

void LoopbackReceiver::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The socket frees itself once disconnected, whether respond() or the deadline below ended
        // the connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // A client that never finishes its request must not hold a socket for ever.
        QTimer::singleShot(connectionDeadline, socket, [socket] { socket->abort(); });
        // Bytes may have arrived before readyRead was connected, and no further signal need come
        // for them.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void LoopbackReceiver::read(QTcpSocket* socket)
{
    // One answer per connection: later bytes are drained and dropped, so a second request on the
    // same socket can't reach judge().
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // A head may arrive in several pieces. What came so far is kept as a property of the socket,
    // so it goes away with the connection and needs no table here.
    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype headersEnd = buffer.indexOf("\r\n\r\n");
    if (headersEnd < 0) {
        // The limit stops a head without a blank line from growing without end: 16384 bytes still
        // wait for more, 16385 are answered with 400.
        if (buffer.size() > maximumRequestBytes)
            respond(socket, 400, page(false, m_appName));
        else
            socket->setProperty("request", buffer);
        return;
    }
    const RequestVerdict verdict = judge(buffer.left(headersEnd), m_port, m_state);
    // Without parameters the outcome stays unset and the wait goes on, so a stray request, such as
    // a browser asking for an icon, does not end the attempt. A 404 gets an empty body, a 400 the
    // page.
    if (!verdict.parameters) {
        respond(socket, verdict.status,
                verdict.status == 404 ? QByteArray() : page(false, m_appName));
        return;
    }
    // signedIn chooses just the page. The parameters are recorded either way, so a redirect with
    // the right state but an error also ends the wait, and the caller finds the error among them.
    respond(socket, verdict.status, page(verdict.signedIn, m_appName));
    finish(*verdict.parameters);
}

LoopbackReceiver::RequestVerdict LoopbackReceiver::judge(const QByteArray& head, quint16 port,
                                                         const std::string& expectedState)
{
    // Splitting at the line feed leaves a carriage return on the line, which trimmed() removes.
    // Two spaces in a row in the request line give an empty fourth piece and so a 400.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || requestLine[0] != "GET")
        return {400, std::nullopt, false};
    const QByteArray& target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    // The path is what stands before the question mark: "/?code=x" gives "/" and goes on,
    // "/x?code=y" gives "/x" and gets 404.
    if (target.left(question < 0 ? target.size() : question) != "/")
        return {404, std::nullopt, false};
    const QByteArray wantedHost = "127.0.0.1:" + QByteArray::number(port);
    int hosts = 0;
    bool hostMatches = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "host")
            continue;
        ++hosts;
        hostMatches = line.mid(colon + 1).trimmed() == wantedHost;
    }
    if (hosts != 1 || !hostMatches)
        return {400, std::nullopt, false};

    Parameters parameters;
    if (question >= 0) {
        const QUrlQuery query(QString::fromUtf8(target.mid(question + 1)));
        // try_emplace keeps the first value of a repeated name: "state=a&state=b" is checked as
        // "a".
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            parameters.try_emplace(name.toStdString(), value.toStdString());
    }
    const auto state = parameters.find("state");
    if (state == parameters.end() || !sameSecret(state->second, expectedState)) {
        // The browser says the attempt failed (the person declined, or the provider refused)
        // but the redirect is not ours to trust: it is still refused, and only its error ends
        // the attempt, so nothing else it carries reaches the sign-in.
        if (const auto error = parameters.find("error"); error != parameters.end())
            return {400, Parameters{{"error", error->second}}, false};
        return {400, std::nullopt, false};
    }
    const auto code = parameters.find("code");
    // The page reports success only for a non-empty code with no error beside it; the code itself
    // is not checked with the provider here.
    const bool signedIn =
        !parameters.contains("error") && code != parameters.end() && !code->second.empty();
    return {200, std::move(parameters), signedIn};
}

void LoopbackReceiver::respond(QTcpSocket* socket, int status, const QByteArray& body)
{
    // The mark is set before anything is written, so that read() ignores whatever else this socket
    // delivers; the collected head is no longer needed and is released.
    socket->setProperty("answered", true);
    socket->setProperty("request", QVariant());
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonFor(status) +
                          "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(response);
    // Unlike abort(), this lets the bytes just written go out before the connection closes.
    socket->disconnectFromHost();
}

void LoopbackReceiver::finish(std::variant<Parameters, GoogleSignInError> result)
{
    // The first outcome wins. A second redirect, a late deadline or a stop after the redirect
    // changes nothing and emits no signal.
    if (m_outcome)
        return;
    m_outcome = std::move(result);
    emit decidedChanged();
}

void LoopbackReceiver::stop()
{
    // Queued even when called from the receiver's own thread, so the server and the outcome are
    // touched from its event loop and need no lock.
    QMetaObject::invokeMethod(this, &LoopbackReceiver::stopNow, Qt::QueuedConnection);
}

void LoopbackReceiver::stopNow()
{
    m_server->close();
    finish(GoogleSignInError(GoogleSignInError::Kind::cancelled));
}

LoopbackReceiver::Parameters LoopbackReceiver::waitForRedirect(std::chrono::milliseconds timeout,
                                                               std::stop_token stop)
{
    // An outcome recorded before this call, or by an earlier wait, is returned at once without
    // running a loop.
    if (!m_outcome) {
        QEventLoop loop;
        connect(this, &LoopbackReceiver::decidedChanged, &loop, &QEventLoop::quit);
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, this,
                [this] { finish(GoogleSignInError(GoogleSignInError::Kind::timedOut)); });
        deadline.start(timeout);
        // The callback runs in the thread that requests the stop, or right here if the stop came
        // earlier. Because stop() is queued, its signal then arrives inside exec() and is not lost
        // before the loop starts. Declared last, it is destroyed first, and its destructor waits
        // for a callback still running in another thread.
        std::stop_callback onStop(stop, [this] { this->stop(); });
        if (!m_outcome)
            loop.exec();
    }
    if (const auto* parameters = std::get_if<Parameters>(&*m_outcome))
        return *parameters;
    throw std::get<GoogleSignInError>(*m_outcome);
}

} // namespace varnelle
