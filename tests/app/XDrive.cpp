// Drives an X display the way a person would, for the end-to-end test and for looking at the
// application under Xvfb:
//   varnelle-xdrive grab OUT.png        the whole screen
//   varnelle-xdrive wm                  the window manager's name (fails without one)
//   varnelle-xdrive windows             "id<TAB>title<TAB>WxH+X+Y" of each application window
//                                       on the screen, bottom to top
//   varnelle-xdrive focus TITLE         gives the keyboard to the first window with that title
//   varnelle-xdrive key ctrl+k          one key (with modifiers) through XTEST
//   varnelle-xdrive timed-key a         the same, then prints the wall-clock time (seconds since
//                                       the epoch) at which the X server had taken it
//   varnelle-xdrive type TEXT           plain lower-case letters, digits and spaces
//   varnelle-xdrive click X Y           the first button at a point of the screen
//   varnelle-xdrive differ A.png B.png X Y W H [LEVELS]
//                                       how many pixels of that rectangle differ between two
//                                       grabs by more than LEVELS (default 0) in some channel
//                                       (no display needed)
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

struct XConnection {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The server postpones a client's fake input while another client's synchronous grab has
    // frozen the device (a window manager's click-to-focus grab), and drops what is still
    // postponed when that client goes away: a press would then stay down for good. A round trip
    // before leaving waits until everything sent has really been played.
    ~XConnection()
    {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
};

xcb_keycode_t keycodeFor(XConnection& d, xcb_keysym_t sym)
{
    const xcb_setup_t* setup = xcb_get_setup(d.c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        d.c, xcb_get_keyboard_mapping(d.c, setup->min_keycode, count), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i)
        for (int j = 0; j < reply->keysyms_per_keycode; ++j)
            if (syms[i * reply->keysyms_per_keycode + j] == sym) {
                found = xcb_keycode_t(setup->min_keycode + i);
                break;
            }
    std::free(reply);
    return found;
}

xcb_keysym_t keysymFor(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("ctrl"))
        return 0xffe3;
    if (n == QLatin1String("shift"))
        return 0xffe1;
    if (n == QLatin1String("return"))
        return 0xff0d;
    if (n == QLatin1String("escape"))
        return 0xff1b;
    if (n == QLatin1String("delete"))
        return 0xffff;
    if (n == QLatin1String("space"))
        return 0x20;
    if (n == QLatin1String("tab"))
        return 0xff09;
    if (n == QLatin1String("alt"))
        return 0xffe9;
    if (n == QLatin1String("backspace"))
        return 0xff08;
    if (n == QLatin1String("left"))
        return 0xff51;
    if (n == QLatin1String("up"))
        return 0xff52;
    if (n == QLatin1String("right"))
        return 0xff53;
    if (n == QLatin1String("down"))
        return 0xff54;
    if (n == QLatin1String("home"))
        return 0xff50;
    if (n == QLatin1String("end"))
        return 0xff57;
    if (n.size() == 1)
        return n.at(0).unicode();
    return 0;
}

