#pragma once

#include "core/settings/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace varnelle {

// Looks at most once a day for a newer build of the edition that runs outside the sandbox, when
// the build was given a feed to look at; without one it looks nothing up.
// Every problem ends in "no newer release", never in a message. The download link must be
// https on the feed's own host; nothing is downloaded or run, the person's browser opens it.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    struct Release {
        QString version;
        std::int64_t build = 0;
        QUrl downloadURL;
        QString summary;
        bool operator==(const Release&) const = default;
    };

    static constexpr std::string_view lastCheckedKey = "varnelle.update.lastChecked";
    static constexpr std::chrono::seconds interval{86'400};
    static constexpr qint64 maximumBodyBytes = 64 * 1024;

    struct Options {
        QUrl feedURL = defaultFeedURL();
        std::optional<std::int64_t> currentBuild = UpdateChecker::currentBuild();
        bool sandboxed = false;
        std::chrono::milliseconds timeout{10'000};
        std::function<std::chrono::system_clock::time_point()> now;
        // Tests trust their own certificate through this alone.
        std::optional<QSslConfiguration> tls;
    };

    UpdateChecker(std::shared_ptr<UserDefaults> defaults, Options options,
                  QObject* parent = nullptr);

    // Answers once, on the main thread: a newer release, or nothing.
    void newerRelease(bool force, std::function<void(std::optional<Release>)> done);

    // The feed this build was configured with; empty when it was given none.
    static QUrl defaultFeedURL();
    // An https address with a host: anything else means there is no update check.
    static bool isConfigured(const QUrl& feed);
    // The build number this program was made with, when it reads as a whole number.
    static std::optional<std::int64_t> currentBuild();
    static std::optional<std::int64_t> parseBuild(std::string_view text);
    // The release a document describes, when it is one for the feed's host and newer.
    static std::optional<Release> releaseFrom(const QByteArray& body, const QUrl& feed,
                                              std::int64_t current, bool* decoded);

private:
    std::shared_ptr<UserDefaults> m_defaults;
    Options m_options;
    // Made at the first check: most starts ask nothing (a build with no feed, a check made
    // within the day), and making it sets up Qt's network access before the first frame.
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace varnelle
