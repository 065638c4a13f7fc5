/*
 * Answers sign-up, password and identity-provider sign-in, token refresh, lookup and account
 * deletion from accounts held in memory. The HTTP server passes each request to handle(), which
 * logs the method, checks the API key and then picks a branch by method name. Sign-up and both
 * sign-ins build their reply in session(), and byIdToken() later maps the tokens issued there back
 * to an account. Tests steer and inspect the exchange through the public members stale, lastTenant
 * and calls.
 */
#include "cloud/FakeAuthService.h"

namespace varnelle::test {

FakeAuthService::FakeAuthService()
    : m_server([this](const FakeRequest& request) { return handle(request); })
{
}

FakeResponse FakeAuthService::error(const std::string& message)
{
    return {400, QByteArray::fromStdString(
                     nlohmann::json{{"error", {{"code", 400}, {"message", message}}}}.dump())};
}

// Takes a new number from m_next for each ID token, so two sign-ins to u1 can yield id-u1-1 and
// id-u1-2. The refresh token has no number and stays the same for the account.
nlohmann::json FakeAuthService::session(const Account& account)
{
    nlohmann::json reply = {{"localId", account.uid},
                            {"email", account.email},
                            {"idToken", "id-" + account.uid + "-" + std::to_string(++m_next)},
                            {"refreshToken", "rt-" + account.uid},
                            {"expiresIn", "3600"}};
    if (!account.displayName.empty())
        reply["displayName"] = account.displayName;
    return reply;
}

// The dash after the uid keeps id-u10-3 from matching account u1. Earlier tokens still resolve
// until the account is erased, which also invalidates the returned pointer.
const FakeAuthService::Account* FakeAuthService::byIdToken(const std::string& token) const
{
    for (const auto& [uid, account] : m_accounts)
        if (token.starts_with("id-" + uid + "-"))
            return &account;
    return nullptr;
}

FakeResponse FakeAuthService::handle(const FakeRequest& request)
{
    const QString method = request.path.section('/', -1);
    // Logged before the key check, so refused requests show up in calls too.
    calls.push_back(method.toStdString());
    if (request.query.queryItemValue("key") != "test-key")
        return {
            400,
            R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key."}})"};
    // Refresh sends a form body such as refresh_token=rt-u1, not JSON, so it has to be handled
    // before the JSON parse below.
    if (method == "token") {
        const QUrlQuery form(QString::fromUtf8(request.body));
        const std::string refresh = form.queryItemValue("refresh_token").toStdString();
        for (const auto& [uid, account] : m_accounts)
            if (refresh == "rt-" + uid)
                return {200, QByteArray::fromStdString(nlohmann::json{
                                 {"id_token", "id-" + uid + "-" + std::to_string(++m_next)},
                                 {"refresh_token", refresh},
                                 {"user_id", uid},
                                 {"expires_in", "3600"}}.dump())};
        return {400, R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN"}})"};
    }
    const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    lastTenant = body.value("tenantId", "");
    const std::string email = body.value("email", "");
    const std::string password = body.value("password", "");
    if (method == "accounts:signUp") {
        if (email.find('@') == std::string::npos)
            return error("INVALID_EMAIL");
        if (password.size() < 6)
            return error("WEAK_PASSWORD : Password should be at least 6 characters");
        for (const auto& [uid, account] : m_accounts)
            if (account.email == email)
                return error("EMAIL_EXISTS");
        Account account{"u" + std::to_string(m_accounts.size() + 1), email, password, {}};
        m_accounts[account.uid] = account;
        return {200, QByteArray::fromStdString(session(account).dump())};
    }
    if (method == "accounts:signInWithPassword") {
        for (const auto& [uid, account] : m_accounts)
            if (account.email == email)
                return account.password == password
                           ? FakeResponse{200, QByteArray::fromStdString(session(account).dump())}
                           : error("INVALID_PASSWORD");
        return error("EMAIL_NOT_FOUND");
    }
    if (method == "accounts:signInWithIdp") {
        const QUrlQuery credential(QString::fromStdString(body.value("postBody", "")));
        const std::string idToken = credential.queryItemValue("id_token").toStdString();
        if (!idToken.starts_with("google-"))
            return error("INVALID_IDP_RESPONSE : bad token");
        const std::string uid = "g-" + idToken.substr(7);
        // try_emplace leaves an existing entry alone, so signing in again reuses the account.
        m_accounts.try_emplace(uid, Account{uid, idToken.substr(7) + "@gmail.test", {}, "Ada"});
        return {200, QByteArray::fromStdString(session(m_accounts[uid]).dump())};
    }
    // Everything from here on needs a valid ID token, so an unknown method gets 404 only when its
    // token resolves.
    const std::string idToken = body.value("idToken", "");
    const Account* account = byIdToken(idToken);
    if (!account)
        return error("INVALID_ID_TOKEN");
    if (method == "accounts:lookup")
        return {200, QByteArray::fromStdString(nlohmann::json{
                         {"users", {{{"localId", account->uid}, {"email", account->email}}}}}
                                                   .dump())};
    if (method == "accounts:delete") {
        // stale holds exact tokens, so a newly issued one for the same account is accepted.
        if (stale.contains(idToken))
            return error("CREDENTIAL_TOO_OLD_LOGIN_AGAIN");
        m_accounts.erase(account->uid);
        return {200, "{}"};
    }
    return {404, "{}"};
}

} // namespace varnelle::test
