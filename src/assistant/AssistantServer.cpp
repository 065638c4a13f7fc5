/*
 * Turns two stored settings into the model server to ask and a URL that requests can be built on.
 * Blank settings become defaults first; the address is then normalized and rejected unless it
 * names this computer's loopback.
 */
#include "assistant/AssistantServer.h"

#include "assistant/LoopbackHttp.h"
#include "core/settings/UserDefaults.h"

namespace varnelle {

namespace {

std::string nonBlank(std::optional<std::string> value, std::string_view fallback)
{
    if (!value || QString::fromStdString(*value).trimmed().isEmpty())
        return std::string(fallback);
    return QString::fromStdString(*value).trimmed().toStdString();
}

} // namespace

AssistantServer AssistantServer::read(const UserDefaults& defaults)
{
    AssistantServer server;
    server.address = nonBlank(defaults.string(addressKey), defaultAddress);
    server.model = nonBlank(defaults.string(modelKey), defaultModel);
    return server;
}

std::optional<QUrl> AssistantServer::baseURL() const
{
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // isLoopbackURL takes literal addresses and refuses names, so this rewrite must come before
    // it.
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QStringLiteral("127.0.0.1"));
    url.setUserInfo({});
    url.setQuery(QString());
    url.setFragment(QString());
    // Request paths are appended with their own slash: "/v1/" becomes "/v1", so "/models" gives
    // "/v1/models".
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path);
    if (!isLoopbackURL(url))
        return std::nullopt;
    return url;
}

} // namespace varnelle
