/*
 * Sends one HTTP request to a server on this computer and waits for the reply in the calling
 * thread. The URL is checked before anything is sent; the request then runs in a local event loop
 * that ends when the reply finishes, also when the timer, the size limit or a stop request aborts
 * it. Flags and the stop token then tell why it ended, which decides between an exception and an
 * answer with status and body.
 */
#include "assistant/LoopbackHttp.h"

#include "core/base/Errors.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace varnelle {

namespace {

const char* failureText(LoopbackFailure failure)
{
    switch (failure) {
    case LoopbackFailure::notLoopback:
        return "the address is not on this computer";
    case LoopbackFailure::noAnswer:
        return "no server answered";
    case LoopbackFailure::timedOut:
        return "the server took too long to answer";
    case LoopbackFailure::tooLarge:
        return "the answer was too large";
    }
    return "no answer";
}

} // namespace

LoopbackHttpError::LoopbackHttpError(LoopbackFailure failure)
    : std::runtime_error(failureText(failure)), m_failure(failure)
{
}

bool isLoopbackURL(const QUrl& url)
{
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    QHostAddress address;
    if (!address.setAddress(url.host()))
        return false;
    return address.isLoopback();
}

LoopbackReply sendToLoopback(const QByteArray& verb, const QUrl& url, const QByteArray& jsonBody,
                             std::chrono::milliseconds timeout, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancellationError();
    if (!isLoopbackURL(url))
        throw LoopbackHttpError(LoopbackFailure::notLoopback);

    QNetworkAccessManager network;
    // A proxy from the environment would carry the device's data off this computer.
    network.setProxy(QNetworkProxy::NoProxy);
    network.setCookieJar(nullptr);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    if (!jsonBody.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, verb, jsonBody);

    bool tooLarge = false;
    bool timedOut = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        if (received > maxLoopbackBodyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QTimer::singleShot(timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    {
        // A stop may be requested from another thread, and the reply belongs to this one, so the
        // abort is queued to the loop here. The inner block ends the callback's life before the
        // reply is deleted.
        std::stop_callback onStop(stop, [reply] {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        if (!reply->isFinished())
            loop.exec();
    }
    const std::unique_ptr<QNetworkReply> owned(reply);
    // An aborted reply may already have a status, so the causes are checked before it is read.
    if (stop.stop_requested())
        throw CancellationError();
    if (tooLarge)
        throw LoopbackHttpError(LoopbackFailure::tooLarge);
    if (timedOut)
        throw LoopbackHttpError(LoopbackFailure::timedOut);
    LoopbackReply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No status means no HTTP answer came. An error status such as 404 is returned as an answer
    // for the caller to judge.
    if (answer.status == 0)
        throw LoopbackHttpError(LoopbackFailure::noAnswer);
    // Reading one byte past the limit shows whether the body exceeds 8 MiB; exactly 8 MiB passes.
    answer.body = reply->read(maxLoopbackBodyBytes + 1);
    if (answer.body.size() > maxLoopbackBodyBytes)
        throw LoopbackHttpError(LoopbackFailure::tooLarge);
    return answer;
}

} // namespace varnelle
