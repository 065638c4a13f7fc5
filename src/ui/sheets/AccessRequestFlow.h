#pragma once

#include "core/access/AccessGrant.h"
#include "core/base/Section.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

class SystemAccessProvider;

// What a screen does before work that needs folder access: it refreshes the grants it still
// lacks, and if any are missing it presents the permission sheet with the work to run once
// access is complete. States: hidden; asking (shown); working (asking the provider);
// still missing (shown, with a note). Main thread only.
class AccessRequestFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY changed)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY changed)
    Q_PROPERTY(bool isMissing READ isMissing NOTIFY changed)

public:
    using Action = std::function<void()>;

    inline static const std::string stillMissingNote =
        "That didn't cover what Varnelle needs. Click Allow again and choose the folder named "
        "in the list above.";

    explicit AccessRequestFlow(QObject* parent = nullptr);
    // The stored actions are released without running.
    ~AccessRequestFlow() override;

    const std::vector<AccessGrant>& missing() const { return m_missing; }
    bool isMissing() const { return !m_missing.empty(); }
    bool isPresented() const { return m_presented; }
    bool isWorking() const { return m_working; }
    const std::optional<std::string>& note() const { return m_note; }
    bool hasStoredActions() const { return m_onGranted || m_onSkipped; }

    // The grants the section lacks (every grant the provider knows without a section); empty
    // without a provider. Touches nothing else.
    static std::vector<AccessGrant> missingFor(SystemAccessProvider* provider,
                                               std::optional<Section> section);
    void refresh(SystemAccessProvider* provider, std::optional<Section> section);

    // Stores both actions (replacing earlier ones), clears the note and shows the sheet.
    void present(Action onGranted, Action onSkipped);

    // Asks the provider for each missing grant in turn, each once the person answered the one
    // before, then looks again: everything granted closes the sheet and runs onGranted;
    // otherwise the sheet stays with a note. Working meanwhile. Without a provider nothing
    // happens. A chooser the provider shows belongs to `asker`, the screen that asks (none:
    // the active window), and closes with it; no further grant is asked once it went. If the
    // flow is destroyed while a request waits on the person (its screen closed), nothing more
    // runs.
    void allow(SystemAccessProvider* provider, std::optional<Section> section,
               QObject* asker = nullptr);

    // "Not now", Escape or the sheet's close button: hides the sheet, drops both actions and
    // runs onSkipped.
    void skip();

    // The sheet went away without the person choosing (the window system closed it): hidden
    // and without a note, no action runs, and both stay stored until the next present, skip or
    // successful allow.
    void systemDismiss();

signals:
    void changed();

private:
    void askFrom(SystemAccessProvider* provider, std::optional<Section> section,
                 QPointer<QObject> page, bool hadPage, std::vector<AccessGrant> grants,
                 std::size_t next);
    void lookAgain(SystemAccessProvider* provider, std::optional<Section> section);

    std::vector<AccessGrant> m_missing;
    bool m_presented = false;
    bool m_working = false;
    std::optional<std::string> m_note;
    Action m_onGranted;
    Action m_onSkipped;
};

} // namespace varnelle
