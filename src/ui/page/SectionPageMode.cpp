/*
 * Stores each section's page layer as text in the settings and decides when that text is thrown
 * away. A read goes from section to key to raw string to enum, while setMode only writes:
 * modeChanged goes out when the store announces the key, whoever changed it. The resets remove the
 * same keys, so reading, writing and clearing all build them through pageModeStorageKey.
 */
#include "ui/page/SectionPageMode.h"

#include "core/settings/UserDefaults.h"

#include <mutex>
#include <stdexcept>

namespace varnelle {

std::string_view pageModeRaw(PageMode mode)
{
    return mode == PageMode::advanced ? "advanced" : "simple";
}

QString pageModeLabel(PageMode mode)
{
    return mode == PageMode::advanced ? QStringLiteral("Advanced") : QStringLiteral("Simple");
}

std::optional<PageMode> pageModeFromRaw(std::string_view raw)
{
    // Matching against pageModeRaw keeps both directions in step. A new mode needs an entry in
    // kPageModes and its own string there, since anything other than advanced is written as
    // "simple".
    for (PageMode mode : kPageModes)
        if (pageModeRaw(mode) == raw)
            return mode;
    return std::nullopt;
}

std::string pageModeStorageKey(Section section)
{
    return "varnelle.pageMode." + std::string(rawValue(section));
}

bool AdvancedViewMemory::isOn(const UserDefaults& defaults)
{
    return defaults.boolValue(storageKey).value_or(false);
}

namespace PageModeReset {

std::vector<Section> sections(Section leaving)
{
    return {leaving};
}

std::vector<Section> resetOnLeaving(Section leaving, bool operationInProgress, bool remembered,
                                    UserDefaults& defaults)
{
    std::vector<Section> removed;
    if (remembered || operationInProgress)
        return removed;
    for (Section section : sections(leaving)) {
        const std::string key = pageModeStorageKey(section);
        // Checked first, so the returned list names a section only if it had a stored mode.
        if (defaults.contains(key)) {
            defaults.remove(key);
            removed.push_back(section);
        }
    }
    return removed;
}

void resetAtLaunch(UserDefaults& defaults)
{
    if (AdvancedViewMemory::isOn(defaults))
        return;
    for (Section section : allSections())
        defaults.remove(pageModeStorageKey(section));
}

} // namespace PageModeReset

SectionPageMode::SectionPageMode(Section section, std::shared_ptr<UserDefaults> defaults,
                                 QObject* parent)
    : QObject(parent), m_section(section), m_defaults(std::move(defaults))
{
    if (!m_defaults)
        throw std::invalid_argument("A page's mode is kept in the settings store it is given.");
    // Lazily, at the first page with a mode, not at start; once per process.
    static std::once_flag launchReset;
    // Comes before the connect below, so this instance emits no modeChanged when its own key is
    // cleared. If the reset throws, call_once leaves the flag unset and the next instance tries
    // again.
    std::call_once(launchReset, [this] { PageModeReset::resetAtLaunch(*m_defaults); });
    connect(m_defaults.get(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key.toStdString() == pageModeStorageKey(m_section))
            emit modeChanged(mode());
    });
}

PageMode SectionPageMode::mode() const
{
    const std::optional<std::string> raw = m_defaults->string(pageModeStorageKey(m_section));
    if (!raw)
        return kDefaultPageMode;
    return pageModeFromRaw(*raw).value_or(kDefaultPageMode);
}

void SectionPageMode::setMode(PageMode mode)
{
    m_defaults->setString(pageModeStorageKey(m_section), pageModeRaw(mode));
}

} // namespace varnelle
