#pragma once

#include "core/base/Saturating.h"
#include "core/text/QtStrings.h"
#include "monitor/PerformanceCards.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace varnelle::PerformanceText {

using varnelle::bytes;
using varnelle::qs;

// A fraction as a whole percent; a value that is not a number reads as 0.
inline QString percent(double fraction)
{
    return QString::number(std::lround(finiteOrZero(fraction) * 100)) + QStringLiteral("%");
}

// A percent, whole; a value that is not a number reads as 0.
inline QString percentText(double percent)
{
    return QString::number(finiteOrZero(percent), 'f', 0) + QStringLiteral("%");
}

// An app's or a process's processor use, measured in percent of one core, on the scale of the
// computer's own CPU figure: a share of all its `cores`, so every busy core reads 100% and an
// app never reads more than the whole computer.
inline QString cpuText(double percentOfOneCore, int cores)
{
    return percentText(PerformanceCards::computerShare(percentOfOneCore, cores));
}

// What every CPU figure on the page is, said once for a reader and in the counting note.
inline QString cpuScaleSentence(int cores)
{
    const QString whole = QStringLiteral("Every CPU figure is a share of your whole computer: ");
    if (cores <= 1)
        return whole + QStringLiteral("100% means its processor is fully busy.");
    return whole + QStringLiteral("100% means all %1 processor cores are busy.").arg(cores);
}

} // namespace varnelle::PerformanceText
