#pragma once

#include "core/health/MeasuredScore.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace varnelle {

class MaintenanceEngine;
class NoticePosting;
class ProtectionWatching;

// The state behind the tray: the last measured health, whether a check from the menu runs,
// and whether background protection is on but cannot notify. Main thread only.
class MenuBarModel : public QObject {
    Q_OBJECT
public:
    // `notices` tells the outcome of a check from the menu where the person looks once the menu
    // has closed: a desktop notification. Without one, only the menu says it.
    MenuBarModel(std::shared_ptr<MaintenanceEngine> engine,
                 std::shared_ptr<NoticePosting> notices = nullptr, QObject* parent = nullptr);
    ~MenuBarModel() override;

    const std::optional<MeasuredScore>& measured() const { return m_measured; }
    bool isChecking() const { return m_isChecking; }
    bool isMuted() const { return m_isMuted; }
    // "shield", or the status's shield once something was measured.
    std::string symbolName() const;

    void refresh();
    // Measures the health score on a worker and publishes it like the background watch does;
    // one check at a time, a failure leaves the last score. Either way the outcome is posted
    // as a notice, in the menu's words.
    QCoro::Task<> checkNow();

signals:
    void changed();

private:
    std::shared_ptr<MaintenanceEngine> m_engine;
    std::shared_ptr<NoticePosting> m_notices;
    ProtectionWatching* m_watching;
    std::optional<MeasuredScore> m_measured;
    bool m_isChecking = false;
    bool m_isMuted = false;
    // The check that runs now, stopped when the model goes.
    std::stop_source m_stop;
};

} // namespace varnelle
