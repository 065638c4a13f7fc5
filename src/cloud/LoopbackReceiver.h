#pragma once

#include "cloud/GoogleSignInError.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

class QTcpServer;
class QTcpSocket;

namespace varnelle {

// The browser's way back after Google sign-in: a tiny HTTP server on 127.0.0.1 with a port the
// system picks. It serves one attempt and records the first redirect that carries the attempt's
// state; anything else (another path, another method, another Host, a wrong state) is answered
// with an error page and the wait goes on. Lives and works in the thread that created it.
class LoopbackReceiver : public QObject {
    Q_OBJECT
public:
    using Parameters = std::map<std::string, std::string>;

    static constexpr qsizetype maximumRequestBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds connectionDeadline{10'000};

    LoopbackReceiver(std::string expectedState, QString appName, QObject* parent = nullptr);
    ~LoopbackReceiver() override;

    // Starts listening and returns the port; throws GoogleSignInError (listenerFailed).
    quint16 start();
    quint16 port() const { return m_port; }

    // The accepted redirect's query parameters, first value of each name; throws
    // GoogleSignInError (timedOut, cancelled). Runs this thread's event loop while it waits.
    // A stop request ends the wait as cancelled.
    Parameters waitForRedirect(std::chrono::milliseconds timeout, std::stop_token stop = {});

    // Closes the listener and ends a pending wait as cancelled; an outcome already recorded
    // stays. Safe to call from any thread.
    void stop();

    bool decided() const { return m_outcome.has_value(); }

    // How one request's head (request line and header lines, without the blank line) is
    // answered: the redirect's parameters only for a GET of "/" naming exactly one Host,
    // 127.0.0.1:<port>, and carrying the expected state.
    struct RequestVerdict {
        int status = 400;
        std::optional<Parameters> parameters;
        bool signedIn = false;
    };
    static RequestVerdict judge(const QByteArray& head, quint16 port,
                                const std::string& expectedState);

    // The page shown to the browser; the name is HTML-escaped.
    static QByteArray page(bool signedIn, const QString& appName);

signals:
    void decidedChanged();

private:
    void accept();
    void read(QTcpSocket* socket);
    void respond(QTcpSocket* socket, int status, const QByteArray& body);
    void finish(std::variant<Parameters, GoogleSignInError> result);
    void stopNow();

    std::string m_state;
    QString m_appName;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    std::optional<std::variant<Parameters, GoogleSignInError>> m_outcome;
};

} // namespace varnelle
