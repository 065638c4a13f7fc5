#pragma once

#include "core/base/Errors.h"

#include <optional>
#include <string>

namespace varnelle {

// The failure of a process operation of the samplers, worded for the person.
class VitalsError : public PlainLanguageError {
public:
    enum class Kind {
        killFailed,
        noRootProcess,
        priorityFailed,
        processListUnavailable,
        notTerminable
    };

    static VitalsError killFailed(const std::string& detail);
    // An application that declined a polite quit ("That app" without a name).
    static VitalsError declinedToQuit(const std::optional<std::string>& appName);
    // An application the system would not let this application force to close.
    static VitalsError forceRefused(const std::optional<std::string>& appName);
    static VitalsError noRootProcess(const std::string& appName);
    static VitalsError priorityFailed(const std::string& detail);
    static VitalsError processListUnavailable();
    static VitalsError notTerminable();

    Kind kind() const noexcept { return m_kind; }

private:
    VitalsError(Kind kind, const std::string& text) : PlainLanguageError(text), m_kind(kind) {}
    Kind m_kind;
};

} // namespace varnelle
