/*
 * Holds the signed-in account and carries it through sign-in, restore, token renewal, sign-out and
 * deletion. Google, Apple, password and kept-token sign-ins all end in adopt, which saves the
 * refresh token and stores the session with its estimated sign-in time. Other code gets a current
 * ID token from signedIn, which renews an expired one first. One mutex guards the session, its
 * time and the pending Apple request; it isn't held during network calls, so state is checked
 * again after a renewal.
 */
#include "cloud/FirebaseAuthService.h"

#include "cloud/GoogleSignInError.h"
#include "core/base/Errors.h"
#include "platform/OpenSslCrypto.h"

#include <QCryptographicHash>

#include <stdexcept>

namespace varnelle {

namespace {

// The switch has no default, so compilers can warn when a new kind is added without a text. The
// last return covers only a value outside the enumeration.
const char* textFor(FirebaseAuthService::AuthError::Kind kind)
{
    using Kind = FirebaseAuthService::AuthError::Kind;
    switch (kind) {
    case Kind::appleCredentialUnavailable:
        return "Apple did not return a usable credential.";
    case Kind::appleTokenUnavailable:
        return "Apple did not return an identity token.";
    case Kind::deleteRequiresRecentSignIn:
        return "For your security, sign in again before deleting your account: choose Sign out "
               "from the account menu, sign back in, then choose Delete Account again.";
    }
    return "";
}

// Decodes and encodes again: an invalid byte such as 0xFF becomes the replacement character, which
// encodes to three other bytes, so the comparison fails. Valid text comes back unchanged.
bool isUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8().toStdString() == text;
}

} // namespace

FirebaseAuthService::AuthError::AuthError(Kind kind)
    : PlainLanguageError(textFor(kind)), m_kind(kind)
{
}

FirebaseAuthService::FirebaseAuthService(AuthRestClient client, GoogleSignIn google,
                                         std::shared_ptr<AppleSignInProvider> apple,
                                         std::shared_ptr<RefreshTokenKeeper> keeper,
                                         SteadyClock clock)
    : m_client(std::move(client)), m_google(std::move(google)), m_apple(std::move(apple)),
      m_keeper(keeper ? std::move(keeper) : std::make_shared<NoTokenKeeper>()),
      m_clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); })
{
}

void FirebaseAuthService::requireSetUp() const
{
    if (!isSetUp())
        throw PlainLanguageError(signInNotSetUpText);
}

AuthUser FirebaseAuthService::adopt(AuthSession session, Origin origin)
{
    // Copied before the session is moved into the member below, because the caller gets the user
    // from this copy.
    AuthUser user = session.user;
    if (!session.refreshToken.empty())
        m_keeper->save(session.refreshToken);
    const auto received = m_clock();
    // The token tells how long before its issue the person signed in. If that was 120 seconds, the
    // sign-in is placed 120 seconds before now on the steady clock, so the device's wall clock
    // plays no part.
    const std::optional<std::chrono::seconds> age =
        AuthRestClient::signInAgeAtIssue(session.idToken);
    std::optional<std::chrono::steady_clock::time_point> signedInAt;
    if (age)
        signedInAt = received - *age;
    else if (origin == Origin::credentials)
        signedInAt = received; // the sign-in is the one that just answered
    std::lock_guard lock(m_mutex);
    m_session = std::move(session);
    m_signedInAt = signedInAt;
    return user;
}

bool FirebaseAuthService::signedInRecently() const
{
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    return m_signedInAt && now - *m_signedInAt <= deletableSignInAge;
}

// Tries to resume the last session without asking the person. Service errors and plain-language
// errors become "not signed in" instead of reaching the caller.
std::optional<AuthUser> FirebaseAuthService::restore(std::stop_token stop)
{
    if (!isSetUp())
        return std::nullopt;
    const std::optional<std::string> kept = m_keeper->load();
    if (!kept)
        return std::nullopt;
    try {
        return adopt(m_client.refresh(*kept, stop), Origin::keptToken);
    } catch (const AuthServiceError& e) {
        // The service no longer takes the kept sign-in: forget it.
        if (e.code() == 17021 || e.code() == 17005)
            m_keeper->clear();
        return std::nullopt;
    } catch (const PlainLanguageError&) {
        return std::nullopt;
    }
}

