/*
 * Shows a count of 0 too; only an unset count is dropped.
 */
#include "ui/page/AdvancedFilter.h"

namespace varnelle {

QString AdvancedFilter::chipTitle() const
{
    return count ? title + QLatin1Char(' ') + QString::number(*count) : title;
}

} // namespace varnelle
