#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace varnelle {

// The path being scanned, on its own so a path change redraws only what shows the path.
class ScanPathModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QString>& path() const { return m_path; }
    void setPath(std::optional<QString> path);

signals:
    void pathChanged();

private:
    std::optional<QString> m_path;
};

} // namespace varnelle