AuthService::SignInMethods FirebaseAuthService::signInMethods() const
{
    const CloudConfig& config = m_client.config();
    SignInMethods methods;
    methods.email = config.isSetUp();
    methods.google = config.googleIsSetUp();
    // The placeholder provider is a real object, so a null check isn't enough: it would offer a
    // button that can only fail.
    methods.apple =
        config.isSetUp() && m_apple && !dynamic_cast<const UnavailableAppleSignIn*>(m_apple.get());
    if (!methods.email)
        methods.note = signInNotSetUpText;
    return methods;
}

std::optional<AuthUser> FirebaseAuthService::currentUser() const
{
    std::lock_guard lock(m_mutex);
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

AuthUser FirebaseAuthService::signInWithGoogle(std::stop_token stop)
{
    requireSetUp();
    GoogleTokens tokens;
    try {
        tokens = m_google(stop);
    } catch (const GoogleSignInError& e) {
        if (e.kind() == GoogleSignInError::Kind::cancelled)
            throw CancellationError();
        throw;
    }
    // The provider's empty nonce is deliberate here: only the Apple sign-in sends one. A missing
    // access token goes out as an empty string.
    return adopt(m_client.signInWithProvider("google.com", tokens.idToken,
                                             tokens.accessToken.value_or(""), {}, stop),
                 Origin::credentials);
}

// Only one Apple request is pending at a time. The raw nonce stays here while its hash goes to
// Apple; later the raw value goes to the service with the token, which can then check that the
// token was made for this request.
AuthUser FirebaseAuthService::signInWithApple(std::stop_token stop)
{
    std::stop_source request;
    std::string nonce = randomNonce(32);
    {
        std::lock_guard lock(m_mutex);
        // A second request ends the pending one as cancelled before it starts.
        if (m_appleRequest)
            m_appleRequest->request_stop();
        m_appleRequest = request;
        m_appleNonce = nonce;
    }
    // Links the caller's stop to this request's own source, so the provider watches a single token
    // for both a caller's cancel and a newer request. If the caller has already stopped, the
    // callback runs at once.
    std::stop_callback forward(stop, [request]() mutable { request.request_stop(); });
    auto release = [&] {
        std::lock_guard lock(m_mutex);
        // Clears the slot only if it still holds this request. A newer one may have replaced it
        // meanwhile, and resetting that would leave it beyond the reach of a third.
        if (m_appleRequest && m_appleRequest->get_token() == request.get_token())
            m_appleRequest.reset();
    };
    AppleCredential credential;
    try {
        credential = m_apple ? m_apple->requestCredential(sha256Hex(nonce), request.get_token())
                             : UnavailableAppleSignIn().requestCredential({}, request.get_token());
    } catch (...) {
        release();
        throw;
    }
    release();
    // The credential may arrive just as the request is cancelled; without this check a replaced
    // request would still sign in.
    if (request.stop_requested())
        throw CancellationError();
    if (!credential.isAppleID)
        throw AuthError(AuthError::Kind::appleCredentialUnavailable);
    if (!credential.identityToken || !isUtf8(*credential.identityToken))
        throw AuthError(AuthError::Kind::appleTokenUnavailable);
    requireSetUp();
    return adopt(
        m_client.signInWithProvider("apple.com", *credential.identityToken, {}, nonce, stop),
        Origin::credentials);
}

AuthUser FirebaseAuthService::signIn(const std::string& email, const std::string& password,
                                     std::stop_token stop)
{
    requireSetUp();
    return adopt(m_client.signInWithPassword(email, password, stop), Origin::credentials);
}

AuthUser FirebaseAuthService::registerAccount(const std::string& email, const std::string& password,
                                              std::stop_token stop)
{
    requireSetUp();
    return adopt(m_client.signUp(email, password, stop), Origin::credentials);
}

// Ends the session on this device only; the service isn't called. Session and time go together
// under the lock, so no reader sees a sign-in time without its session.
void FirebaseAuthService::signOut()
{
    {
        std::lock_guard lock(m_mutex);
        m_session.reset();
        m_signedInAt.reset();
    }
    m_keeper->clear();
}

std::optional<SignedInToken> FirebaseAuthService::signedIn(std::stop_token stop)
{
    std::optional<AuthSession> session;
    {
        std::lock_guard lock(m_mutex);
        // Works on a copy so that the renewal below doesn't hold the lock during a network call,
        // which would block currentUser for as long.
        session = m_session;
    }
    if (!session)
        return std::nullopt;
    if (std::chrono::system_clock::now() >= session->expiresAt && !session->refreshToken.empty()) {
        AuthSession renewed = m_client.refresh(session->refreshToken, stop);
        if (renewed.user.id != session->user.id)
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        // A sign-out or another sign-in while renewing wins.
        if (!m_session || m_session->user.id != renewed.user.id)
            return std::nullopt;
        // Only the tokens are replaced. The sign-in time stays as it was, since renewing a token
        // isn't a new sign-in and must not make an old one look recent enough for deletion.
        m_session->idToken = renewed.idToken;
        m_session->expiresAt = renewed.expiresAt;
        if (!renewed.refreshToken.empty())
            m_session->refreshToken = renewed.refreshToken;
        session = m_session;
    }
    return SignedInToken{session->user.id, session->idToken};
}

void FirebaseAuthService::deleteAccount(std::stop_token stop)
{
    const std::optional<SignedInToken> account = signedIn(stop);
    if (!account)
        return;
    // The service refuses to delete an account for an old sign-in; found out only then, the
    // account's data would already be erased and the account still there. A sign-in too old
    // (or of unknown age) changes nothing here and asks the person to sign in again.
    if (!signedInRecently())
        throw AuthError(AuthError::Kind::deleteRequiresRecentSignIn);
    // Data goes before the account because erasing it needs the token of an account that still
    // exists. If the eraser throws, the account is kept and the person can try again.
    try {
        if (m_eraser)
            m_eraser(*account, stop);
        m_client.deleteAccount(account->idToken, stop);
    } catch (const AuthServiceError& e) {
        // The service applies its own limit and can refuse even after the local check passed; its
        // refusal then carries the same advice to sign in again.
        if (e.code() == AuthServiceError::requiresRecentLogin)
            throw AuthError(AuthError::Kind::deleteRequiresRecentSignIn);
        throw;
    }
    signOut();
}

std::string FirebaseAuthService::randomNonce(int length)
{
    static constexpr std::string_view alphabet =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._";
    const platform::OpenSslCrypto* crypto = platform::OpenSslCrypto::load();
    std::string nonce;
    while (int(nonce.size()) < length) {
        unsigned char byte = 0;
        if (!crypto || crypto->randomBytes(&byte, 1) != 1)
            throw std::runtime_error("The system's random source failed.");
        // Bytes from 65 up are thrown away, because the alphabet has 65 characters. Taking them
        // modulo 65 would favour the first 61, which 4 byte values each would reach against 3 for
        // the last four. About a quarter of the bytes are kept, so 32 characters take some 126
        // draws.
        if (byte < alphabet.size())
            nonce.push_back(alphabet[byte]);
    }
    return nonce;
}

// Gives 64 lower-case hex digits of the text's bytes; Apple copies this text into the token, so
// its form must match what the service computes from the raw nonce.
std::string FirebaseAuthService::sha256Hex(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

AppleCredential UnavailableAppleSignIn::requestCredential(const std::string&, std::stop_token)
{
    throw PlainLanguageError(appleUnavailableText);
}

} // namespace varnelle
