/*
 * Fetches a small JSON document from the configured feed and decides whether it names a newer
 * build. newerRelease() passes its gates first (sandbox, feed, time since the last check, own
 * build number), then sends the request, and the finished handler gives the body to releaseFrom().
 * The stored check time moves only when a document decoded in full, so a failed fetch leaves the
 * next call free to ask again.
 */
#include "shell/UpdateChecker.h"

#include "platform/OpenSslCrypto.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <charconv>

#ifndef VARNELLE_UPDATE_FEED_URL
#define VARNELLE_UPDATE_FEED_URL ""
#endif
#ifndef VARNELLE_BUILD_NUMBER
#define VARNELLE_BUILD_NUMBER "1"
#endif

namespace varnelle {

UpdateChecker::UpdateChecker(std::shared_ptr<UserDefaults> defaults, Options options,
                             QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = [] { return std::chrono::system_clock::now(); };
}

QUrl UpdateChecker::defaultFeedURL()
{
    return QUrl(QStringLiteral(VARNELLE_UPDATE_FEED_URL));
}

bool UpdateChecker::isConfigured(const QUrl& feed)
{
    return feed.isValid() && feed.scheme() == QLatin1String("https") && !feed.host().isEmpty();
}

std::optional<std::int64_t> UpdateChecker::parseBuild(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // from_chars takes no plus sign, so one is removed here: "+42" gives 42, while "++42" gives
    // nothing.
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Leftover text or a number beyond 64 bits gives nothing: "42a" stops at the a, short of the
    // end.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> UpdateChecker::currentBuild()
{
    return parseBuild(VARNELLE_BUILD_NUMBER);
}

// decoded tells a readable document from an unreadable one, whatever is returned: with current at
// 42, a well-formed build 42 returns nothing yet sets decoded, which lets the caller record the
// check.
std::optional<UpdateChecker::Release> UpdateChecker::releaseFrom(const QByteArray& body,
                                                                 const QUrl& feed,
                                                                 std::int64_t current,
                                                                 bool* decoded)
{
    *decoded = false;
    Release release;
    std::string url;
    try {
        const auto document =
            nlohmann::json::parse(body.constData(), body.constData() + body.size());
        release.version = QString::fromStdString(document.at("version").get<std::string>());
        const auto& build = document.at("build");
        // get() would turn 42.7 into 42 without complaint, so fractions are refused before it.
        if (!build.is_number_integer())
            return std::nullopt;
        release.build = build.get<std::int64_t>();
        url = document.at("url").get<std::string>();
        release.summary = QString::fromStdString(document.at("summary").get<std::string>());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    *decoded = true;
    if (release.build <= current)
        return std::nullopt;
    // Only a link on the feed's own host, over https, is offered to the person.
    release.downloadURL = QUrl(QString::fromStdString(url), QUrl::StrictMode);
    if (!release.downloadURL.isValid() || release.downloadURL.scheme() != QLatin1String("https") ||
        release.downloadURL.host().compare(feed.host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return release;
}

void UpdateChecker::newerRelease(bool force, std::function<void(std::optional<Release>)> done)
{
    // Early answers wait for the event loop, so the caller's done does not run before
    // newerRelease() has returned; with this as context, they lapse if the checker is destroyed
    // first.
    const auto answer = [this, done](std::optional<Release> release) {
        QTimer::singleShot(0, this, [done, release] { done(release); });
    };
    // No feed, no check: nothing is looked up.
    if (m_options.sandboxed || !isConfigured(m_options.feedURL))
        return answer(std::nullopt);
    const auto now = m_options.now();
    // force skips this limit alone, not the other gates. After a check 23 hours ago the answer is
    // nothing; at exactly 24 hours a request goes out.
    if (!force) {
        // A stored time in the future counts as absent: a clock set back must not silence the
        // check for good.
        if (auto last = m_defaults->date(lastCheckedKey);
            last && *last <= now && now - *last < interval)
            return answer(std::nullopt);
    }
    if (!m_options.currentBuild)
        return answer(std::nullopt);
    const std::int64_t current = *m_options.currentBuild;

    platform::OpenSslCrypto::load(); // before Qt's TLS support initialises it
    QNetworkRequest request(m_options.feedURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    // Counts time without any bytes moving, not the length of the whole transfer.
    request.setTransferTimeout(int(m_options.timeout.count()));
    if (m_options.tls)
        request.setSslConfiguration(*m_options.tls);
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply* reply = m_network->get(request);
    // A body larger than any release document is not read to its end.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // abort() still leads to finished, with an error set, so done gets its empty answer there.
        if (received > maximumBodyBytes)
            reply->abort();
    });
    const QUrl feed = m_options.feedURL;
    QPointer<UpdateChecker> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, feed, current, now, done] {
        // The reply is the sender of this signal and must outlive the handler; deleteLater() frees
        // it afterwards.
        reply->deleteLater();
        if (!self)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return done(std::nullopt);
        // Asks for one byte over the limit: capped at the limit itself, a longer body would look
        // like one that fits.
        const QByteArray body = reply->read(maximumBodyBytes + 1);
        if (body.size() > maximumBodyBytes)
            return done(std::nullopt);
        bool decoded = false;
        auto release = releaseFrom(body, feed, current, &decoded);
        if (decoded)
            self->m_defaults->setDate(lastCheckedKey, now);
        done(release);
    });
}

} // namespace varnelle
