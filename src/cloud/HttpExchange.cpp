/*
 * Sends one HTTP request and blocks the calling thread in a local event loop until the reply
 * finishes or is aborted. A timeout, an oversized body and a stop request all end the wait by
 * aborting the reply.
 */
#include "cloud/HttpExchange.h"

#include "core/base/Errors.h"
#include "core/text/PlainError.h"
#include "platform/OpenSslCrypto.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

Q_LOGGING_CATEGORY(cloudLog, "varnelle.cloud")

namespace varnelle {

namespace {
constexpr qint64 maximumReplyBytes = 4 * 1024 * 1024;
}

HttpReply sendBlocking(const HttpRequest& request, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancellationError();
    platform::OpenSslCrypto::load(); // before Qt's TLS support initialises it
    QNetworkAccessManager network;
    QNetworkRequest qrequest(request.url);
    // Redirects are not followed, so a 3xx answer reaches the caller and the request's headers go
    // to no other address.
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                          QNetworkRequest::AlwaysNetwork);
    for (const auto& [name, value] : request.headers)
        qrequest.setRawHeader(name, value);
    QNetworkReply* reply = network.sendCustomRequest(qrequest, request.verb, request.body);

    bool tooLarge = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        // Exactly 4194304 bytes still pass; one more aborts the transfer.
        if (received > maximumReplyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QTimer::singleShot(request.timeout, reply, [reply] { reply->abort(); });
    {
        // The callback can run on the thread that requests the stop, so the abort is queued to the
        // reply's own thread. The inner scope removes the callback before the reply is released.
        std::stop_callback onStop(stop, [reply] {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        // A reply that has already finished would not quit the loop again.
        if (!reply->isFinished())
            loop.exec();
    }
    reply->deleteLater();
    // A stop wins even over a complete answer.
    if (stop.stop_requested())
        throw CancellationError();
    HttpReply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer.status == 0 || tooLarge) {
        logRefusal("no answer", 0, QByteArray::number(int(reply->error())));
        throw PlainLanguageError("Network error (such as timeout, interrupted connection or "
                                 "unreachable host) has occurred.");
    }
    answer.body = reply->readAll();
    return answer;
}

void logRefusal(const char* what, int status, const QByteArray& errorCode)
{
    // The code is cut to 80 bytes and escaped, since it may come from a server.
    const std::string code = PlainError::escapedName(
        std::string_view(errorCode.constData(), size_t(std::min<qsizetype>(errorCode.size(), 80))));
    qCWarning(cloudLog, "%s (%d): %s", what, status, code.c_str());
}

} // namespace varnelle
