#pragma once

#include "core/base/Errors.h"
#include "core/scan/ScanScope.h"

#include <string>
#include <string_view>

namespace varnelle {

// The engine's own failures, worded for the person.
class EngineError : public PlainLanguageError {
public:
    enum class Kind { cleanFailed, toolUnavailable, outOfScope, nothingToClean };

    static EngineError cleanFailed(std::string message);
    static EngineError toolUnavailable(std::string_view toolTitle);
    static EngineError outOfScope(std::string_view name, ScanScope::Exclusion reason);
    static EngineError nothingToClean();

    Kind kind() const { return m_kind; }

    // The sentence for a folder left out of a scan.
    static std::string outOfScopeDescription(std::string_view name, ScanScope::Exclusion reason);

private:
    EngineError(Kind kind, const std::string& description)
        : PlainLanguageError(description), m_kind(kind)
    {
    }
    Kind m_kind;
};

} // namespace varnelle
