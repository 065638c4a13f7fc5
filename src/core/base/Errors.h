#pragma once

#include <stdexcept>
#include <string>

namespace varnelle {

// The base of every error a person may read: description() is the sentence the interface
// shows unchanged.
class PlainLanguageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

// A stopped operation. Callers that treat "stopped" as a normal outcome catch this alone.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

// Thrown when stored or received JSON does not hold what a record needs (an unknown
// enumeration string, a missing key, a wrong type).
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace varnelle
