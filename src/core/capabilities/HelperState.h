#pragma once

#include <string>

namespace varnelle {

// The state of the privileged helper as a screen shows it. `failed` carries its message; `ready`
// carries one after a removal that did not go through.
struct HelperState {
    enum class Kind { failed, ready, awaitingApproval, notInstalled, unsupported };

    Kind kind = Kind::notInstalled;
    std::string message;

    static HelperState failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static HelperState ready() { return {Kind::ready, {}}; }
    static HelperState awaitingApproval() { return {Kind::awaitingApproval, {}}; }
    static HelperState notInstalled() { return {Kind::notInstalled, {}}; }
    static HelperState unsupported() { return {Kind::unsupported, {}}; }

    // The sentence under the helper's switch; a message, when there is one, unchanged.
    std::string explanation() const;

    bool operator==(const HelperState&) const = default;
};

} // namespace varnelle
