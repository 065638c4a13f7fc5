#include "monitor/X11WindowCloser.h"

#include "monitor/LazyWindowCloser.h"
#include "monitor/X11Property.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace varnelle {

namespace {

// The atoms of `names`, asked for together: one round trip to the server for all of them.
// An atom, once interned, lasts as long as the server, so a connection asks once.
template <std::size_t N>
std::array<xcb_atom_t, N> atoms(xcb_connection_t* c, const std::array<const char*, N>& names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] =
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookies[i], nullptr), &std::free);
        out[i] = reply ? reply->atom : XCB_ATOM_NONE;
    }
    return out;
}

// The 32-bit values of a property asked for with `cookie`, at most `limit` of them.
std::vector<std::uint32_t> values(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                  xcb_atom_t type, std::uint32_t limit)
{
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

xcb_get_property_cookie_t askValues(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                    xcb_atom_t type, std::uint32_t limit)
{
    return xcb_get_property(c, 0, window, property, type, 0, limit);
}

// The text of a STRING property asked for with askText, at most `limit` bytes.
xcb_get_property_cookie_t askText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                  std::uint32_t limit)
{
    return xcb_get_property(c, 0, window, property, XCB_ATOM_STRING, 0, (limit + 3) / 4);
}

std::optional<std::string> text(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                std::uint32_t limit)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(reply.get());
    const std::size_t size = X11Property::headerSize + std::size_t{reply->length} * 4;
    return X11Property::text8({raw, size}, XCB_ATOM_STRING, limit);
}

// The process the X server knows as the client that made `window`, when it can tell.
xcb_res_query_client_ids_cookie_t askClientPID(xcb_connection_t* c, xcb_window_t window)
{
    xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(c, 1, &wanted);
}

std::optional<std::uint32_t> clientPID(xcb_connection_t* c,
                                       xcb_res_query_client_ids_cookie_t cookie)
{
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

std::shared_ptr<WindowCloser> X11WindowCloser::connectOnFirstUse(std::string display)
{
    return std::make_shared<LazyWindowCloser>(
        [display = std::move(display)]() -> std::shared_ptr<WindowCloser> {
            return connect(display);
        });
}

X11WindowCloser::X11WindowCloser(xcb_connection_t* connection, unsigned root, bool ownersKnown,
                                 std::string host)
    : m_connection(connection), m_root(root), m_ownersKnown(ownersKnown), m_host(std::move(host))
{
    const auto named = atoms<4>(
        connection, {"_NET_CLIENT_LIST", "_NET_WM_PID", "WM_CLIENT_MACHINE", "_NET_CLOSE_WINDOW"});
    m_clientList = named[0];
    m_wmPID = named[1];
    m_clientMachine = named[2];
    m_closeWindow = named[3];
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
    if (m_clientList == XCB_ATOM_NONE || m_wmPID == XCB_ATOM_NONE ||
        m_clientMachine == XCB_ATOM_NONE)
        return {};
    // Every question about every window is asked at once and the answers read after, so a
    // reading waits for the server twice (the list, then the rest) however many windows there
    // are.
    const auto windows =
        values(m_connection, askValues(m_connection, m_root, m_clientList, XCB_ATOM_WINDOW, 4096),
               XCB_ATOM_WINDOW, 4096);
    struct Questions {
        xcb_get_property_cookie_t pid;
        // Host names are at most 255 bytes; one longer is not this host's.
        xcb_get_property_cookie_t machine;
        xcb_res_query_client_ids_cookie_t client;
    };
    std::vector<Questions> asked;
    asked.reserve(windows.size());
    for (const auto window : windows)
        asked.push_back({askValues(m_connection, window, m_wmPID, XCB_ATOM_CARDINAL, 1),
                         askText(m_connection, window, m_clientMachine, 256),
                         askClientPID(m_connection, window)});
    std::vector<std::pair<unsigned, std::int32_t>> found;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Every answer is read, whatever the others say: an unread one would stay queued.
        const auto pid = values(m_connection, asked[i].pid, XCB_ATOM_CARDINAL, 1);
        const auto machine = text(m_connection, asked[i].machine, 256);
        const auto client = clientPID(m_connection, asked[i].client);
        if (pid.empty() || (pids && std::find(pids->begin(), pids->end(),
                                              static_cast<std::int32_t>(pid[0])) == pids->end()))
            continue;
        if (machine == m_host && client == pid[0])
            found.emplace_back(windows[i], static_cast<std::int32_t>(pid[0]));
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
    const auto close = m_closeWindow;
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
