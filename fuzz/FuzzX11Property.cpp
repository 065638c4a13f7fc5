// A window property as the X server answers GetProperty: the window list, a window's process id
// and its client machine, read to close an application's windows; and the X Resource
// extension's answer naming a window's client process. Whatever the reply states, the values
// come from the bytes it carries, in order, never more than asked for.
#include "FuzzInput.h"
#include "monitor/X11Property.h"

#include <cstring>

using namespace varnelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reply in a buffer of its own size, so a read past it is caught.
    const std::vector<std::uint8_t> reply(data, data + size);
    constexpr std::uint32_t kWindow = 33;
    constexpr std::uint32_t kCardinal = 6;
    for (const auto& [type, limit] : {std::pair{kWindow, 4096u}, std::pair{kCardinal, 1u}}) {
        const auto values = X11Property::values32(reply, type, limit);
        if (values.size() > limit)
            __builtin_trap();
        if (values.empty())
            continue;
        std::uint32_t statedType = 0;
        std::memcpy(&statedType, reply.data() + 8, 4);
        if (reply[1] != 32 || statedType != type ||
            X11Property::headerSize + values.size() * 4 > reply.size())
            __builtin_trap();
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint32_t expected = 0;
            std::memcpy(&expected, reply.data() + X11Property::headerSize + i * 4, 4);
            if (values[i] != expected)
                __builtin_trap();
        }
    }
    constexpr std::uint32_t kString = 31;
    if (const auto text = X11Property::text8(reply, kString, 256)) {
        if (text->size() > 256 || X11Property::headerSize + text->size() > reply.size() ||
            std::memcmp(text->data(), reply.data() + X11Property::headerSize, text->size()) != 0)
            __builtin_trap();
    }
    if (const auto pid = X11Property::clientPID(reply)) {
        // A pid is a whole word found inside the reply, after its header.
        bool found = false;
        for (std::size_t at = X11Property::headerSize; at + 4 <= reply.size() && !found; at += 4)
            found = std::memcmp(reply.data() + at, &*pid, 4) == 0;
        if (!found)
            __builtin_trap();
    }
    return 0;
}
