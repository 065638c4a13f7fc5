/*
 * Checks how a process is tied to a login session and a display, first on bare strings, then on a
 * made-up proc tree. The three parsers turn a session id, a cgroup path and an environment block
 * into an optional value, with no value for input that does not fit. loginSession and display then
 * take the same kinds of text from a process's own files through ProcFs. The two session sources
 * can disagree, so the second test also settles which one wins.
 */
#include "platform/ProcessSession.h"

#include "platform/FixtureTree.h"

#include <gtest/gtest.h>

#include <string>

namespace varnelle::platform {
namespace {

using namespace std::string_literals;

TEST(ProcessSession, LoginSessionsAndDisplaysAreParsed)
{
    struct SessionCase {
        std::string text;
        std::optional<std::uint32_t> session;
    };
    for (const auto& c : std::vector<SessionCase>{{"3", 3u},
                                                  {"17\n", 17u},
                                                  {"4294967295", std::nullopt}, // no login
                                                  {"", std::nullopt},
                                                  {"x", std::nullopt}})
        EXPECT_EQ(ProcessSession::parseSessionID(c.text), c.session) << c.text;

    struct ScopeCase {
        std::string cgroup;
        std::optional<std::uint32_t> session;
    };
    for (const auto& c : std::vector<ScopeCase>{
             {"/user.slice/user-1000.slice/session-4.scope", 4u},
             {"/user.slice/user-0.slice/session-c2.scope", std::nullopt}, // not a number
             {"/user.slice/user-1000.slice/user@1000.service/app.slice/x.scope", std::nullopt},
             {"/system.slice/ssh.service", std::nullopt},
             {"/", std::nullopt}})
        EXPECT_EQ(ProcessSession::parseSessionScope(c.cgroup), c.session) << c.cgroup;

    struct DisplayCase {
        std::string environment;
        std::optional<std::string> display;
    };
    // The s suffix keeps the NUL bytes that separate the entries; a plain literal would end at the
    // first one. The screen is dropped, so host:1.2 gives x11:host:1, and XDISPLAY does not pass
    // for DISPLAY.
    for (const auto& c : std::vector<DisplayCase>{
             {"HOME=/root\0DISPLAY=:33\0"s, "x11::33"},
             {"DISPLAY=:33.0\0"s, "x11::33"},
             {"DISPLAY=host:1.2"s, "x11:host:1"},
             {"WAYLAND_DISPLAY=wayland-0\0DISPLAY=:0\0"s, "x11::0"}, // Xwayland's
             {"WAYLAND_DISPLAY=wayland-0\0"s, "wayland:wayland-0"},
             {"XDISPLAY=:1\0DISPLAY=\0"s, std::nullopt},
             {""s, std::nullopt}})
        EXPECT_EQ(ProcessSession::parseDisplay(c.environment), c.display) << c.environment;
}

TEST(ProcessSession, ReadsTheAuditSessionElseTheLoginScope)
{
    test::FixtureTree proc;
    proc.write("10/stat", "10 (a) S 1\n");
    proc.write("10/sessionid", "5\n");
    // The scope says 9 and sessionid says 5, so the result shows which source was used.
    proc.write("10/cgroup", "0::/user.slice/user-1000.slice/session-9.scope\n");
    proc.write("10/environ", "DISPLAY=:4\0"s);
    // A kernel without audit sessions: the login manager's scope tells.
    proc.write("11/stat", "11 (b) S 1\n");
    proc.write("11/cgroup", "0::/user.slice/user-1000.slice/session-9.scope\n");
    // Outside every login.
    proc.write("12/stat", "12 (c) S 1\n");
    proc.write("12/sessionid", "4294967295");
    proc.write("12/cgroup", "0::/user.slice/user-1000.slice/session-9.scope\n");
    const ProcFs fs(proc.root());
    EXPECT_EQ(ProcessSession::loginSession(fs, 10), 5u);
    EXPECT_EQ(ProcessSession::loginSession(fs, 11), 9u);
    // An unset audit session is a final answer: the scope's 9 must not be used in its place.
    EXPECT_EQ(ProcessSession::loginSession(fs, 12), std::nullopt);
    EXPECT_EQ(ProcessSession::loginSession(fs, 13), std::nullopt); // gone
    EXPECT_EQ(ProcessSession::display(fs, 10), "x11::4");
    EXPECT_EQ(ProcessSession::display(fs, 11), std::nullopt);
}

} // namespace
} // namespace varnelle::platform
