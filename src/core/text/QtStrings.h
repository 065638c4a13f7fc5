#pragma once

#include "core/text/ByteCountFormatting.h"

#include <QString>

#include <cstdint>
#include <string_view>

// The two conversions every screen makes from the core's records to what Qt draws. Qt Core
// only, so models may use them too.
namespace varnelle {

// A UTF-8 text of the core's records as a QString.
inline QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A byte count as the application writes it everywhere ("1.2 GB").
inline QString bytes(std::int64_t value)
{
    return qs(formattedBytes(value));
}

} // namespace varnelle
