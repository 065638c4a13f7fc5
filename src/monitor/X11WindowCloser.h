#pragma once

#include "monitor/WindowCloser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

struct xcb_connection_t;

namespace varnelle {

// Closes windows through the window manager (_NET_CLOSE_WINDOW), as a click on their close
// button would. Only where an X server runs (an X11 session, or Xwayland for X clients).
class X11WindowCloser final : public WindowCloser {
public:
    // None when no X server answers at `display` (the environment's DISPLAY when empty).
    static std::shared_ptr<X11WindowCloser> connect(const std::string& display = {});
    // A closer that connects the first time it is asked something (see LazyWindowCloser):
    // the connection and its round trips are no part of starting.
    static std::shared_ptr<WindowCloser> connectOnFirstUse(std::string display = {});
    ~X11WindowCloser() override;
    X11WindowCloser(const X11WindowCloser&) = delete;
    X11WindowCloser& operator=(const X11WindowCloser&) = delete;

    // The managed windows (_NET_CLIENT_LIST) whose _NET_WM_PID is one of `pids`, whose
    // WM_CLIENT_MACHINE is this host, and whose client the X server knows (X Resource
    // extension) as that same process. None where the server cannot name clients' processes.
    bool closeWindows(const std::vector<std::int32_t>& pids) override;
    bool hasWindows(const std::vector<std::int32_t>& pids) override;
    std::vector<std::int32_t> windowOwners() override;

private:
    X11WindowCloser(xcb_connection_t* connection, unsigned root, bool ownersKnown,
                    std::string host);
    std::vector<unsigned> windowsOf(const std::vector<std::int32_t>& pids);
    // The windows whose makers can be trusted, each with its process; those of `pids` only
    // when given.
    std::vector<std::pair<unsigned, std::int32_t>>
    ownedWindows(const std::vector<std::int32_t>* pids);

    xcb_connection_t* m_connection;
    unsigned m_root;
    bool m_ownersKnown;
    std::string m_host;
    // Interned once: an atom lasts as long as the server.
    std::uint32_t m_clientList = 0;
    std::uint32_t m_wmPID = 0;
    std::uint32_t m_clientMachine = 0;
    std::uint32_t m_closeWindow = 0;
};

} // namespace varnelle
