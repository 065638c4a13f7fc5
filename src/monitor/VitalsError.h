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
    // The process to throttle (or set back) ended before the change reached it.
    static VitalsError priorityTargetGone();
    static VitalsError processListUnavailable();
    static VitalsError notTerminable();
    // A stop named a process by a start time that matches no process at its pid: nothing was
    // sent.
    static VitalsError startUnmatched();

    Kind kind() const noexcept { return m_kind; }
    // The reason a failed stop or priority change carries, without the sentence around it.
    const std::string& detail() const noexcept { return m_detail; }
    // The reason of any failure, for a page that words the failed action itself ("Couldn't
    // stop Foo: " + reason): the detail of a process error, else the error's own text.
    static std::string reasonOf(const std::exception& error);

private:
    VitalsError(Kind kind, const std::string& text, std::string detail = {})
        : PlainLanguageError(text), m_kind(kind), m_detail(std::move(detail))
    {
    }
    Kind m_kind;
    std::string m_detail;
};

} // namespace varnelle
