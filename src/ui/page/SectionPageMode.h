#pragma once

#include "core/base/Section.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

class UserDefaults;

// Which layer a page shows: its simple layer (a verdict, a few tiles) or every detail.
enum class PageMode { simple, advanced };

inline constexpr std::array<PageMode, 2> kPageModes{PageMode::simple, PageMode::advanced};
inline constexpr PageMode kDefaultPageMode = PageMode::simple;

std::string_view pageModeRaw(PageMode mode); // "simple", "advanced"
QString pageModeLabel(PageMode mode);        // "Simple", "Advanced"
// Exactly the two raw values, case-sensitive.
std::optional<PageMode> pageModeFromRaw(std::string_view raw);
// "varnelle.pageMode." followed by the section's raw value.
std::string pageModeStorageKey(Section section);

// The setting that keeps every page in the layer it was left in.
namespace AdvancedViewMemory {
inline constexpr std::string_view storageKey = "varnelle.rememberAdvancedView";
bool isOn(const UserDefaults& defaults);
} // namespace AdvancedViewMemory

// Pages open in their simple layer: a page's stored mode is dropped when the person leaves it,
// and every stored mode at the first use after launch, unless the setting above is on.
namespace PageModeReset {
// The sections whose mode is dropped on leaving `section`: that section alone.
std::vector<Section> sections(Section leaving);
// Drops the stored mode of the page being left; returns the sections whose value it removed.
// Nothing changes while a run is busy or while the person asked to remember the layer.
std::vector<Section> resetOnLeaving(Section leaving, bool operationInProgress, bool remembered,
                                    UserDefaults& defaults);
// The launch reset: removes the stored mode of all twelve sections unless remembered.
void resetAtLaunch(UserDefaults& defaults);
} // namespace PageModeReset

// A page's stored mode. It keeps no copy: every instance for the same section reads the same
// setting, and each tells its page when the setting changes. The first instance created in a
// process runs the launch reset on its store first.
class SectionPageMode : public QObject {
    Q_OBJECT
public:
    // `defaults` is required (std::invalid_argument otherwise).
    SectionPageMode(Section section, std::shared_ptr<UserDefaults> defaults,
                    QObject* parent = nullptr);

    Section section() const { return m_section; }
    // A missing or unknown stored value reads as simple.
    PageMode mode() const;
    void setMode(PageMode mode);

signals:
    void modeChanged(varnelle::PageMode mode);

private:
    Section m_section;
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace varnelle
