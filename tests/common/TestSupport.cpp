/*
 * These helpers give tests a throw-away home, an event loop that runs for a set time, and child
 * processes with other privileges or mounts. TempHome saves each variable before its first change
 * and restores it in the destructor. The two forking helpers decide the outcome in the child and
 * hand it to the parent: one as an exit code alone, the other as an exit code plus text sent
 * through a pipe. The two mount helpers return an empty text on success, so a body run in the
 * private namespace can return their result directly as its own.
 */
#include "common/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace varnelle::test {

// Everything that can throw comes before the first setEnv: the destructor does not run for a
// half-built object, so a failure here must leave the environment untouched.
TempHome::TempHome()
{
    if (!m_dir.isValid())
        throw std::runtime_error("could not create a temporary home");
    std::filesystem::create_directories(configHome());
    std::filesystem::create_directories(dataHome());
    std::filesystem::create_directories(cacheHome());
    setEnv("HOME", home().string());
    setEnv("XDG_CONFIG_HOME", configHome().string());
    setEnv("XDG_DATA_HOME", dataHome().string());
    setEnv("XDG_CACHE_HOME", cacheHome().string());
    // The state folder is only named here; unlike the other three it is not created.
    setEnv("XDG_STATE_HOME", (home() / ".local/state").string());
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_saved) {
        // An empty optional means the variable did not exist before, which differs from one that
        // existed with an empty value, so it is removed again.
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::filesystem::path TempHome::root() const
{
    return std::filesystem::path(m_dir.path().toStdString());
}

// The path is taken from root(), not home(): a file in the configuration folder needs
// "home/.config/..." here. An absolute path would replace the root altogether. An existing file is
// overwritten, and the stream closes on return, so the caller finds the contents flushed.
std::filesystem::path TempHome::write(const std::filesystem::path& relative,
                                      const std::string& contents) const
{
    const auto path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    return path;
}

void TempHome::setEnv(const char* name, const std::string& value)
{
    // Only the first change of a name records the old value; a second one would otherwise save the
    // test's own value as the original. The text is copied because setenv may invalidate the
    // pointer from getenv.
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name);
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

// Each pass handles events for up to about 10 ms and then sleeps 1 ms so as not to hog a core, so
// the call can overrun `forMs` slightly. With zero or less no events are processed.
bool spinEventLoop(int forMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < forMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

std::optional<int> rerunCurrentTestAsNobody()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const passwd* nobody = ::getpwnam("nobody");
    if (!info || !nobody)
        return std::nullopt;
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // Resolved here: after the switch the child's own /proc entry belongs to root.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // Both ids are copied out before the fork, as getpwnam returns storage that later lookups may
    // overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        // The order matters: changing groups needs root, so setuid comes last. Exit codes 125 (ids
        // not switched) and 126 (exec failed) reach the caller like a test's own exit code. A
        // process that is not root ends with 125 here.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
        // The temporary folders of the child's own fixture go where nobody may write.
        ::setenv("TMPDIR", "/tmp", 1);
        ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(126);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    // Death by a signal leaves no exit code, so it is reported like a child that never started.
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

NamespaceRun runInPrivateMountNamespace(const std::function<std::string()>& body)
{
    if (::geteuid() != 0)
        return {false, "mounting needs root, even in a private mount namespace"};
    int channel[2];
    // Close-on-exec keeps programs started by the body from inheriting the write end; one that
    // lingered would otherwise keep the parent waiting for end of file.
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {false, std::string("no pipe: ") + std::strerror(errno)};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {false, std::string("no child: ") + std::strerror(errno)};
    }
    // In the child, the recursive MS_PRIVATE remount follows unshare because a new namespace keeps
    // the old one's propagation: on a shared root, later mounts would still appear outside.
    if (pid == 0) {
        ::close(channel[0]);
        const auto say = [&](const std::string& text) {
            std::size_t done = 0;
            while (done < text.size()) {
                const auto n = ::write(channel[1], text.data() + done, text.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
        };
        // Exit code 2: the namespace could not be made, and the text says why.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            say(std::string("no private mount namespace: ") + std::strerror(errno));
            ::_exit(2);
        }
        // Exceptions become text, since one that escaped would unwind into the parent's copied
        // test code. For the same reason the child leaves through _exit, which also skips the exit
        // handlers it inherited.
        std::string failure;
        try {
            failure = body();
        } catch (const std::exception& error) {
            failure = std::string("threw: ") + error.what();
        } catch (...) {
            failure = "threw something unknown";
        }
        say(failure);
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(channel[1]);
    // The pipe is drained to its end before waitpid. Waiting first could deadlock: a long text
    // fills the pipe, the child blocks writing and the parent blocks waiting.
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto n = ::read(channel[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {true, "lost the child: " + std::string(std::strerror(errno))};
    }
    if (!WIFEXITED(status))
        return {true, "the child died by signal " + std::to_string(WTERMSIG(status)) + " " + text};
    // Code 2 alone gives `ran` false. Later failures keep `ran` true with a text that is not
    // empty, so they count as failures of the body.
    if (WEXITSTATUS(status) == 2)
        return {false, text};
    if (WEXITSTATUS(status) != 0 && text.empty())
        return {true, "the child failed without saying why"};
    return {true, text};
}

std::string bindMount(const std::filesystem::path& source, const std::filesystem::path& target)
{
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return "bind mount of " + source.string() + " on " + target.string() +
               " failed: " + std::strerror(errno);
    return {};
}

std::string mountCoarseExt4(const std::filesystem::path& image, const std::filesystem::path& target)
{
    // Quotes a path for the shell; a quote inside closes the string, adds an escaped quote and
    // reopens it, so it's becomes 'it'\''s'.
    const auto quoted = [](const std::filesystem::path& path) {
        std::string out = "'";
        for (const char c : path.string())
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1 || test -x /sbin/mkfs.ext4") != 0)
        return "skip: mkfs.ext4 is not installed (package e2fsprogs)";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0)
        return "skip: this machine offers no loop devices";
    // A failure here throws instead of returning a "skip: " text; inside
    // runInPrivateMountNamespace it is reported as "threw: ...".
    std::filesystem::create_directories(target);
    const std::string make = "truncate -s 16M " + quoted(image) +
                             " && PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q -F -I 128 " +
                             quoted(image) + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        return "skip: mkfs.ext4 could not make an image with 128-byte inodes";
    const std::string mount =
        "mount -o loop " + quoted(image) + " " + quoted(target) + " >/dev/null 2>&1";
    if (std::system(mount.c_str()) != 0)
        return "skip: the image could not be mounted through a loop device";
    return {};
}

} // namespace varnelle::test
