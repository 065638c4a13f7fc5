/*
 * Stores the scanned path and signals only when the value really differs.
 */
#include "shell/ScanPathModel.h"

namespace varnelle {

void ScanPathModel::setPath(std::optional<QString> path)
{
    if (path == m_path)
        return;
    m_path = std::move(path);
    emit pathChanged();
}

} // namespace varnelle
