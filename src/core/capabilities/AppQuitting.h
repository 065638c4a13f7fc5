#pragma once

#include "core/process/ProcessTarget.h"

#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// Asks an application to quit the way its own Quit would, so it can still offer to save its
// work, before anything harsher. The environment hands the screens the system's one; a test
// hands a fake.
class AppQuitting {
public:
    virtual ~AppQuitting() = default;

    // Asks the application whose processes these are (`applicationID`: its desktop entry's id
    // without ".desktop", when known) to quit. Blocks for a few seconds at most: call it on a
    // worker. Throws a PlainLanguageError when a process refuses or the application declines.
    virtual void askToQuit(const std::optional<std::string>& applicationID,
                           const std::vector<ProcessTarget>& targets) const = 0;
};

} // namespace varnelle
