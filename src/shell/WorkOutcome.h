#pragma once

#include "core/base/Errors.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace varnelle {

// What a worker hands back to the main thread: exceptions never cross the thread as
// exceptions. A stop is kept apart from a failure, whose text is the error's own sentence.
template <typename Value> struct WorkOutcome {
    std::optional<Value> value;
    bool cancelled = false;
    std::string error;
};

template <typename Value, typename Work> WorkOutcome<Value> captureWork(Work&& work)
{
    WorkOutcome<Value> outcome;
    try {
        outcome.value = work();
    } catch (const CancellationError&) {
        outcome.cancelled = true;
    } catch (const PlainLanguageError& e) {
        outcome.error = e.description();
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

} // namespace varnelle
