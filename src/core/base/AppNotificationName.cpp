/*
 * Packs a section into a notification's user info as its raw text and reads it back, both under
 * one shared key.
 */
#include "core/base/AppNotificationName.h"

#include <QString>

namespace varnelle::AppNotificationName {

namespace {
QString key()
{
    return QString::fromLatin1(sectionKey.data(), static_cast<qsizetype>(sectionKey.size()));
}
} // namespace

QVariantMap openSectionUserInfo(Section section)
{
    const auto raw = rawValue(section);
    return {{key(), QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()))}};
}

std::optional<Section> sectionFromUserInfo(const QVariantMap& userInfo)
{
    const auto it = userInfo.constFind(key());
    // The type is checked first because toString() would also convert other types, turning a
    // number 3 into "3".
    if (it == userInfo.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return sectionFromRaw(it->toString().toStdString());
}

} // namespace varnelle::AppNotificationName
