/*
 * Talks to the account service over HTTP and turns its replies into sessions, or into an
 * AuthServiceError with a number and a sentence for the person. Sign-up and the sign-ins send JSON
 * through post and read the answer with sessionFromReply; refresh sends a form to the token
 * endpoint instead, reads it with tokensFromReply and then looks up the profile. A refusal is cut
 * down to a short code by serviceCodeOf, and the error's constructor finds that code in the
 * conditions table. The client keeps nothing between calls but its configuration, so the caller
 * has to hold on to the tokens.
 */
#include "cloud/AuthRestClient.h"

#include "cloud/HttpExchange.h"

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <map>

namespace varnelle {

namespace {

// The text pointer must refer to storage that lasts, here string literals, because the table lives
// until the program ends.
struct Condition {
    int code;
    const char* text;
};

// The service's short codes, by the condition the person is told about.
const std::map<std::string, Condition, std::less<>>& conditions()
{
    // Built once on first use and only read afterwards, so callers on several threads can share
    // it. Codes that call for the same response share a number: TOKEN_EXPIRED and USER_NOT_FOUND
    // both give 17021. A code left out here falls to the general 17999 in textFor.
    static const std::map<std::string, Condition, std::less<>> table = {
        {"INVALID_IDP_RESPONSE",
         {17004, "The supplied auth credential is malformed or has expired."}},
        {"INVALID_CREDENTIAL",
         {17004, "The supplied auth credential is malformed or has expired."}},
        {"INVALID_LOGIN_CREDENTIALS",
         {17004, "The supplied auth credential is malformed or has expired."}},
        {"USER_DISABLED", {17005, "The user account has been disabled by an administrator."}},
        {"EMAIL_EXISTS", {17007, "The email address is already in use by another account."}},
        {"INVALID_EMAIL", {17008, "The email address is badly formatted."}},
        {"MISSING_EMAIL", {17008, "The email address is badly formatted."}},
        {"INVALID_PASSWORD",
         {17009, "The password is invalid or the user does not have a password."}},
        {"MISSING_PASSWORD",
         {17009, "The password is invalid or the user does not have a password."}},
        {"TOO_MANY_ATTEMPTS_TRY_LATER",
         {17010, "We have blocked all requests from this device due to unusual activity. Try "
                 "again later."}},
        {"EMAIL_NOT_FOUND",
         {17011, "There is no user record corresponding to this identifier. The user may have "
                 "been deleted."}},
        {"NEED_CONFIRMATION",
         {17012, "An account already exists with the same email address but different sign-in "
                 "credentials. Sign in using a provider associated with this email address."}},
        {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN",
         {AuthServiceError::requiresRecentLogin,
          "This operation is sensitive and requires recent authentication. Log in again before "
          "retrying this request."}},
        {"TOKEN_EXPIRED",
         {17021, "The user's credential is no longer valid. The user must sign in again."}},
        {"INVALID_ID_TOKEN",
         {17021, "The user's credential is no longer valid. The user must sign in again."}},
        {"INVALID_REFRESH_TOKEN",
         {17021, "The user's credential is no longer valid. The user must sign in again."}},
        {"USER_NOT_FOUND",
         {17021, "The user's credential is no longer valid. The user must sign in again."}},
        {"WEAK_PASSWORD", {17026, "The password must be 6 characters long or more."}},
        {"TENANT_ID_MISMATCH",
         {17072, "The provided user's tenant ID does not match the Auth instance's tenant ID."}},
    };
    return table;
}

// Returns the sentence and writes the number through the pointer, replacing whatever was there. A
// code outside the table, MALFORMED_REPLY among them, gives 17999 and a general sentence, so the
// raw code does not reach the text.
std::string textFor(const std::string& serviceCode, int* code)
{
    const auto found = conditions().find(serviceCode);
    if (found == conditions().end()) {
        *code = 17999;
        return "The account service could not complete the request. Try again.";
    }
    *code = found->second.code;
    return found->second.text;
}

// An absent key and a value of another type both read as an empty string, so callers test for
// empty instead of catching type errors. A number under "localId" thus counts as no id.
std::string stringOf(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Folds an empty string into nothing, so a profile field the service sends blank looks the same as
// one it leaves out.
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key)
{
    std::string value = stringOf(object, key);
    return value.empty() ? std::nullopt : std::optional(std::move(value));
}

// Takes the lifetime as decimal text or as a JSON integer, limits it to 0 to 86400 seconds and
// takes a minute off. "3600" gives now plus 3540 seconds, and "30" gives now, since the
// subtraction stops at zero. A missing field, or a value of another type, keeps the default hour.
std::chrono::system_clock::time_point expiryOf(const nlohmann::json& reply, const char* key)
{
    // The service says an hour. Whatever a reply says, a token is renewed within a day: a
    // number past the clock's range must not wrap into the past or the far future.
    constexpr long long kDay = 24 * 3600;
    long long seconds = 3600;
    const auto found = reply.find(key);
    if (found != reply.end() && found->is_string()) {
        const auto text = found->get<std::string>();
        long long parsed = 0;
        // Parsing stops at the first character that is no digit, so "120s" reads as 120. Text with
        // no leading number becomes 0, a token due for renewal at once. On overflow parsed is left
        // untouched, so the sign in the text decides which end of the range is meant.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (result.ec == std::errc::result_out_of_range)
            parsed = text.starts_with('-') ? 0 : kDay;
        else if (result.ec != std::errc())
            parsed = 0;
        seconds = parsed;
    } else if (found != reply.end() && found->is_number_unsigned()) {
        // The unsigned case is tested before the signed one because is_number_integer holds for
        // unsigned values too. Comparing before converting matters: a number above the signed
        // range could turn negative, and the clamp would make it 0 instead of a day.
        const auto parsed = found->get<std::uint64_t>();
        seconds = parsed > std::uint64_t{kDay} ? kDay : static_cast<long long>(parsed);
    } else if (found != reply.end() && found->is_number_integer()) {
        seconds = found->get<long long>();
    }
    seconds = std::clamp(seconds, 0LL, kDay);
    // Renew a minute early so a token never expires on its way to the service.
    return std::chrono::system_clock::now() + std::chrono::seconds(std::max(0LL, seconds - 60));
}

} // namespace

// Only the account id and the ID token are required. A missing refresh token comes through as an
// empty string and a missing profile field as nothing, so callers must allow for both.
AuthSession AuthRestClient::sessionFromReply(const nlohmann::json& reply)
{
    AuthSession session;
    session.user.id = stringOf(reply, "localId");
    session.user.displayName = optionalString(reply, "displayName");
    session.user.email = optionalString(reply, "email");
    session.user.photoURL = optionalString(reply, "photoUrl");
    session.idToken = stringOf(reply, "idToken");
    session.refreshToken = stringOf(reply, "refreshToken");
    session.expiresAt = expiryOf(reply, "expiresIn");
    if (session.user.id.empty() || session.idToken.empty())
        throw AuthServiceError(17999, "MALFORMED_REPLY");
    return session;
}

// Reduces an error body to the bare code the conditions table is keyed by. A body that is not a
// JSON object, or has no "error", gives an empty code instead of throwing.
std::string AuthRestClient::serviceCodeOf(const QByteArray& body)
{
    const nlohmann::json reply =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!reply.is_object())
        return {};
    const auto error = reply.find("error");
    if (error == reply.end())
        return {};
    std::string message = error->is_object()
                              ? stringOf(*error, "message")
                              : (error->is_string() ? error->get<std::string>() : "");
    // "invalid_grant" is only a general label from the token endpoint; the more telling code is
    // taken from the description beside it.
    if (error->is_string() && message == "invalid_grant")
        message = stringOf(reply, "error_description");
    // "WEAK_PASSWORD : Password..." is cut at the first space and becomes "WEAK_PASSWORD". With
    // neither a space nor a colon, cut is npos and substr keeps the whole message.
    const auto cut = message.find_first_of(" :");
    return message.substr(0, cut);
}

