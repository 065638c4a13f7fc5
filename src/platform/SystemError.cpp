#include "platform/SystemError.h"

#include <cstring>

namespace varnelle::platform {

std::string errnoText(int error)
{
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

} // namespace varnelle::platform
