#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QUrl>

#include <chrono>
#include <stop_token>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(cloudLog)

namespace varnelle {

struct HttpReply {
    int status = 0;
    QByteArray body;
    bool ok() const { return status >= 200 && status < 300; }
};

struct HttpRequest {
    QByteArray verb = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout{30'000};
};

// One request, answered in the calling thread: it runs a local event loop until the reply
// ends. TLS is verified as Qt does by default. Throws CancellationError when `stop` is
// requested and the network error text when no HTTP answer came; any HTTP status returns.
HttpReply sendBlocking(const HttpRequest& request, std::stop_token stop);

// One log line about a refused request: the status and the service's short error code only,
// escaped and capped; never the body, a token or a password.
void logRefusal(const char* what, int status, const QByteArray& errorCode);

} // namespace varnelle
