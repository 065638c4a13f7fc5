#pragma once

#include "core/base/Section.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"
#include "core/scan/ScanScope.h"
#include "core/scan/ScanSummary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace varnelle {

// The one event through which a running scan reports itself. Consumers switch on kind() and
// read the payload with get<…>() / getIf<…>(); events have no equality.
class ScanEvent {
public:
    struct SectionStarted {
        Section section;
    };
    // A category about to be walked; as a rule it carries no items yet.
    struct CategoryStarted {
        ScanCategory category;
    };
    // A found item; an item measured later is sent again under the same id with new bytes.
    struct ItemFound {
        ScanItem item;
    };
    // Running or final totals of a category.
    struct CategoryUpdated {
        std::string categoryID;
        std::int64_t itemCount = 0;
        std::int64_t bytes = 0;
    };
    // Sections finished so far, and the number in the run when known.
    struct Progress {
        std::int64_t current = 0;
        std::optional<std::int64_t> total;
    };
    // A path the scan left out, and why.
    struct ScopeSkipped {
        std::string scope;
        ScanScope::Exclusion reason;
    };
    struct Warning {
        std::string text;
    };
    struct SectionCompleted {
        ScanSummary summary;
    };
    struct ScanCompleted {
        ScanSummary summary;
    };
    // One section of a run failed; the message is a plain-language sentence.
    struct Failed {
        Section section;
        std::string message;
    };
    // The scan was stopped; the summary holds what was found until then.
    struct Cancelled {
        ScanSummary summary;
    };

    // In case order; the index of each alternative is its Kind.
    using Payload =
        std::variant<SectionStarted, CategoryStarted, ItemFound, CategoryUpdated, Progress,
                     ScopeSkipped, Warning, SectionCompleted, ScanCompleted, Failed, Cancelled>;

    enum class Kind {
        sectionStarted,
        categoryStarted,
        itemFound,
        categoryUpdated,
        progress,
        scopeSkipped,
        warning,
        sectionCompleted,
        scanCompleted,
        failed,
        cancelled,
    };

    template <typename T, typename = std::enable_if_t<std::is_constructible_v<Payload, T&&> &&
                                                      !std::is_same_v<std::decay_t<T>, ScanEvent>>>
    ScanEvent(T&& payload) : m_payload(std::forward<T>(payload))
    {
    }

    static ScanEvent sectionStarted(Section section) { return SectionStarted{section}; }
    static ScanEvent categoryStarted(ScanCategory category)
    {
        return CategoryStarted{std::move(category)};
    }
    static ScanEvent itemFound(ScanItem item) { return ItemFound{std::move(item)}; }
    static ScanEvent categoryUpdated(std::string categoryID, std::int64_t itemCount,
                                     std::int64_t bytes)
    {
        return CategoryUpdated{std::move(categoryID), itemCount, bytes};
    }
    static ScanEvent progress(std::int64_t current, std::optional<std::int64_t> total)
    {
        return Progress{current, total};
    }
    static ScanEvent scopeSkipped(std::string scope, ScanScope::Exclusion reason)
    {
        return ScopeSkipped{std::move(scope), reason};
    }
    static ScanEvent warning(std::string text) { return Warning{std::move(text)}; }
    static ScanEvent sectionCompleted(ScanSummary s) { return SectionCompleted{std::move(s)}; }
    static ScanEvent scanCompleted(ScanSummary s) { return ScanCompleted{std::move(s)}; }
    static ScanEvent failed(Section section, std::string message)
    {
        return Failed{section, std::move(message)};
    }
    static ScanEvent cancelled(ScanSummary s) { return Cancelled{std::move(s)}; }

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }

    template <typename T> const T& get() const { return std::get<T>(m_payload); }

    template <typename T> const T* getIf() const { return std::get_if<T>(&m_payload); }

private:
    Payload m_payload;
};

// The case name of a kind ("itemFound"), for logs and test messages.
std::string_view name(ScanEvent::Kind kind);

} // namespace varnelle
