/*
 * Lets callers on other threads make blocking HTTPS requests through one network manager that
 * lives on its own thread. send() checks and builds the request, queues a start call to that
 * thread and sleeps on a shared Pending. The reply's handlers there fill the Pending with a
 * response or an error and wake the caller. After construction the manager is used only through
 * queued calls, which also fix the order of start, abort and deletion. send() must not run on the
 * manager's thread, where its own queued call could never start.
 */
#include "cloud/QtCloudHTTPClient.h"

#include "core/base/Errors.h"
#include "platform/OpenSslCrypto.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace varnelle {

namespace {

// Keeps no cookie: every request stands on its bearer token alone.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The meeting point of one send() and the network thread. Both hold it by shared_ptr, because a
// cancelled caller leaves while the handlers may still need it. The mutex guards the outcome and
// `cancelled`; `tooLarge` is touched on the network thread alone.
struct Pending {
    std::mutex mutex;
    // The _any variant is needed for the wait that also wakes on a stop token.
    std::condition_variable_any done;
    bool finished = false;
    std::optional<CloudHTTPResponse> response;
    std::optional<CloudHTTPError> error;
    // Becomes null when the reply is deleted, so an abort queued too late finds nothing to do.
    QPointer<QNetworkReply> reply;
    bool cancelled = false;
    bool tooLarge = false;

    void finish(std::optional<CloudHTTPResponse> r, std::optional<CloudHTTPError> e)
    {
        std::lock_guard lock(mutex);
        // The first outcome stays; a later call changes nothing.
        if (finished)
            return;
        response = std::move(r);
        error = std::move(e);
        finished = true;
        done.notify_all();
    }
};

// A line break inside a name or value would end the header early and let the rest be read as a
// further header.
bool hasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// Used when no HTTP status came. The text is just Qt's numeric code, and it is left empty for the
// offline group.
CloudHTTPError fromNetworkError(QNetworkReply::NetworkError code)
{
    using E = QNetworkReply::NetworkError;
    const auto text = std::to_string(int(code));
    switch (code) {
    case E::NetworkSessionFailedError:
    case E::TemporaryNetworkFailureError:
    case E::BackgroundRequestNotAllowedError:
        return {CloudHTTPError::Kind::offline, ""};
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::TimeoutError:
    case E::OperationCanceledError: // the transfer time-out aborts this way
    case E::SslHandshakeFailedError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ServiceUnavailableError:
        return {CloudHTTPError::Kind::transient, text};
    default:
        return {CloudHTTPError::Kind::other, text};
    }
}

} // namespace

QtCloudHTTPClient::QtCloudHTTPClient(double timeoutSeconds,
                                     QList<QSslCertificate> extraCertificateAuthorities)
    : m_timeoutSeconds(timeoutSeconds),
      m_extraCertificateAuthorities(std::move(extraCertificateAuthorities))
{
    m_thread.setObjectName("varnelle-cloud-http");
    // Created without a parent, since an object with one can't be moved to another thread. The
    // cookie jar becomes the manager's child and moves along with it. The move comes before the
    // thread starts, so no event is handled on the wrong side.
    m_manager = new QNetworkAccessManager();
    m_manager->setCookieJar(new NoCookieJar());
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->moveToThread(&m_thread);
    m_thread.start();
}

