/*
 * Reduces what is known about a section's check to one state, then derives from that state its
 * badge colour role, badge symbol and spoken words. Progress texts and the tint depend on the
 * section alone. Each function is a plain selection that keeps nothing between calls, so they can
 * be called in any order. The badge role and badge symbol are chosen separately and have to agree
 * on which states carry a badge.
 */
#include "ui/scan/SectionCheckStatus.h"

namespace varnelle {

// The flags may overlap, so the order of the tests decides. With isComplete and isActive both true
// the tile shows the result, and with isSkipped and isComplete both true it shows skipped.
// hasFindings is read only once isComplete has won; on its own it leaves the section queued.
SectionCheckStatus SectionCheckStatus::forTile(bool isUnavailable, bool hasFailure, bool isSkipped,
                                               bool isComplete, bool hasFindings, bool isActive)
{
    if (isUnavailable)
        return unavailable();
    if (hasFailure)
        return failed();
    if (isSkipped)
        return skipped();
    if (isComplete)
        return completed(hasFindings ? SectionCheckOutcome::findings : SectionCheckOutcome::clear);
    if (isActive)
        return active();
    return queued();
}

SectionCheckStatus::BadgeRole SectionCheckStatus::badgeRole() const
{
    // Without a default label, a compiler that warns about unhandled enumerators can point here
    // when a Kind is added. The return after the switch covers a value outside the enumeration.
    switch (m_kind) {
    case Kind::completed:
        return m_outcome == SectionCheckOutcome::clear ? BadgeRole::clear : BadgeRole::findings;
    case Kind::failed:
        return BadgeRole::warning;
    case Kind::skipped:
    case Kind::unavailable:
        return BadgeRole::muted;
    case Kind::queued:
    case Kind::active:
        return BadgeRole::none;
    }
    return BadgeRole::none;
}

// The views point at string literals, so they stay valid for the whole run. An empty view is what
// makes the tile skip its badge, so it must go with BadgeRole::none and no other role.
std::string_view SectionCheckStatus::badgeSymbol() const
{
    switch (m_kind) {
    case Kind::completed:
        return m_outcome == SectionCheckOutcome::clear ? "checkmark.circle.fill"
                                                       : "arrow.right.circle.fill";
    case Kind::failed:
        return "exclamationmark.triangle.fill";
    case Kind::skipped:
        return "minus.circle.fill";
    case Kind::unavailable:
        return "lock.circle.fill";
    case Kind::queued:
    case Kind::active:
        return {};
    }
    return {};
}

namespace SectionScanCopy {

QString headline(Section section)
{
    switch (section) {
    case Section::cleanup:
        return QStringLiteral("Looking for junk\u2026");
    case Section::protection:
        return QStringLiteral("Looking for threats\u2026");
    case Section::performance:
        return QStringLiteral("Checking what slows you down\u2026");
    case Section::network:
        return QStringLiteral("Measuring your connection\u2026");
    case Section::applications:
        return QStringLiteral("Looking through your apps\u2026");
    case Section::clutter:
        return QStringLiteral("Analyzing your storage\u2026");
    case Section::duskmap:
        return QStringLiteral("Mapping your disk\u2026");
    case Section::cloudCleanup:
        return QStringLiteral("Checking your cloud copies\u2026");
    // A section without its own wording still gets a usable headline, so adding a Section does not
    // break this switch.
    default:
        return QStringLiteral("Scanning\u2026");
    }
}

QString working(Section section)
{
    switch (section) {
    case Section::cleanup:
    case Section::clutter:
    case Section::duskmap:
    case Section::cloudCleanup:
        return QStringLiteral("Measuring\u2026");
    case Section::protection:
    case Section::performance:
    case Section::applications:
        return QStringLiteral("Finding items\u2026");
    default:
        return QStringLiteral("Checking\u2026");
    }
}

QString spokenState(const SectionCheckStatus& state)
{
    using Kind = SectionCheckStatus::Kind;
    switch (state.kind()) {
    case Kind::completed:
        return state.outcome() == SectionCheckOutcome::clear
                   ? QStringLiteral("checked, nothing to act on")
                   : QStringLiteral("checked");
    case Kind::queued:
        return QStringLiteral("waiting to be checked");
    case Kind::active:
        return QStringLiteral("being checked now");
    case Kind::failed:
        return QStringLiteral("could not be checked");
    case Kind::skipped:
        return QStringLiteral("not included in this scan");
    case Kind::unavailable:
        return QStringLiteral("not part of this scan");
    }
    return {};
}

} // namespace SectionScanCopy

namespace SectionTint {

// The colour is a copy taken from the given theme colours. A caller that keeps it has to ask again
// when the theme changes. Sections not listed, such as network and clutter, share the accent.
QColor color(Section section, const ThemeColors& colors)
{
    switch (section) {
    case Section::cleanup:
        return colors.success;
    case Section::protection:
        return colors.accent2;
    case Section::performance:
        return colors.warn;
    case Section::applications:
    case Section::cloudCleanup:
        return colors.info;
    default:
        return colors.accent;
    }
}

} // namespace SectionTint

} // namespace varnelle
