#include "monitor/X11WindowCloser.h"

#include "monitor/X11Property.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace varnelle {

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// The 32-bit values of a property, at most `limit` of them.
std::vector<std::uint32_t> values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                  xcb_atom_t type, std::uint32_t limit)
{
    auto cookie = xcb_get_property(c, 0, window, property, type, 0, limit);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply)
        return {};
    // The reply's buffer holds its header and `length` words; the value count inside it is
    // the server's word, read only as far as that buffer goes.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(reply.get());
    const std::size_t size = X11Property::headerSize + std::size_t{reply->length} * 4;
    return X11Property::values32({raw, size}, type, limit);
}

// The text of a STRING property, at most `limit` bytes.
std::optional<std::string> text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                std::uint32_t limit)
{
    auto cookie = xcb_get_property(c, 0, window, property, XCB_ATOM_STRING, 0, (limit + 3) / 4);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(reply.get());
    const std::size_t size = X11Property::headerSize + std::size_t{reply->length} * 4;
    return X11Property::text8({raw, size}, XCB_ATOM_STRING, limit);
}

// The process the X server knows as the client that made `window`, when it can tell.
std::optional<std::uint32_t> clientPID(xcb_connection_t* c, xcb_window_t window)
{
    xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto cookie = xcb_res_query_client_ids(c, 1, &wanted);
    std::unique_ptr<xcb_res_query_client_ids_reply_t, decltype(&std::free)> reply(
        xcb_res_query_client_ids_reply(c, cookie, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(reply.get());
    const std::size_t size = X11Property::headerSize + std::size_t{reply->length} * 4;
    return X11Property::clientPID({raw, size});
}

// Whether the server offers the X Resource extension at a version that names clients' pids.
bool knowsClientPIDs(xcb_connection_t* c)
{
    const auto* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present)
        return false;
    std::unique_ptr<xcb_res_query_version_reply_t, decltype(&std::free)> version(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr), &std::free);
    return version && (version->server_major > 1 ||
                       (version->server_major == 1 && version->server_minor >= 2));
}

std::string hostName()
{
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

} // namespace

std::shared_ptr<X11WindowCloser> X11WindowCloser::connect(const std::string& display)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    const bool ownersKnown = knowsClientPIDs(c);
    return std::shared_ptr<X11WindowCloser>(
        new X11WindowCloser(c, it.data->root, ownersKnown, hostName()));
}

X11WindowCloser::X11WindowCloser(xcb_connection_t* connection, unsigned root, bool ownersKnown,
                                 std::string host)
    : m_connection(connection), m_root(root), m_ownersKnown(ownersKnown), m_host(std::move(host))
{
}

X11WindowCloser::~X11WindowCloser()
{
    xcb_disconnect(m_connection);
}

std::vector<std::pair<unsigned, std::int32_t>>
X11WindowCloser::ownedWindows(const std::vector<std::int32_t>* pids)
{
    // A window's _NET_WM_PID is only what its maker wrote there: any client may claim any pid,
    // and a pid names a process only on the machine that wrote it. So a window counts when it
    // says it was made on this host and the server itself knows its client as that process;
    // where the server cannot say, no window counts.
    if (xcb_connection_has_error(m_connection) || !m_ownersKnown || m_host.empty())
        return {};
    const auto clientList = atom(m_connection, "_NET_CLIENT_LIST");
    const auto wmPID = atom(m_connection, "_NET_WM_PID");
    const auto clientMachine = atom(m_connection, "WM_CLIENT_MACHINE");
    if (clientList == XCB_ATOM_NONE || wmPID == XCB_ATOM_NONE || clientMachine == XCB_ATOM_NONE)
        return {};
    std::vector<std::pair<unsigned, std::int32_t>> found;
    for (const auto window : values(m_connection, m_root, clientList, XCB_ATOM_WINDOW, 4096)) {
        const auto pid = values(m_connection, window, wmPID, XCB_ATOM_CARDINAL, 1);
        if (pid.empty() || (pids && std::find(pids->begin(), pids->end(),
                                              static_cast<std::int32_t>(pid[0])) == pids->end()))
            continue;
        // Host names are at most 255 bytes; one longer is not this host's.
        if (text(m_connection, window, clientMachine, 256) != m_host)
            continue;
        if (clientPID(m_connection, window) != pid[0])
            continue;
        found.emplace_back(window, static_cast<std::int32_t>(pid[0]));
    }
    return found;
}

std::vector<unsigned> X11WindowCloser::windowsOf(const std::vector<std::int32_t>& pids)
{
    std::vector<unsigned> windows;
    for (const auto& [window, pid] : ownedWindows(&pids))
        windows.push_back(window);
    return windows;
}

std::vector<std::int32_t> X11WindowCloser::windowOwners()
{
    std::vector<std::int32_t> owners;
    for (const auto& [window, pid] : ownedWindows(nullptr))
        owners.push_back(pid);
    return owners;
}

bool X11WindowCloser::hasWindows(const std::vector<std::int32_t>& pids)
{
    return !windowsOf(pids).empty();
}

bool X11WindowCloser::closeWindows(const std::vector<std::int32_t>& pids)
{
    const auto windows = windowsOf(pids);
    const auto close = atom(m_connection, "_NET_CLOSE_WINDOW");
    if (windows.empty() || close == XCB_ATOM_NONE)
        return false;
    for (const auto window : windows) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = close;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2; // asked for by the person, through a tool acting for them
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(m_connection);
    return true;
}

} // namespace varnelle
