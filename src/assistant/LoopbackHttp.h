#pragma once

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <stdexcept>
#include <stop_token>

namespace varnelle {

// One answer from a server on this computer.
struct LoopbackReply {
    int status = 0;
    QByteArray body;
};

// Why a request to a server on this computer got no usable answer.
enum class LoopbackFailure { notLoopback, noAnswer, timedOut, tooLarge };

class LoopbackHttpError : public std::runtime_error {
public:
    explicit LoopbackHttpError(LoopbackFailure failure);
    LoopbackFailure failure() const { return m_failure; }

private:
    LoopbackFailure m_failure;
};

// Whether the URL names a loopback address literally (127.0.0.0/8 or ::1) over http or https.
// A host name never passes: what it resolves to could change under us.
bool isLoopbackURL(const QUrl& url);

// One request to a server on this computer, answered in the calling thread (a worker: it runs
// a local event loop until the reply ends). No proxy, no cache, no cookies, and no redirect is
// followed: a 3xx comes back as its status. Bodies above `maxBodyBytes` end the request.
// Throws LoopbackHttpError, or CancellationError when `stop` is requested.
LoopbackReply sendToLoopback(const QByteArray& verb, const QUrl& url, const QByteArray& jsonBody,
                             std::chrono::milliseconds timeout, std::stop_token stop);

inline constexpr qint64 maxLoopbackBodyBytes = 8 * 1024 * 1024;

} // namespace varnelle