// Relies on the base being built before the members: textFor overwrites the code parameter, and
// m_code then copies the result. The number a caller passes therefore has no effect, and
// AuthServiceError(0, "USER_NOT_FOUND") ends up with 17021. The service code is moved from last,
// after textFor has read it.
AuthServiceError::AuthServiceError(int code, std::string serviceCode)
    : PlainLanguageError(textFor(serviceCode, &code)), m_code(code),
      m_serviceCode(std::move(serviceCode))
{
}

// Returns a JSON object or throws, so callers can search the result without checking its type. A
// success status with a body that is not an object is reported as MALFORMED_REPLY.
nlohmann::json AuthRestClient::post(const QUrl& base, const QString& method,
                                    const nlohmann::json& body, std::stop_token stop) const
{
    HttpRequest request;
    request.verb = "POST";
    request.url = base;
    // Appending to the base's own path keeps a configured prefix in front of the method. The
    // setQuery below replaces any query the base carried.
    request.url.setPath(base.path() + method);
    request.url.setQuery(
        QUrlQuery{{QStringLiteral("key"), QString::fromStdString(m_config.apiKey)}});
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(body.dump());
    const HttpReply reply = sendBlocking(request, stop);
    if (!reply.ok()) {
        const std::string code = serviceCodeOf(reply.body);
        // Only the status and the short code are passed to the log; the request body can hold a
        // password or a token.
        logRefusal("authentication service refused", reply.status, QByteArray::fromStdString(code));
        throw AuthServiceError(0, code);
    }
    nlohmann::json parsed = nlohmann::json::parse(
        reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    if (!parsed.is_object())
        throw AuthServiceError(17999, "MALFORMED_REPLY");
    return parsed;
}

namespace {
// Leaves the key out when no tenant is configured instead of sending a blank one.
nlohmann::json withTenant(nlohmann::json body, const std::string& tenant)
{
    if (!tenant.empty())
        body["tenantId"] = tenant;
    return body;
}
} // namespace

// Sign-up and password sign-in differ only in the method path, so both share this body and reply
// reader. returnSecureToken asks for the tokens, without which sessionFromReply throws.
AuthSession AuthRestClient::passwordSession(const char* method, const std::string& email,
                                            const std::string& password, std::stop_token stop) const
{
    return sessionFromReply(
        post(m_config.authBase, method,
             withTenant({{"email", email}, {"password", password}, {"returnSecureToken", true}},
                        m_config.tenant),
             stop));
}

AuthSession AuthRestClient::signUp(const std::string& email, const std::string& password,
                                   std::stop_token stop) const
{
    return passwordSession("/v1/accounts:signUp", email, password, stop);
}

AuthSession AuthRestClient::signInWithPassword(const std::string& email,
                                               const std::string& password,
                                               std::stop_token stop) const
{
    return passwordSession("/v1/accounts:signInWithPassword", email, password, stop);
}

// The provider's tokens travel as one query-style string inside the JSON body, not as JSON fields
// of their own. The access token and the nonce are optional, and an empty one is left out.
AuthSession AuthRestClient::signInWithProvider(const std::string& providerId,
                                               const std::string& idToken,
                                               const std::string& accessToken,
                                               const std::string& nonce, std::stop_token stop) const
{
    QUrlQuery credential;
    credential.addQueryItem("id_token", QString::fromStdString(idToken));
    if (!accessToken.empty())
        credential.addQueryItem("access_token", QString::fromStdString(accessToken));
    if (!nonce.empty())
        credential.addQueryItem("nonce", QString::fromStdString(nonce));
    credential.addQueryItem("providerId", QString::fromStdString(providerId));
    const nlohmann::json reply =
        post(m_config.authBase, "/v1/accounts:signInWithIdp",
             withTenant({{"postBody", credential.toString(QUrl::FullyEncoded).toStdString()},
                         {"requestUri", "http://localhost"},
                         {"returnSecureToken", true},
                         {"returnIdpCredential", true}},
                        m_config.tenant),
             stop);
    // This condition comes with a success status, so post lets it through. It has to be tested
    // before sessionFromReply, which could otherwise call the reply malformed when the person
    // needs to hear that the address already has an account (17012).
    if (reply.value("needConfirmation", false))
        throw AuthServiceError(0, "NEED_CONFIRMATION");
    return sessionFromReply(reply);
}

// Makes two requests in a fixed order, since the profile lookup needs the new ID token. If the
// lookup throws, the tokens just received are dropped with the session.
AuthSession AuthRestClient::refresh(const std::string& refreshToken, std::stop_token stop) const
{
    HttpRequest request;
    request.verb = "POST";
    request.url = m_config.tokenBase;
    request.url.setPath(m_config.tokenBase.path() + "/v1/token");
    request.url.setQuery(
        QUrlQuery{{QStringLiteral("key"), QString::fromStdString(m_config.apiKey)}});
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    QUrlQuery form;
    form.addQueryItem("grant_type", "refresh_token");
    form.addQueryItem("refresh_token", QString::fromStdString(refreshToken));
    request.body = form.toString(QUrl::FullyEncoded).toUtf8();
    const HttpReply reply = sendBlocking(request, stop);
    if (!reply.ok()) {
        const std::string code = serviceCodeOf(reply.body);
        logRefusal("token refresh refused", reply.status, QByteArray::fromStdString(code));
        // A refusal without a readable code counts as a refused refresh token, so the person is
        // asked to sign in again (17021) instead of getting the general 17999.
        throw AuthServiceError(0, code.empty() ? "INVALID_REFRESH_TOKEN" : code);
    }
    AuthSession session = tokensFromReply(reply.body);
    session.user = lookup(session.idToken, stop);
    return session;
}

// The token endpoint spells its keys with underscores, so sessionFromReply could not read this
// reply. The user stays blank for refresh to fill in, and only the ID token is required.
AuthSession AuthRestClient::tokensFromReply(const QByteArray& body)
{
    const nlohmann::json parsed =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!parsed.is_object())
        throw AuthServiceError(17999, "MALFORMED_REPLY");
    AuthSession session;
    session.idToken = stringOf(parsed, "id_token");
    session.refreshToken = stringOf(parsed, "refresh_token");
    session.expiresAt = expiryOf(parsed, "expires_in");
    if (session.idToken.empty())
        throw AuthServiceError(17999, "MALFORMED_REPLY");
    return session;
}

