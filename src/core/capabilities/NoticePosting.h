#pragma once

#include <QVariantMap>

#include <cstdint>
#include <string>

namespace varnelle {

// One desktop notification. A newer notice with the same identifier replaces the older one.
struct DesktopNotice {
    std::string identifier;
    std::string title;
    std::string body;
    // Handed back unchanged when the person clicks the notice.
    QVariantMap userInfo;
};

// Where notices go: the desktop's notification server in the application, a fake in tests.
// post() may be called from any thread.
class NoticePosting {
public:
    virtual ~NoticePosting() = default;

    // Whether notices can be shown at all.
    virtual bool isAvailable() const = 0;
    // The server's id for the notice, or 0 when it could not be posted.
    virtual std::uint32_t post(const DesktopNotice& notice) = 0;
};

} // namespace varnelle
