/*
 * Describes the maintenance tools as ToolAction entries and carries out the one handed to run,
 * which picks the work by id while holding a lock. Measuring and emptying the Trash both start
 * from trashes(), but the first only walks the entries while the second deletes them one by one.
 * The other tools go through a D-Bus client or a child program, and a reported failure becomes an
 * exception, so success() is reached only when no step failed. What lasts between calls is the
 * environment, completed in the constructor, and the run lock.
 */
#include "engine/tools/MaintenanceTools.h"

#include "core/base/Errors.h"
#include "core/base/Saturating.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "engine/base/EngineError.h"
#include "engine/clean/DeletionFailure.h"
#include "engine/walk/FileWalker.h"
#include "engine/walk/WalkContext.h"
#include "platform/ChildProcess.h"
#include "platform/ResolvedClient.h"
#include "platform/SystemError.h"

#include <QUuid>

#include <set>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace varnelle {

namespace {

namespace fs = std::filesystem;

// A walk over the person's own Trash: nothing is out of scope; only the stop token counts.
class TrashWalkContext : public WalkContext {
public:
    explicit TrashWalkContext(std::stop_token stop) : m_stop(std::move(stop)) {}
    bool stopRequested() const override { return m_stop.stop_requested(); }
    bool isOutOfScope(const std::string&) override { return false; }
    bool isOutOfScopeByPath(const std::string&) override { return false; }
    bool canDescend(const std::string&, int) override { return true; }
    void progress(const std::string&) override {}
    // True the first time a device and inode pair turns up, false after that: a file with two
    // names in the Trash gives true, then false. The device belongs in the key because inode
    // numbers are unique only within one file system.
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override
    {
        return m_linked.insert({device, inode}).second;
    }

private:
    std::stop_token m_stop;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_linked;
};

std::string trimmed(const std::string& text)
{
    constexpr const char* space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    // The length runs from the first to the last character kept: in "\n ab \n" these are at 2 and
    // 3, so 3 - 2 + 1 = 2 characters remain. The last search cannot fail here, since a character
    // to keep was already found.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool isExecutable(const fs::path& path)
{
    // A missing path also gives a nonzero result, so it counts as not executable without a
    // separate check.
    return ::access(path.c_str(), X_OK) == 0;
}

} // namespace

MaintenanceTools::MaintenanceTools(Environment environment) : m_env(std::move(environment))
{
    // The other methods call now and trashDirectories without testing them, and calling an empty
    // std::function throws, so both are filled in here.
    if (!m_env.now)
        m_env.now = [] { return std::chrono::system_clock::now(); };
    if (!m_env.trashDirectories) {
        // The lambda holds its own copy of the path, so it does not depend on the address of this
        // object.
        const auto dataHome = m_env.dataHome;
        m_env.trashDirectories = [dataHome] {
            return platform::FreedesktopTrash(dataHome).personalTrashDirectories();
        };
    }
}

std::vector<platform::TrashDirectory> MaintenanceTools::trashes() const
{
    return m_env.trashDirectories();
}

std::int64_t MaintenanceTools::trashSize(std::stop_token stop) const
{
    TrashWalkContext context(stop);
    // A file whose other name lives outside the Trash keeps its blocks when the Trash is
    // emptied; one whose names all lie in the Trash, in one entry or several, is freed.
    FileWalker walker(context, FileWalker::LinkedFiles::countFreed);
    std::int64_t total = 0;
    // Entries of all Trash folders go to the walker in one call with one context, so names of the
    // same file in different entries are matched against each other.
    std::vector<std::string> entries;
    using platform::FreedesktopTrash;
    // Each entry with its info file, which goes with it, and the Trash's cache of folder
    // sizes, emptied with it: all that emptying releases. Only the folders that hold them stay.
    for (const auto& trash : trashes()) {
        for (const auto& name : FreedesktopTrash::entryNames(trash)) {
            entries.push_back((trash.files() / name).string());
            total = saturatingAdd(total, FreedesktopTrash::recordBytes(trash, name));
        }
        total = saturatingAdd(total, FreedesktopTrash::directorySizesBytes(trash));
    }
    return saturatingAdd(total, walker.directoriesSize(entries));
}

// Looks for resolved first and falls back to nscd, which needs both an executable program and at
// least one existing socket. The error_code overload makes an unreadable or missing socket path
// count as absent instead of throwing.
MaintenanceTools::DnsMethod MaintenanceTools::dnsMethod() const
{
    const auto bus = m_env.resolvedBus.value_or(QDBusConnection::systemBus());
    if (platform::ResolvedClient(bus).isRunning())
        return DnsMethod::resolved;
    if (isExecutable(m_env.nscd))
        for (const auto& socket : m_env.nscdSockets)
            if (std::error_code ec; fs::is_socket(socket, ec))
                return DnsMethod::nscd;
    return DnsMethod::none;
}

std::vector<ToolAction> MaintenanceTools::availableTools(std::stop_token stop) const
{
    // A tool with nothing to work on says so up front instead of being offered a run that can
    // only fail.
    bool trashEmpty = true;
    for (const auto& trash : trashes())
        if (!platform::FreedesktopTrash::entryNames(trash).empty()) {
            trashEmpty = false;
            break;
        }
    std::optional<std::string> noApplications;
    if (std::error_code ec; !fs::is_directory(m_env.dataHome / "applications", ec))
        noApplications = std::string(noApplicationsFolder);
    // An empty Trash or a missing applications folder is told by the sentence in the last field.
    // The DNS entry instead has its second flag false when dnsMethod() finds nothing to flush.
    return {
        {std::string(emptyTrashID), "Empty Trash",
         "Permanently deletes everything sitting in your Trash", "trash.fill", true, true,
         trashSize(stop),
         trashEmpty ? std::optional<std::string>("Your Trash is already empty.") : std::nullopt},
        {std::string(flushDnsID), "Fix Website Loading",
         "Clears your computer's saved list of website addresses. Worth a try when a site won't "
         "load "
         "or points somewhere old.",
         "network", false, dnsMethod() != DnsMethod::none, std::nullopt, std::nullopt},
        {std::string(rebuildID), "Fix App Icons & Defaults",
         "Rechecks your apps so icons, default apps and \"Open With\" menus are right again",
         "arrow.triangle.2.circlepath", false, true, std::nullopt, std::move(noApplications)},
    };
}

CleanupResult MaintenanceTools::run(const ToolAction& tool, std::stop_token stop)
{
    // This flag dates from when the tool was listed, so each tool checks its own conditions again
    // once it runs.
    if (!tool.isAvailable)
        throw EngineError::toolUnavailable(tool.title);
    std::lock_guard serial(m_runLock);
    if (tool.id == emptyTrashID)
        return emptyTrash(stop);
    // The stop token goes to emptying the Trash alone; the other two tools run to their end once
    // started.
    if (tool.id == flushDnsID)
        return flushDns();
    if (tool.id == rebuildID)
        return rebuildApplicationsDatabase();
    throw EngineError::toolUnavailable(tool.title);
}

CleanupResult MaintenanceTools::success(std::string category) const
{
    CleanupResult result;
    result.id = QUuid::createUuid();
    result.categoryIds = {std::move(category)};
    // These tools have no items to count, so 1 stands for the run itself, and no reclaimed bytes
    // are set.
    result.removedItemCount = 1;
    result.finishedAt = m_env.now();
    return result;
}

CleanupResult MaintenanceTools::emptyTrash(std::stop_token stop) const
{
    // The list is complete before the first deletion, so entries that arrive in the Trash
    // meanwhile are left alone. Each name is kept with its Trash, as two Trash folders can hold
    // the same name.
    std::vector<std::pair<platform::TrashDirectory, std::string>> entries;
    for (const auto& trash : trashes())
        for (auto& name : platform::FreedesktopTrash::entryNames(trash))
            entries.emplace_back(trash, std::move(name));
    if (entries.empty())
        throw EngineError::nothingToClean();

    const platform::FreedesktopTrash deleter(m_env.dataHome);
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    std::vector<std::string> errors;
    bool cancelled = false;
    for (const auto& [trash, name] : entries) {
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        platform::DeleteResult deleted;
        try {
            deleted = deleter.deleteForever(trash, name, stop);
        } catch (const CancellationError&) {
            cancelled = true;
            break;
        }
        // What the deletion itself released: a file whose other name lives on outside the
        // Trash frees nothing, and parts another program removed meanwhile were not ours to
        // count. An entry that vanished meanwhile is gone all the same: it counts as removed.
        bytes = saturatingAdd(bytes, deleted.bytesFreed);
        if (deleted.removed) {
            ++count;
        } else {
            // A failed entry does not end the loop: it adds one line to the errors and the next
            // entry is tried.
            errors.push_back(PlainError::itemLine(
                name, DeletionFailure::sentence(deleted, AppConfig::deviceNoun)));
        }
    }
    // Stopping after 2 of 5 entries were removed returns a result with count 2 marked as
    // cancelled; stopping before any was removed throws. This test comes before the next one, so a
    // stop is not reported as a failure.
    if (cancelled && count == 0)
        throw CancellationError();
    // With 3 entries and 2 failures the result has count 1 and two error lines; with 3 failures
    // the first line becomes the exception.
    if (count == 0)
        throw EngineError::cleanFailed(errors.empty() ? "Could not empty Trash." : errors.front());

    CleanupResult result;
    result.id = QUuid::createUuid();
    result.categoryIds = {"trash"};
    result.removedItemCount = count;
    result.reclaimedBytes = bytes;
    result.finishedAt = m_env.now();
    result.errors = std::move(errors);
    if (cancelled)
        result.cancelled = true;
    return result;
}

CleanupResult MaintenanceTools::flushDns() const
{
    switch (dnsMethod()) {
    case DnsMethod::resolved: {
        const auto bus = m_env.resolvedBus.value_or(QDBusConnection::systemBus());
        // flushCaches hands back a value only on failure, and that value is the message.
        if (auto failure = platform::ResolvedClient(bus).flushCaches())
            throw EngineError::cleanFailed(*failure);
        break;
    }
    case DnsMethod::nscd:
        // Invalidates nscd's hosts table alone, leaving its other caches as they are.
        runSystemTool(m_env.nscd, {"-i", "hosts"});
        break;
    case DnsMethod::none:
        // Never report a flush that did not happen.
        throw EngineError::toolUnavailable("Fix Website Loading");
    }
    return success("dns");
}

CleanupResult MaintenanceTools::rebuildApplicationsDatabase() const
{
    const auto applications = m_env.dataHome / "applications";
    if (std::error_code ec; !fs::is_directory(applications, ec))
        throw EngineError::cleanFailed(std::string(noApplicationsFolder));
    // Throws on a nonzero exit status, so the MIME step below runs only after this one succeeded.
    runSystemTool(m_env.updateDesktopDatabase, {applications.string()});
    // The person's own MIME database is rebuilt only where they have one.
    const auto mime = m_env.dataHome / "mime";
    // The test is on the packages folder, which holds the source files, while the program is given
    // its parent.
    if (std::error_code ec; fs::is_directory(mime / "packages", ec))
        runSystemTool(m_env.updateMimeDatabase, {mime.string()});
    return success("launchservices");
}

std::string MaintenanceTools::runSystemTool(const fs::path& program,
                                            const std::vector<std::string>& arguments)
{
    platform::ChildOutput output;
    try {
        output = platform::ChildProcess::run(program, arguments);
    } catch (const std::system_error& error) {
        // A whole sentence, not the system's bare "No such file or directory".
        throw PlainLanguageError(PlainError::describe(platform::errnoText(error.code().value()),
                                                      "run " + program.filename().string(),
                                                      AppConfig::deviceNoun));
    }
    // Output on standard error is ignored when the status is 0; it matters only as the message of
    // a failure.
    if (output.exitStatus == 0)
        return output.standardOutput;
    auto message = trimmed(output.standardError);
    // A silent failure still gets a message: /usr/sbin/nscd ending with status 1 gives "nscd
    // exited with status 1."
    if (message.empty())
        message = program.filename().string() + " exited with status " +
                  std::to_string(output.exitStatus) + ".";
    throw EngineError::cleanFailed(message);
}

} // namespace varnelle
