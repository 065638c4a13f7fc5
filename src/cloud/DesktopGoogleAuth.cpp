/*
 * Runs one Google sign-in through the person's browser and returns the tokens. An attempt makes a
 * random verifier and state, starts a loopback receiver, opens the authorization page with the
 * verifier's hash, waits for the redirect, and posts the returned code with the verifier itself.
 * The steps depend on each other: the receiver's port is part of the redirect address, and that
 * same address goes into both the page's query and the token request. The object holds only its
 * configuration and callbacks, so verifier, state and receiver live on the stack of one call.
 */
#include "cloud/DesktopGoogleAuth.h"

#include "cloud/GoogleSignInError.h"
#include "cloud/HttpExchange.h"
#include "cloud/LoopbackReceiver.h"
#include "core/base/Errors.h"
#include "core/text/QtStrings.h"
#include "platform/OpenSslCrypto.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QThread>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <stdexcept>

namespace varnelle {

namespace {

std::string base64url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

} // namespace

// Wraps a GUI-thread function as an OpenBrowser that a worker can call. The returned function owns
// a copy of `open` but only watches `context` through a QPointer, so it doesn't extend the
// object's life.
DesktopGoogleAuth::OpenBrowser
DesktopGoogleAuth::openOnThreadOf(QObject* context, std::function<bool(const QUrl&)> open)
{
    return [guard = QPointer<QObject>(context),
            open = std::move(open)](const QUrl& url, std::stop_token stop) -> bool {
        QObject* target = guard.data();
        if (!target)
            return false;
        // A queued event runs only when this thread returns to its event loop, so waiting for one
        // here would block the very thread that has to deliver it. The direct call avoids that.
        if (QThread::currentThread() == target->thread())
            return open(url);
        // Shared between this call and the queued event: if the worker leaves early on a stop, the
        // event can still run later and set a value on a promise that exists.
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> opened = answer->get_future();
        // Dropped with the event when the target goes first: the promise then breaks.
        if (!QMetaObject::invokeMethod(
                target, [answer, open, url] { answer->set_value(open(url)); },
                Qt::QueuedConnection))
            return false;
        // The wait is cut into 20 ms slices because a future can't be woken by a stop token, so a
        // stop is noticed about one slice after it is requested.
        while (opened.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (stop.stop_requested())
                throw CancellationError();
        try {
            return opened.get();
        } catch (const std::future_error&) {
            return false;
        }
    };
}

DesktopGoogleAuth::DesktopGoogleAuth(CloudConfig config, OpenBrowser openBrowser,
                                     BringForward bringForward, QString appName)
    : m_config(std::move(config)), m_openBrowser(std::move(openBrowser)),
      m_bringForward(std::move(bringForward)), m_appName(std::move(appName))
{
}

std::string DesktopGoogleAuth::randomURLSafeString()
{
    QByteArray bytes(64, '\0');
    const platform::OpenSslCrypto* crypto = platform::OpenSslCrypto::load();
    // There is no fallback to a weaker generator: without OpenSSL, or when it reports anything but
    // 1, the sign-in fails here, before a receiver or browser is opened.
    if (!crypto ||
        crypto->randomBytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("The system's random source failed.");
    return base64url(bytes);
}

std::string DesktopGoogleAuth::challengeFor(const std::string& verifier)
{
    // The hash is taken over the verifier's text, its 86 characters, and not over the 64 random
    // bytes behind it, because the token service hashes the text it receives in code_verifier.
    return base64url(
        QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256));
}

QUrl DesktopGoogleAuth::authorizationURL(const QString& redirectURI, const std::string& challenge,
                                         const std::string& state) const
{
    QUrlQuery query;
    query.addQueryItem("client_id", qs(m_config.googleClientId));
    query.addQueryItem("redirect_uri", redirectURI);
    query.addQueryItem("response_type", "code");
    query.addQueryItem("scope", "openid email profile");
    // Only the hash travels through the browser. The verifier stays in this process until the
    // exchange, so a code read from the redirect can't be redeemed without it.
    query.addQueryItem("code_challenge", qs(challenge));
    query.addQueryItem("code_challenge_method", "S256");
    query.addQueryItem("state", qs(state));
    query.addQueryItem("prompt", "select_account");
    QUrl url = m_config.googleAuthorize;
    url.setQuery(query);
    return url;
}

GoogleTokens DesktopGoogleAuth::authenticate(std::stop_token stop) const
{
    const std::string verifier = randomURLSafeString();
    const std::string challenge = challengeFor(verifier);
    const std::string state = randomURLSafeString();

    // The receiver gets the state before the page opens, so it can tell this attempt's redirect
    // from other requests that reach the port.
    LoopbackReceiver receiver(state, m_appName);
    // The receiver closes when it goes out of scope, after the exchange, on every way out.
    const quint16 port = receiver.start();
    const QString redirectURI = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const QUrl url = authorizationURL(redirectURI, challenge, state);
    // An address that doesn't parse, an empty callback and a browser that refuses all end the same
    // way. The callback can also throw CancellationError, which passes through unchanged.
    if (!url.isValid() || !m_openBrowser || !m_openBrowser(url, stop))
        throw GoogleSignInError(GoogleSignInError::Kind::browserUnavailable);

    LoopbackReceiver::Parameters parameters;
    try {
        parameters = receiver.waitForRedirect(redirectTimeout, stop);
    } catch (const GoogleSignInError& e) {
        // The receiver reports a stop as its own kind of sign-in error. Callers expect
        // CancellationError for it, so only that kind is translated, and the others go on as they
        // are.
        if (e.kind() == GoogleSignInError::Kind::cancelled)
            throw CancellationError();
        throw;
    }
    // Comes before the answer is read, so the window returns for a refusal as well as for a
    // success.
    if (m_bringForward)
        m_bringForward();

    // The receiver recorded this redirect only because its state matched.
    if (const auto error = parameters.find("error"); error != parameters.end()) {
        // The person declined on Google's page. This leaves as GoogleSignInError, being outside
        // the try above, and FirebaseAuthService::signInWithGoogle turns it into
        // CancellationError.
        if (error->second == "access_denied")
            throw GoogleSignInError(GoogleSignInError::Kind::cancelled);
        logRefusal("Google sign-in returned an error", 0, QByteArray::fromStdString(error->second));
        throw GoogleSignInError(GoogleSignInError::Kind::noAuthorizationCode);
    }
    const auto code = parameters.find("code");
    if (code == parameters.end() || code->second.empty())
        throw GoogleSignInError(GoogleSignInError::Kind::noAuthorizationCode);
    return exchange(code->second, verifier, redirectURI, stop);
}

GoogleTokens DesktopGoogleAuth::exchange(const std::string& code, const std::string& verifier,
                                         const QString& redirectURI, std::stop_token stop) const
{
    HttpRequest request;
    request.verb = "POST";
    request.url = m_config.googleToken;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    QUrlQuery form;
    form.addQueryItem("client_id", qs(m_config.googleClientId));
    form.addQueryItem("client_secret", qs(m_config.googleClientSecret));
    form.addQueryItem("code", qs(code));
    form.addQueryItem("code_verifier", qs(verifier));
    form.addQueryItem("grant_type", "authorization_code");
    form.addQueryItem("redirect_uri", redirectURI);
    // QUrlQuery leaves "+" and "&" inside values as they are; a form body needs them encoded.
    QByteArray body;
    // Names and values are fully decoded first and then encoded once, so nothing is escaped twice.
    // A value "a+b&c" becomes "a%2Bb%26c"; left alone, its "+" would be read as a space and its
    // "&" as the start of another field.
    for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded)) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    request.body = body;
    const HttpReply reply = sendBlocking(request, stop);
    // With exceptions off, a body that isn't JSON gives a discarded value, for which is_object()
    // is false. An HTML error page therefore still reaches the status check below.
    const nlohmann::json parsed = nlohmann::json::parse(
        reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    if (!reply.ok()) {
        const std::string error =
            parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()
                ? parsed["error"].get<std::string>()
                : std::string();
        logRefusal("Google token exchange failed", reply.status, QByteArray::fromStdString(error));
        throw GoogleSignInError(GoogleSignInError::Kind::tokenExchangeFailed,
                                "Google sign-in could not be completed (error " +
                                    std::to_string(reply.status) + "). Try again.");
    }
    if (!parsed.is_object() || !parsed.contains("id_token") || !parsed["id_token"].is_string())
        throw DecodingError("The answer of Google's token service holds no ID token.");
    GoogleTokens tokens;
    tokens.idToken = parsed["id_token"].get<std::string>();
    // The access token is optional: without one the field stays empty and the sign-in still
    // succeeds on the ID token alone.
    if (parsed.contains("access_token") && parsed["access_token"].is_string())
        tokens.accessToken = parsed["access_token"].get<std::string>();
    return tokens;
}

} // namespace varnelle
