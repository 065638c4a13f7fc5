#include "monitor/X11WindowCloser.h"

#include "monitor/X11Property.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
    return std::shared_ptr<X11WindowCloser>(new X11WindowCloser(c, it.data->root));
}

X11WindowCloser::X11WindowCloser(xcb_connection_t* connection, unsigned root)
    : m_connection(connection), m_root(root)
{
}

X11WindowCloser::~X11WindowCloser()
{
    xcb_disconnect(m_connection);
}

std::vector<unsigned> X11WindowCloser::windowsOf(const std::vector<std::int32_t>& pids)
{
    if (xcb_connection_has_error(m_connection))
        return {};
    const auto clientList = atom(m_connection, "_NET_CLIENT_LIST");
    const auto wmPID = atom(m_connection, "_NET_WM_PID");
    if (clientList == XCB_ATOM_NONE || wmPID == XCB_ATOM_NONE)
        return {};
    std::vector<unsigned> found;
    for (const auto window : values(m_connection, m_root, clientList, XCB_ATOM_WINDOW, 4096)) {
        const auto pid = values(m_connection, window, wmPID, XCB_ATOM_CARDINAL, 1);
        if (!pid.empty() &&
            std::find(pids.begin(), pids.end(), static_cast<std::int32_t>(pid[0])) != pids.end())
            found.push_back(window);
    }
    return found;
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
