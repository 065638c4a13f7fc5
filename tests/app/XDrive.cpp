// Drives an X display the way a person would, for the end-to-end test and for looking at the
// application under Xvfb:
//   varnelle-xdrive grab OUT.png        the whole screen
//   varnelle-xdrive windows             "id<TAB>title" of each mapped top-level window
//   varnelle-xdrive focus TITLE         gives the keyboard to the first window with that title
//   varnelle-xdrive key ctrl+k          one key (with modifiers) through XTEST
//   varnelle-xdrive type TEXT           plain lower-case letters, digits and spaces
//   varnelle-xdrive click X Y           the first button at a point of the screen
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

struct XConnection {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    ~XConnection() { xcb_disconnect(c); }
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

// The mapped children of the root window, bottom to top.
std::vector<xcb_window_t> topLevels(XConnection& d)
{
    std::vector<xcb_window_t> out;
    auto* tree = xcb_query_tree_reply(d.c, xcb_query_tree(d.c, d.screen->root), nullptr);
    if (!tree)
        return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* attrs = xcb_get_window_attributes_reply(
            d.c, xcb_get_window_attributes(d.c, children[i]), nullptr);
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE)
            out.push_back(children[i]);
        std::free(attrs);
    }
    std::free(tree);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: varnelle-xdrive grab OUT.png | windows | key COMBO | type TEXT | "
                     "click X Y\n");
        return 2;
    }
    const QString command = QString::fromLocal8Bit(argv[1]);
    if (command == QLatin1String("grab") && argc == 3) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        QGuiApplication app(argc, argv);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        return shot.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    XConnection d;
    if (xcb_connection_has_error(d.c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    if (command == QLatin1String("windows")) {
        for (xcb_window_t w : topLevels(d))
            std::printf("%u\t%s\n", w, qPrintable(windowTitle(d, w)));
        return 0;
    }
    if (command == QLatin1String("focus") && argc == 3) {
        // Without a window manager nobody hands out the keyboard, so the driver does.
        const QString wanted = QString::fromLocal8Bit(argv[2]);
        for (xcb_window_t w : topLevels(d)) {
            if (windowTitle(d, w) != wanted)
                continue;
            xcb_set_input_focus(d.c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
            xcb_flush(d.c);
            return 0;
        }
        return 1;
    }
    if (command == QLatin1String("key") && argc == 3)
        return chord(d, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (command == QLatin1String("click") && argc == 4) {
        const auto x = std::int16_t(std::atoi(argv[2]));
        const auto y = std::int16_t(std::atoi(argv[3]));
        xcb_test_fake_input(d.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, d.screen->root, x, y, 0);
        xcb_test_fake_input(d.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(d.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(d.c);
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