AuthUser AuthRestClient::lookup(const std::string& idToken, std::stop_token stop) const
{
    return userFromLookup(
        post(m_config.authBase, "/v1/accounts:lookup", {{"idToken", idToken}}, stop));
}

// The account comes inside a list, and only the first entry is read. A missing, empty or misshapen
// list and an entry without an id all end as USER_NOT_FOUND, so no caller gets a user with a blank
// id.
AuthUser AuthRestClient::userFromLookup(const nlohmann::json& reply)
{
    const auto users = reply.find("users");
    if (users == reply.end() || !users->is_array() || users->empty() || !users->front().is_object())
        throw AuthServiceError(0, "USER_NOT_FOUND");
    const nlohmann::json& user = users->front();
    AuthUser result;
    result.id = stringOf(user, "localId");
    result.displayName = optionalString(user, "displayName");
    result.email = optionalString(user, "email");
    result.photoURL = optionalString(user, "photoUrl");
    if (result.id.empty())
        throw AuthServiceError(0, "USER_NOT_FOUND");
    return result;
}

// The reply is dropped, so returning without a throw is the only sign of success. If the service
// answers CREDENTIAL_TOO_OLD_LOGIN_AGAIN, the error's code() equals requiresRecentLogin.
void AuthRestClient::deleteAccount(const std::string& idToken, std::stop_token stop) const
{
    post(m_config.authBase, "/v1/accounts:delete", {{"idToken", idToken}}, stop);
}

