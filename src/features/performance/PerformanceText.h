#pragma once

#include "core/base/Saturating.h"
#include "core/text/QtStrings.h"

#include <QString>

#include <cmath>

namespace varnelle::PerformanceText {

using varnelle::bytes;
using varnelle::qs;

// A fraction as a whole percent; a value that is not a number reads as 0.
inline QString percent(double fraction)
{
    return QString::number(std::lround(finiteOrZero(fraction) * 100)) + QStringLiteral("%");
}

// A percent of one core, whole, as the cards show it; a value that is not a number reads as 0.
inline QString percentText(double percent)
{
    return QString::number(finiteOrZero(percent), 'f', 0) + QStringLiteral("%");
}

} // namespace varnelle::PerformanceText
