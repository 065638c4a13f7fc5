#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace varnelle::test {

// A throw-away home: HOME and the XDG folders point into a temporary directory for the
// lifetime of the object, and are restored afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path root() const;
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path configHome() const { return home() / ".config"; }
    std::filesystem::path dataHome() const { return home() / ".local/share"; }
    std::filesystem::path cacheHome() const { return home() / ".cache"; }

    // Writes a file (creating its folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative,
                                const std::string& contents) const;

private:
    void setEnv(const char* name, const std::string& value);

    QTemporaryDir m_dir;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Runs the test that calls it once more, in a fresh copy of the test executable whose user and
// group ids are those of "nobody": how a test of what an ordinary user meets (a folder that
// cannot be opened) runs where the suite runs as root, as in CI. Returns the child's exit
// code (0 when the test passed), or nothing when the child could not be started.
std::optional<int> rerunCurrentTestAsNobody();

// Runs `body` in a forked child that has a mount namespace of its own (mounts made there are
// private to it and vanish with it), for tests that bind-mount folders. The body returns an
// empty text when all held, else what went wrong. `ran` is false when no such child could be
// made (not root, or namespaces refused); `message` then says why.
struct NamespaceRun {
    bool ran = false;
    std::string message;
};
NamespaceRun runInPrivateMountNamespace(const std::function<std::string()>& body);

// Bind-mounts `source` on `target` (inside runInPrivateMountNamespace); an empty text when it
// worked, else the system's reason.
std::string bindMount(const std::filesystem::path& source, const std::filesystem::path& target);

// Inside runInPrivateMountNamespace: makes an ext4 image at `image` whose inodes are 128 bytes
// (no birth times, status times in whole seconds, as on many older installations) and mounts
// it on `target` through a loop device. An empty text when it worked, else why not, starting
// with "skip: " when this machine cannot do it (no mkfs.ext4, no loop device).
std::string mountCoarseExt4(const std::filesystem::path& image,
                            const std::filesystem::path& target);

// Runs the Qt event loop until `done()` holds or the timeout passes; returns whether it held.
// The default is generous: on a busy two-core machine under the sanitizers a worker thread can
// wait seconds for its turn, and a wait that succeeds ends as soon as it holds.
template <typename Predicate> bool spinUntil(Predicate done, int timeoutMs = 30000);

bool spinEventLoop(int forMs);

// Runs `work` with this thread, and the threads it starts, allowed only the first processor the
// process may use, as on a one-core machine; the others are given back afterwards, also when
// `work` throws.
template <typename Work> auto onOneProcessor(Work&& work);

} // namespace varnelle::test

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sched.h>

#include <stdexcept>

template <typename Predicate> bool varnelle::test::spinUntil(Predicate done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

template <typename Work> auto varnelle::test::onOneProcessor(Work&& work)
{
    cpu_set_t all;
    if (::sched_getaffinity(0, sizeof(all), &all) != 0)
        throw std::runtime_error("cannot read which processors this process may use");
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    if (::sched_setaffinity(0, sizeof(one), &one) != 0)
        throw std::runtime_error("cannot keep this process to one processor");
    struct GiveBack {
        cpu_set_t set;
        ~GiveBack() { ::sched_setaffinity(0, sizeof(set), &set); }
    } giveBack{all};
    return work();
}
