// The release feed's answer as the network delivered it. Whatever it says, a release is offered
// only when it is newer and its download link is https on the feed's own host.
#include "FuzzInput.h"
#include "shell/UpdateChecker.h"

#include <QUrl>

using namespace varnelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QUrl feed(QStringLiteral("https://updates.example.org/varnelle/feed.json"));
    bool decoded = false;
    const auto release = UpdateChecker::releaseFrom(body, feed, 100, &decoded);
    if (release && (!decoded || release->build <= 100 ||
                    release->downloadURL.scheme() != QLatin1String("https") ||
                    release->downloadURL.host().compare(feed.host(), Qt::CaseInsensitive) != 0))
        __builtin_trap();
    (void)UpdateChecker::parseBuild(varnelle::fuzz::asText(data, size));
    return 0;
}
