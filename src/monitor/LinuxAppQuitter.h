#pragma once

#include "core/capabilities/AppQuitting.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/WindowCloser.h"
#include "platform/PidFd.h"

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// Asks an application to quit the way its own Quit would, so it can still offer to save: its
// D-Bus "quit" action when it exports one on a bus name that one of its own processes owns;
// else closing its windows where the desktop allows it; else SIGTERM. Every signal goes
// through the controller's identity check; a bus name owned by any other process is never
// asked. Blocks on the bus for a few seconds at most.
class LinuxAppQuitter : public AppQuitting {
public:
    enum class Way { quitAction, closeWindows, terminate };

    LinuxAppQuitter(std::shared_ptr<const LinuxProcessSampler> sampler,
                    std::shared_ptr<LinuxProcessController> controller,
                    QDBusConnection bus = QDBusConnection::sessionBus(),
                    std::shared_ptr<WindowCloser> windows = nullptr);

    // `applicationID` is the desktop entry's id without ".desktop", which a D-Bus activatable
    // application also owns as its bus name. Throws VitalsError when a signal is refused, or
    // when the application answers its quit action with an error or not at all (it declined;
    // the text names `appName`).
    // The processes with a window on screen, where the desktop can tell.
    std::vector<std::int32_t> windowOwners() const
    {
        return m_windows ? m_windows->windowOwners() : std::vector<std::int32_t>();
    }

    Way quit(const std::optional<std::string>& applicationID,
             const std::vector<ProcessTarget>& targets,
             const std::optional<std::string>& appName = std::nullopt) const;
    // Whether quit() would reach these processes by their quit action or their windows, which
    // lets them ask about unsaved work, rather than by SIGTERM. Asks nothing to quit; may wait
    // on the bus for a moment.
    bool canQuitPolitely(const std::optional<std::string>& applicationID,
                         const std::vector<ProcessTarget>& targets) const;
    // quit(), for a caller that needs no more than the interface.
    void askToQuit(const std::optional<std::string>& applicationID,
                   const std::vector<ProcessTarget>& targets) const override
    {
        quit(applicationID, targets);
    }
    // SIGKILL to every process, through the same check; one refused keeps no other from it.
    void forceQuit(const std::vector<ProcessTarget>& targets) const;

    // The object path an application exports for its id ("org.gnome.TextEditor" →
    // "/org/gnome/TextEditor"); none for an id that is not a valid bus name.
    static std::optional<QString> objectPath(std::string_view applicationID);

private:
    // The application's object path when one of the targets owns its bus name and exports a
    // quit action there.
    std::optional<QString> quitActionPath(const std::string& applicationID,
                                          const std::vector<ProcessTarget>& targets) const;
    bool askThroughQuitAction(const std::string& applicationID,
                              const std::vector<ProcessTarget>& targets,
                              const std::optional<std::string>& appName) const;

    std::shared_ptr<const LinuxProcessSampler> m_sampler;
    std::shared_ptr<LinuxProcessController> m_controller;
    QDBusConnection m_bus;
    std::shared_ptr<WindowCloser> m_windows;
};

} // namespace varnelle