// The claims are the middle of the token's dot-separated parts. In "aaa.bbb.ccc" the dots are at 3
// and 7, so substr(4, 3) takes "bbb". Any step that fails gives nothing instead of throwing.
std::optional<std::chrono::seconds> AuthRestClient::signInAgeAtIssue(const std::string& idToken)
{
    const auto first = idToken.find('.');
    if (first == std::string::npos)
        return std::nullopt;
    const auto second = idToken.find('.', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    // Token parts use the URL alphabet of Base64 without padding. Without the abort flag Qt would
    // skip invalid characters and hand back altered bytes as if they were good.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(idToken.substr(first + 1, second - first - 1)),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto claims = nlohmann::json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (!claims.is_object())
        return std::nullopt;
    const auto seconds = [&](const char* key) -> std::optional<std::int64_t> {
        const auto it = claims.find(key);
        if (it == claims.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<std::int64_t>();
    };
    // With auth_time 1000 and iat 4600 the age is 3600 seconds; equal times give zero. Requiring a
    // positive sign-in time and an issue time no earlier keeps the subtraction from overflowing or
    // going negative.
    const auto signedIn = seconds("auth_time");
    const auto issued = seconds("iat");
    // A sign-in after the token was issued is no time to go by.
    if (!signedIn || !issued || *signedIn <= 0 || *issued < *signedIn)
        return std::nullopt;
    // Older than a year is as good as any age beyond it, and stays a time a clock can hold.
    return std::min(std::chrono::seconds(*issued - *signedIn), signInAgeLimit);
}

} // namespace varnelle
