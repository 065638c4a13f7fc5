#pragma once

#include "core/capabilities/HelperState.h"
#include "engine/helperclient/PrivilegedHelperClient.h"

#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace varnelle {

// The privileged helper as the screens reach it: one PrivilegedHelperClient, made on first
// use and kept on the thread that made this object (the main thread), whose D-Bus replies
// arrive through that thread's event loop. The state and the install and remove requests are
// for that thread; a purge may be asked from any thread and waits for the helper's answer.
class PrivilegedHelperAccess {
public:
    explicit PrivilegedHelperAccess(PrivilegedHelperClient::Options options);
    ~PrivilegedHelperAccess();
    PrivilegedHelperAccess(const PrivilegedHelperAccess&) = delete;
    PrivilegedHelperAccess& operator=(const PrivilegedHelperAccess&) = delete;

    // The client's status as the screen's state, a failure keeping its sentence.
    static HelperState stateOf(const PrivilegedHelperClient::Status& status);

    HelperState state();
    // Start the administrator's prompt and return at once; the state follows when it ends.
    void install();
    void remove();
    void refresh();
    // Calls `changed` on `receiver`'s thread after each change of state while it lives.
    void observe(QObject* receiver, std::function<void()> changed);
    // Blocks until the helper answered. Throws HelperClientError, or CancellationError when
    // `stop` is requested first (the helper's answer is then dropped).
    void purgeMemory(std::stop_token stop);

    PrivilegedHelperClient& client();

private:
    PrivilegedHelperClient::Options m_options;
    QPointer<QThread> m_thread;
    std::mutex m_lock;
    std::unique_ptr<PrivilegedHelperClient> m_client;
};

} // namespace varnelle
