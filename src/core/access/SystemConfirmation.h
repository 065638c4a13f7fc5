#pragma once

#include <QObject>

#include <string_view>

namespace varnelle {

// Whether a confirmation dialog of the system itself is waiting for the person's answer.
// Nothing on Linux hands control to such a dialog (there is no photo library with its own
// delete confirmation), so isActive() stays false here; readers must work with it false.
// One per application, handed to whoever reads or holds it. Main thread only.
class SystemConfirmation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
public:
    inline static constexpr std::string_view orbCaption =
        "Answer Apple's Photos confirmation to continue";

    bool isActive() const { return m_isActive; }

    void begin();
    // Never goes below zero: an end() without a begin() leaves it inactive.
    void end();

    // Holds one confirmation open for its lifetime, so it ends however the wait ends
    // (returned, failed or cancelled). Hold one across the co_await of the system's dialog.
    class Scope {
    public:
        explicit Scope(SystemConfirmation& confirmation);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SystemConfirmation& m_confirmation;
    };

    explicit SystemConfirmation(QObject* parent = nullptr);

signals:
    // Emitted on every begin() and end(), so readers re-publish their state.
    void isActiveChanged(bool isActive);

private:
    void setActive(bool active);

    int m_depth = 0;
    bool m_isActive = false;
};

} // namespace varnelle
