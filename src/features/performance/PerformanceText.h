#pragma once

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <string>

namespace varnelle::PerformanceText {

inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

inline QString bytes(std::int64_t value)
{
    return qs(ByteCountFormatting::string(value));
}

// A fraction as a whole percent; a value that is not a number reads as 0.
inline QString percent(double fraction)
{
    return QString::number(std::lround(finiteOrZero(fraction) * 100)) + QStringLiteral("%");
}

} // namespace varnelle::PerformanceText