QtCloudHTTPClient::~QtCloudHTTPClient()
{
    // The manager belongs to the other thread and has to be deleted there. quit() comes last in
    // the queued call, and wait() keeps m_thread alive until its loop has ended. No send() may
    // still be in progress at this point.
    QMetaObject::invokeMethod(
        m_manager,
        [manager = m_manager, thread = &m_thread] {
            // Closes the pooled TLS connections and stops Qt's HTTP thread now, rather than
            // leaving them to a deferred clean-up that may not run before the process ends.
            manager->clearConnectionCache();
            delete manager;
            thread->quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
}

CloudHTTPResponse QtCloudHTTPClient::send(const CloudHTTPRequest& request, std::stop_token stop)
{
    // A stop requested before the call ends it here, with nothing queued.
    if (stop.stop_requested())
        throw CancellationError();
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty())
        throw CloudHTTPError(CloudHTTPError::Kind::other, "not an https address");
    for (const auto& [name, value] : request.headers)
        if (hasLineBreak(name) || hasLineBreak(value))
            throw CloudHTTPError(CloudHTTPError::Kind::other, "a header carries a line break");

    QNetworkRequest qrequest(url);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                          QNetworkRequest::AlwaysNetwork);
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
    // Seconds become milliseconds within 1 and 3600000: 30 gives 30000, and 0 gives 1. The lower
    // bound matters because Qt takes a timeout of 0 as none at all.
    qrequest.setTransferTimeout(int(std::clamp(m_timeoutSeconds * 1000.0, 1.0, 3.6e6)));
    for (const auto& [name, value] : request.headers)
        qrequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    platform::OpenSslCrypto::load(); // before Qt's TLS support initialises it
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_extraCertificateAuthorities.isEmpty())
        ssl.addCaCertificates(m_extraCertificateAuthorities);
    qrequest.setSslConfiguration(ssl);

    const QByteArray verb = request.method == CloudHTTPMethod::post ? "POST" : "GET";
    const QByteArray body = request.body ? QByteArray::fromStdString(*request.body) : QByteArray();
    // Kept apart from the bytes so that an empty body and no body remain different requests.
    const bool hasBody = request.body.has_value();

    auto pending = std::make_shared<Pending>();
    // The lambda owns copies of all it uses, because a cancelled caller may have returned before
    // it runs.
    QMetaObject::invokeMethod(
        m_manager,
        [manager = m_manager, qrequest, verb, body, hasBody, pending] {
            {
                std::lock_guard lock(pending->mutex);
                // The caller gave up before the request started, so nothing is sent. The fields
                // are set directly because finish() would lock the same mutex again.
                if (pending->cancelled) {
                    pending->finished = true;
                    pending->done.notify_all();
                    return;
                }
            }
            QNetworkReply* reply = hasBody ? manager->sendCustomRequest(qrequest, verb, body)
                                           : manager->sendCustomRequest(qrequest, verb);
            {
                std::lock_guard lock(pending->mutex);
                pending->reply = reply;
            }
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, pending] {
                // The body is left unread until the end, so bytesAvailable() is the total so far;
                // more than 67108864 bytes ends the transfer. The flag is set before abort(),
                // because abort() emits finished() and that handler reads it.
                if (reply->bytesAvailable() > kMaxBodyBytes) {
                    pending->tooLarge = true;
                    reply->abort();
                }
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, pending] {
                // The reply is still emitting this signal, so it is deleted later from the event
                // loop.
                reply->deleteLater();
                if (pending->tooLarge) {
                    pending->finish(std::nullopt, CloudHTTPError(CloudHTTPError::Kind::other,
                                                                 "response too large"));
                    return;
                }
                const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // Qt reports an error for a status such as 404 as well. Looking at the status
                // first passes such an answer on as a response, with its body, rather than as a
                // network error.
                if (!status.isValid()) {
                    pending->finish(std::nullopt, fromNetworkError(reply->error()));
                    return;
                }
                std::map<std::string, std::string> headers;
                for (const auto& [name, value] : reply->rawHeaderPairs())
                    headers.emplace(name.toStdString(), value.toStdString());
                pending->finish(
                    CloudHTTPResponse(status.toInt(), headers, reply->readAll().toStdString()),
                    std::nullopt);
            });
        },
        Qt::QueuedConnection);

    std::unique_lock lock(pending->mutex);
    // The wait returns the predicate's value, so an answer that is already there wins over a stop
    // arriving at the same moment.
    if (!pending->done.wait(lock, stop, [&] { return pending->finished; })) {
        // Set under the lock, this covers both orders. If the start call has not run yet, it sees
        // the flag and sends nothing; if it has, the abort queued behind it finds the reply. The
        // abort has to run on the network thread, where the reply lives.
        pending->cancelled = true;
        QMetaObject::invokeMethod(
            m_manager,
            [pending] {
                if (pending->reply)
                    pending->reply->abort();
            },
            Qt::QueuedConnection);
        throw CancellationError();
    }
    // Here `finished` is true and one of the two results is set: the path that sets neither needs
    // `cancelled`, and the caller that sets it has already thrown.
    if (pending->error)
        throw *pending->error;
    return std::move(*pending->response);
}

} // namespace varnelle