void press(XConnection& d, xcb_keycode_t code, bool down)
{
    xcb_test_fake_input(d.c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

bool chord(XConnection& d, const QString& combo)
{
    std::vector<xcb_keycode_t> codes;
    for (const QString& part : combo.split(QLatin1Char('+'))) {
        const xcb_keycode_t code = keycodeFor(d, keysymFor(part));
        if (!code)
            return false;
        codes.push_back(code);
    }
    for (auto code : codes)
        press(d, code, true);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        press(d, *it, false);
    xcb_flush(d.c);
    return true;
}

QString windowTitle(XConnection& d, xcb_window_t w)
{
    auto atomCookie = xcb_intern_atom(d.c, 0, 12, "_NET_WM_NAME");
    auto* atom = xcb_intern_atom_reply(d.c, atomCookie, nullptr);
    QString title;
    for (xcb_atom_t property :
         {atom ? atom->atom : XCB_ATOM_WM_NAME, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        auto* reply = xcb_get_property_reply(
            d.c, xcb_get_property(d.c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (reply && xcb_get_property_value_length(reply) > 0)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
        std::free(reply);
        if (!title.isEmpty())
            break;
    }
    std::free(atom);
    return title;
}

xcb_atom_t atom(XConnection& d, const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        d.c, xcb_intern_atom(d.c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

std::vector<xcb_window_t> children(XConnection& d, xcb_window_t parent)
{
    std::vector<xcb_window_t> out;
    auto* tree = xcb_query_tree_reply(d.c, xcb_query_tree(d.c, parent), nullptr);
    if (!tree)
        return out;
    const xcb_window_t* list = xcb_query_tree_children(tree);
    out.assign(list, list + xcb_query_tree_children_length(tree));
    std::free(tree);
    return out;
}

// The application's own window inside a window manager's frame: the one the manager marked
// with WM_STATE. Without a manager (or for a popup it does not manage) there is none.
xcb_window_t clientIn(XConnection& d, xcb_window_t w, xcb_atom_t wmState, int depth = 3)
{
    auto* reply = xcb_get_property_reply(
        d.c, xcb_get_property(d.c, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool marked = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    if (marked)
        return w;
    if (depth == 0)
        return XCB_WINDOW_NONE;
    for (xcb_window_t child : children(d, w))
        if (xcb_window_t client = clientIn(d, child, wmState, depth - 1))
            return client;
    return XCB_WINDOW_NONE;
}

// The window a running window manager names itself with (_NET_SUPPORTING_WM_CHECK), if any.
xcb_window_t windowManagerWindow(XConnection& d)
{
    const xcb_atom_t check = atom(d, "_NET_SUPPORTING_WM_CHECK");
    auto* reply = xcb_get_property_reply(
        d.c, xcb_get_property(d.c, 0, d.screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool announced = reply && xcb_get_property_value_length(reply) == 4;
    const xcb_window_t wm =
        announced ? *static_cast<xcb_window_t*>(xcb_get_property_value(reply)) : XCB_WINDOW_NONE;
    std::free(reply);
    return wm;
}

// The application windows on the screen, bottom to top: the mapped children of the root
// window, each frame a window manager put around one standing for the window inside it, and
// the manager's own (mapped, off the screen) left out.
std::vector<xcb_window_t> topLevels(XConnection& d)
{
    std::vector<xcb_window_t> out;
    const xcb_atom_t wmState = atom(d, "WM_STATE");
    const xcb_window_t wm = windowManagerWindow(d);
    for (xcb_window_t child : children(d, d.screen->root)) {
        if (child == wm)
            continue;
        auto* attrs =
            xcb_get_window_attributes_reply(d.c, xcb_get_window_attributes(d.c, child), nullptr);
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
            const xcb_window_t client = clientIn(d, child, wmState);
            out.push_back(client ? client : child);
        }
        std::free(attrs);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: varnelle-xdrive grab OUT.png | wm | windows | focus TITLE | key COMBO | "
            "type TEXT | "
            "click X Y | differ A.png B.png X Y W H [LEVELS]\n");
        return 2;
    }
    const QString command = QString::fromLocal8Bit(argv[1]);
    if (command == QLatin1String("grab") && argc == 3) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        QGuiApplication app(argc, argv);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        return shot.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    if (command == QLatin1String("differ") && (argc == 8 || argc == 9)) {
        const int levels = argc == 9 ? std::atoi(argv[8]) : 0;
        const QImage a(QString::fromLocal8Bit(argv[2]));
        const QImage b(QString::fromLocal8Bit(argv[3]));
        if (a.isNull() || b.isNull() || a.size() != b.size())
            return 1;
        const QRect area =
            QRect(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]))
                .intersected(a.rect());
        long differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                differing += std::abs(qRed(p) - qRed(q)) > levels ||
                             std::abs(qGreen(p) - qGreen(q)) > levels ||
                             std::abs(qBlue(p) - qBlue(q)) > levels;
            }
        std::printf("%ld\n", differing);
        return 0;
    }
    XConnection d;
    if (xcb_connection_has_error(d.c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    if (command == QLatin1String("wm")) {
        // The running window manager's name, as it announces itself to applications.
        const xcb_window_t wm = windowManagerWindow(d);
        const QString name = wm ? windowTitle(d, wm) : QString();
        if (name.isEmpty())
            return 1;
        std::printf("%s\n", qPrintable(name));
        return 0;
    }
    if (command == QLatin1String("windows")) {
        for (xcb_window_t w : topLevels(d)) {
            // Where the window is on the screen, whoever's frame holds it.
            auto* size = xcb_get_geometry_reply(d.c, xcb_get_geometry(d.c, w), nullptr);
            auto* origin = xcb_translate_coordinates_reply(
                d.c, xcb_translate_coordinates(d.c, w, d.screen->root, 0, 0), nullptr);
            std::printf("%u\t%s\t%dx%d+%d+%d\n", w, qPrintable(windowTitle(d, w)),
                        size ? size->width : 0, size ? size->height : 0, origin ? origin->dst_x : 0,
                        origin ? origin->dst_y : 0);
            std::free(size);
            std::free(origin);
        }
        return 0;
    }
    if (command == QLatin1String("focus") && argc == 3) {
        // A window manager is asked to activate the window, as a taskbar would; without one
        // nobody hands out the keyboard, so the driver does.
        const QString wanted = QString::fromLocal8Bit(argv[2]);
        for (xcb_window_t w : topLevels(d)) {
            if (windowTitle(d, w) != wanted)
                continue;
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = w;
            event.type = atom(d, "_NET_ACTIVE_WINDOW");
            event.data.data32[0] = 2; // from a pager or taskbar: the person asked for it
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(d.c, 0, d.screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
            xcb_set_input_focus(d.c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
            xcb_flush(d.c);
            return 0;
        }
        return 1;
    }
    if (command == QLatin1String("key") && argc == 3)
        return chord(d, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (command == QLatin1String("timed-key") && argc == 3) {
        if (!chord(d, QString::fromLocal8Bit(argv[2])))
            return 1;
        // A round trip: once answered, the server has handed the key on.
        std::free(xcb_get_input_focus_reply(d.c, xcb_get_input_focus(d.c), nullptr));
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("%.6f\n", std::chrono::duration<double>(now).count());
        return 0;
    }
    if (command == QLatin1String("type") && argc == 3) {
        for (const QChar ch : QString::fromLocal8Bit(argv[2]))
            if (!chord(d, ch == QLatin1Char(' ') ? QStringLiteral("space") : QString(ch)))
                return 1;
        return 0;
    }
    if (command == QLatin1String("click") && argc == 4) {
        // Screen coordinates: move the pointer there, then press and release the left button.
        const auto x = static_cast<std::int16_t>(std::atoi(argv[2]));
        const auto y = static_cast<std::int16_t>(std::atoi(argv[3]));
        xcb_test_fake_input(d.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, d.screen->root, x, y, 0);
        xcb_flush(d.c);
        usleep(100'000);
        xcb_test_fake_input(d.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(d.c);
        usleep(80'000);
        xcb_test_fake_input(d.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(d.c);
        return 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
