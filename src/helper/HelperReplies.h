#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// The answer to a purge: success, or failure with a sentence meant for the person.
struct PurgeReply {
    bool success = false;
    std::optional<std::string> message;

    bool operator==(const PurgeReply&) const = default;
};

// The answer to a clear: the bytes removed, and a sentence only when the request failed.
struct SystemJunkReply {
    std::int64_t bytesRemoved = 0;
    std::optional<std::string> message;

    bool operator==(const SystemJunkReply&) const = default;
};

// Wire form of an optional message: absent travels as the empty string.
inline std::string messageToWire(const std::optional<std::string>& message)
{
    return message.value_or(std::string());
}

inline std::optional<std::string> messageFromWire(std::string wire)
{
    if (wire.empty())
        return std::nullopt;
    return wire;
}

} // namespace varnelle
