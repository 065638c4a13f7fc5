/*
 * Tracks each scratch file from before it exists until it is known to be gone. begin puts a path
 * in the journal and the active set; end takes it out of the set, and out of the journal only if
 * the file is gone. Paths left journalled but inactive are what scavenge later tries to delete,
 * leaving a note for takeRecoveryNote. The termination hook deletes the active files when the
 * application quits or a signal arrives.
 */
#include "core/disk/DiskSpeedScratch.h"

#include "core/settings/UserDefaults.h"
#include "core/text/ByteCountFormatting.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

namespace varnelle::DiskSpeedScratch {

namespace {

struct Shared {
    std::mutex lock;
    std::set<std::string> active;
    std::optional<std::string> pendingNote;
    bool hookInstalled = false;
};

Shared& shared()
{
    static Shared* state = new Shared; // outlives every static that might use it on exit
    return *state;
}

// "/a/b.tmp" gives "b.tmp"; a path ending in a slash gives an empty text, which is no scratch
// name.
std::string lastComponent(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened
// as a folder path.
std::string parentOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isFolderReadable(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

// lstat looks at the entry itself, so a link whose target is missing still counts as existing.
bool existsNoFollow(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler can interrupt code that is about to read errno, and write may change it.
    const int saved = errno;
    char byte = 1;
    // The result can be ignored: if the pipe is full, bytes are already waiting and the main loop
    // will wake anyway.
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

Journal::Journal(std::shared_ptr<UserDefaults> defaults, std::string key)
    : m_defaults(std::move(defaults)), m_key(std::move(key))
{
}

// The caller holds m_lock, which is not recursive. A single element that is not text makes the
// whole list read as empty, instead of returning the part before it.
std::vector<std::string> Journal::readLocked() const
{
    std::vector<std::string> paths;
    auto array = m_defaults->array(m_key);
    if (!array)
        return paths;
    for (const auto& value : *array) {
        if (value.typeId() != QMetaType::QString)
            return {};
        paths.push_back(value.toString().toStdString());
    }
    return paths;
}

void Journal::writeLocked(const std::vector<std::string>& paths)
{
    if (paths.empty()) {
        m_defaults->remove(m_key);
        return;
    }
    QVariantList list;
    for (const auto& path : paths)
        list.push_back(QString::fromStdString(path));
    m_defaults->setArray(m_key, list);
}

std::vector<std::string> Journal::entries() const
{
    std::lock_guard guard(m_lock);
    return readLocked();
}

void Journal::add(const std::string& path)
{
    std::lock_guard guard(m_lock);
    auto paths = readLocked();
    // A path already listed keeps its place, so adding it again does not make it newer.
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
        paths.push_back(path);
    // A 33rd path pushes out the first one, since the range erased ends 32 before the end.
    if (paths.size() > maxJournalEntries)
        paths.erase(paths.begin(), paths.end() - maxJournalEntries);
    writeLocked(paths);
}

void Journal::remove(const std::string& path)
{
    std::lock_guard guard(m_lock);
    auto paths = readLocked();
    std::erase(paths, path);
    writeLocked(paths);
}

std::string fileName(std::string_view uuid)
{
    std::string upper(uuid);
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::string(prefix) + upper + std::string(suffix);
}

std::string newFileName()
{
    return fileName(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
}

bool isScratchFileName(std::string_view name)
{
    // Checked first so that the subtraction below cannot wrap around. The fixed parts take 19 and
    // 4 characters, so with the 36 in the middle only names of 59 characters can pass.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    auto middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (middle.size() != 36)
        return false;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? middle[i] != '-' : !std::isxdigit(static_cast<unsigned char>(middle[i])))
            return false;
    }
    return true;
}

void begin(const std::string& path, Journal& journal)
{
    auto& s = shared();
    std::lock_guard guard(s.lock);
    // Journalled first: if this throws, the path has not been marked active.
    journal.add(path);
    s.active.insert(path);
}

void end(const std::string& path, bool verifiedGone, Journal& journal)
{
    auto& s = shared();
    std::lock_guard guard(s.lock);
    // If the file may still be there, its journal entry stays, and being inactive it is now open
    // to a scavenge.
    s.active.erase(path);
    if (verifiedGone)
        journal.remove(path);
}

bool isActive(const std::string& path)
{
    auto& s = shared();
    std::lock_guard guard(s.lock);
    return s.active.contains(path);
}

int unlinkRegularFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    // Links, sockets and devices also end up here, so EISDIR means "not a regular file", not just
    // a folder.
    if (!S_ISREG(st.st_mode))
        return EISDIR;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

Recovery scavenge(Journal& journal, const std::function<void(const std::string&)>& beforeEntry)
{
    Recovery result;
    // A snapshot: the loop can remove journal entries without disturbing its own iteration, and
    // paths added meanwhile are left for the next scavenge.
    const auto entries = journal.entries();
    if (entries.empty())
        return result;
    auto& s = shared();
    for (const auto& path : entries) {
        if (beforeEntry)
            beforeEntry(path);
        // Held across the decision and the deletion: a tester that takes the path registers
        // under this lock, so it is either seen as active here or begins after we are done.
        std::lock_guard guard(s.lock);
        // A file in use is neither deleted nor counted as pending.
        if (s.active.contains(path))
            continue;
        // The journal comes from the settings and may hold any text, so the name is checked before
        // the file is touched.
        if (!isScratchFileName(lastComponent(path))) {
            journal.remove(path);
            continue;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                // Not a file this test wrote: never delete it, and stop tracking it.
                journal.remove(path);
                continue;
            }
            if (::unlink(path.c_str()) == 0) {
                journal.remove(path);
                ++result.files;
                result.bytes += st.st_size;
            } else {
                ++result.pending;
            }
            continue;
        }
        // A failed lstat does not show that the file is gone; its drive may be unplugged. The
        // entry is dropped only if the parent folder can be opened, and otherwise waits for a
        // later attempt.
        if (isFolderReadable(parentOf(path)))
            journal.remove(path);
        else
            ++result.pending;
    }
    if (result.files > 0) {
        // The loop's guard ended with each pass, so taking the lock again here does not deadlock.
        std::lock_guard guard(s.lock);
        s.pendingNote = note(result);
    }
    return result;
}

std::optional<std::string> note(const Recovery& recovery)
{
    if (recovery.files == 0)
        return std::nullopt;
    return "Recovered " + std::to_string(recovery.files) + " leftover test " +
           (recovery.files == 1 ? "file" : "files") + " (" + formattedBytes(recovery.bytes) +
           ") from an earlier test that was interrupted.";
}

std::optional<std::string> takeRecoveryNote()
{
    auto& s = shared();
    std::lock_guard guard(s.lock);
    // Read and cleared under one lock, so two callers cannot both get the same note.
    return std::exchange(s.pendingNote, std::nullopt);
}

void removeActiveFilesNow(Journal& journal)
{
    auto& s = shared();
    std::set<std::string> active;
    {
        std::lock_guard guard(s.lock);
        // Copied so that the deletions run without holding the process-wide lock.
        active = s.active;
    }
    for (const auto& path : active) {
        if (!isScratchFileName(lastComponent(path)))
            continue;
        // The second test covers a file that was never created or is already gone: the unlink
        // reports an error, yet the entry can go.
        if (unlinkRegularFile(path) == 0 || !existsNoFollow(path))
            journal.remove(path);
    }
}

bool installTerminationHook(Journal& journal)
{
    auto& s = shared();
    {
        std::lock_guard guard(s.lock);
        // Tested and set under one lock, so of two simultaneous calls just one installs the hook.
        if (s.hookInstalled)
            return false;
        s.hookInstalled = true;
    }
    auto* app = QCoreApplication::instance();
    if (!app)
        return true;
    static Journal* hookJournal = nullptr;
    hookJournal = &journal;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                     [] { removeActiveFilesNow(*hookJournal); });
    // A signal handler may only write to a pipe; the main loop then quits, and quitting
    // removes the files above.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
            char buffer[16];
            // The read end is non-blocking, so the loop stops once the pipe is empty, and several
            // quick signals lead to one clean-up.
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            removeActiveFilesNow(*hookJournal);
            // Windows are asked to close first; whatever one of them answers, a request to
            // end the process ends it.
            QCoreApplication::quit();
            QCoreApplication::exit(0);
        });
        // Set up after the pipe and its notifier, so the handler has somewhere to write from the
        // first signal on. SA_RESTART lets many interrupted system calls resume instead of failing
        // with EINTR.
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(sig, &action, nullptr);
    }
    return true;
}

} // namespace varnelle::DiskSpeedScratch
