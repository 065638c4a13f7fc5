#include "platform/FreedesktopTrash.h"

#include "core/base/Saturating.h"
#include "core/disk/DirectoryOpenGuard.h"
#include "core/disk/MountTable.h"
#include "core/scan/ScanScope.h"

#include "platform/DirectoryReader.h"
#include "platform/FileIdentity.h"
#include "platform/PseudoFileSystem.h"
#include "platform/SystemError.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varnelle::platform {
namespace {

// Owns a descriptor for the length of a function.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

Fd openDirectory(const fs::path& path, int extraFlags = 0)
{
    return Fd(retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags); }));
}

// A directory that is really one (not a link to one) and belongs to `uid`.
bool isOwnDirectory(const fs::path& path, uid_t uid)
{
    auto entry = DirectoryReader::status(path);
    return entry && entry->isDirectory() && entry->uid == uid;
}

// Creates a directory with mode 0700 if it is missing; 0 when a real directory of the
// person's is there afterwards, else the errno of the failed creation (ENOTDIR when something
// else is in the way).
int ensureOwnDirectory(const fs::path& path, uid_t uid)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return isOwnDirectory(path, uid) ? 0 : ENOTDIR;
}

int ensureTrashFolders(const fs::path& root, uid_t uid)
{
    for (const auto& folder : {root, root / "files", root / "info"})
        if (int error = ensureOwnDirectory(folder, uid); error != 0)
            return error;
    return 0;
}

// A disk without room (no free blocks or no free inodes) is said as such, not as a disk
// without a Trash.
bool isFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// The path the kernel gives an open directory: what the mount table calls it.
std::string pathOfDescriptor(int fd)
{
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const auto n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // A path that fills the buffer may have been cut short: no path is better than a wrong one.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/')
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// This process's mount table, read afresh: a disk mounted a moment ago must be seen.
std::optional<std::string> readMountInfo()
{
    const int fd =
        retryOnInterrupt([] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const auto n = retryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The first mount at or inside the entry `name` of the open directory `dirFd`, relative to
// that directory ("name/mnt"); nothing when there is none. `error` is set (and nothing is
// returned) when the mount table or the directory's own path cannot be read.
std::optional<fs::path> mountWithin(int dirFd, const std::string& name, int& error)
{
    error = 0;
    const std::string folder = pathOfDescriptor(dirFd);
    if (folder.empty()) {
        error = EIO;
        return std::nullopt;
    }
    const auto table = readMountInfo();
    if (!table) {
        error = errno ? errno : EIO;
        return std::nullopt;
    }
    const auto mounts = FreedesktopTrash::mountPointsWithin(fs::path(folder) / name, *table);
    if (mounts.empty())
        return std::nullopt;
    return mounts.front().lexically_relative(folder);
}

// Why an entry must not go (a disk mounted inside it, or a mount table that cannot be read),
// or nothing.
std::optional<std::pair<std::string, int>> mountVerdict(int dirFd, const std::string& name)
{
    int mountError = 0;
    if (mountWithin(dirFd, name, mountError))
        return std::pair<std::string, int>("A disk is mounted inside it, so it was left in place.",
                                           EXDEV);
    if (mountError != 0)
        return std::pair<std::string, int>("Varnelle couldn't check whether a disk is mounted "
                                           "inside it, so it was left in place.",
                                           mountError);
    return std::nullopt;
}

// Whether the entry a rename carried to `name` of `dirFd` is the one looked at before: the same
// inode, born at the same time where birth times are kept, of the same generation where the
// file system keeps one. Its status change time is the rename's now, so it says nothing.
bool arrivedAs(int dirFd, const std::string& name, const FileIdentity& looked,
               const DirectoryEntry& lookedEntry)
{
    const auto now = DirectoryReader::statusAt(dirFd, name);
    if (!now || now->device != looked.device || now->inode != looked.inode)
        return false;
    if (lookedEntry.created && now->created != lookedEntry.created)
        return false;
    return !looked.generation ||
           inodeGenerationAt(dirFd, name, looked.device, looked.inode) == looked.generation;
}

// Why what a rename carried to `name` of `dirFd` must go back, or nothing when it may stay.
std::optional<std::pair<std::string, int>> arrivalVerdict(int dirFd, const std::string& name,
                                                          const FileIdentity& looked,
                                                          const DirectoryEntry& lookedEntry)
{
    if (!arrivedAs(dirFd, name, looked, lookedEntry))
        return std::pair<std::string, int>(
            "It changed while it was being moved, so it was left in place.", ESTALE);
    return mountVerdict(dirFd, name);
}

// Puts what a rename carried to `name` of `fromFd` back at `original` of `toFd`. Should
// something have taken that name meanwhile, the two change places (RENAME_EXCHANGE): what was
// taken is back where it came from, and the other is now where the rename put it.
enum class PutBack { back, exchanged, failed };
PutBack putBack(int fromFd, const std::string& name, int toFd, const std::string& original)
{
    if (::renameat2(fromFd, name.c_str(), toFd, original.c_str(), RENAME_NOREPLACE) == 0)
        return PutBack::back;
    if (errno == EEXIST) {
        if (::renameat2(fromFd, name.c_str(), toFd, original.c_str(), RENAME_EXCHANGE) == 0)
            return PutBack::exchanged;
        return PutBack::failed;
    }
    // A file system without the no-replace rename: back only while the name is free.
    if ((errno == EINVAL || errno == ENOSYS) && !DirectoryReader::statusAt(toFd, original) &&
        ::renameat(fromFd, name.c_str(), toFd, original.c_str()) == 0)
        return PutBack::back;
    return PutBack::failed;
}

std::string realParent(const fs::path& parent)
{
    char* resolved = ::realpath(parent.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

} // namespace

fs::path FreedesktopTrash::topDirectoryOf(const fs::path& directory, std::uint64_t device)
{
    fs::path current = directory;
    while (current != current.root_path()) {
        auto here = DirectoryReader::status(current);
        if (here && here->isMountPoint)
            return current;
        auto up = DirectoryReader::status(current.parent_path());
        if (!up || up->device != device)
            return current;
        current = current.parent_path();
    }
    return current;
}

namespace {

// "report.pdf" → "report.2.pdf"; the stem is shortened so the info file's name still fits.
std::string candidateName(const std::string& name, int attempt)
{
    std::string stem = name;
    std::string extension;
    if (attempt > 1) {
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            stem = name.substr(0, dot);
            extension = name.substr(dot);
        }
        extension = "." + std::to_string(attempt) + extension;
    }
    const std::size_t limit = NAME_MAX - std::string(".trashinfo").size();
    while (stem.size() + extension.size() > limit && !stem.empty()) {
        stem.pop_back();
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80))
            stem.pop_back(); // the lead byte of the sequence just cut
    }
    return stem + extension;
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n =
            retryOnInterrupt([&] { return ::write(fd, text.data() + done, text.size() - done); });
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void refuse(const std::string& description, int code)
{
    throw TrashError(description, code);
}

[[noreturn]] void refuseErrno(int code)
{
    throw TrashError(errnoText(code) + ".", code, false);
}

} // namespace

FreedesktopTrash::FreedesktopTrash(fs::path dataHome, uid_t uid, Clock now, TopdirLookup topdirOf)
    : m_home{dataHome.lexically_normal() / "Trash", {}}, m_uid(uid), m_now(std::move(now)),
      m_topdirOf(std::move(topdirOf))
{
}

std::string FreedesktopTrash::percentEncodePath(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string FreedesktopTrash::deletionDate(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

TrashDirectory FreedesktopTrash::volumeTrashFor(const fs::path& topdir, std::uint64_t device) const
{
    const auto onDevice = [&](const fs::path& p) {
        auto e = DirectoryReader::status(p);
        return e && e->device == device;
    };
    // The administrator's shared folder: only when it is a real, sticky directory.
    const auto shared = topdir / ".Trash";
    int error = 0;
    if (auto entry = DirectoryReader::status(shared);
        entry && entry->isDirectory() && (entry->mode & S_ISVTX)) {
        const auto root = shared / std::to_string(m_uid);
        error = ensureTrashFolders(root, m_uid);
        if (error == 0 && onDevice(root / "files"))
            return {root, topdir};
    }
    const auto own = topdir / (".Trash-" + std::to_string(m_uid));
    const int ownError = ensureTrashFolders(own, m_uid);
    if (ownError == 0 && onDevice(own / "files"))
        return {own, topdir};
    if (isFull(ownError) || isFull(error))
        refuseErrno(isFull(ownError) ? ownError : error);
    refuse("Its disk has no Trash folder that can be used, so it was left in place.", EXDEV);
}

TrashedItem FreedesktopTrash::moveToTrash(const fs::path& pathIn,
                                          std::optional<FileIdentity> expected) const
{
    if (!pathIn.is_absolute())
        refuse("Only a full path can be moved to the Trash.", EINVAL);
    fs::path path = pathIn.lexically_normal();
    if (!path.has_filename() && path != path.root_path())
        path = path.parent_path();
    const std::string name = path.filename().string();
    if (path == path.root_path() || name.empty() || name == "." || name == "..")
        refuse("This folder cannot be moved to the Trash.", EINVAL);

    const std::string parent = realParent(path.parent_path());
    if (parent.empty())
        refuseErrno(errno);
    const fs::path original = fs::path(parent) / name;
    const auto homeRoot = realParent(m_home.root);
    for (const fs::path& trashRoot : {m_home.root, fs::path(homeRoot)}) {
        if (trashRoot.empty())
            continue;
        auto rel = original.lexically_relative(trashRoot);
        if (!rel.empty() && *rel.begin() != "..")
            refuse("It is already in the Trash.", EINVAL);
    }
    for (const fs::path& trashRoot : {m_home.root, fs::path(homeRoot)}) {
        auto rel = trashRoot.lexically_relative(original);
        if (!trashRoot.empty() && !rel.empty() && *rel.begin() != "..")
            refuse("It holds the Trash itself, so it was left in place.", EINVAL);
    }
    const std::string uid = std::to_string(m_uid);
    fs::path previous;
    for (const auto& part : original) {
        if (part == ".Trash-" + uid || (previous == ".Trash" && part == uid))
            refuse("It is already in the Trash.", EINVAL);
        previous = part;
    }

    // Held without reading it: a rename needs only write and search on the folder, and a
    // folder that may not be listed (0300) still gives up its entries.
    Fd parentFd = openDirectory(parent, O_PATH);
    if (!parentFd.valid())
        refuseErrno(errno);
    int error = 0;
    const auto item = DirectoryReader::statusAt(parentFd.get(), name, &error);
    if (!item)
        refuseErrno(error);
    // An identity that cannot tell the file from one made since under its inode number (no
    // birth time, whole seconds only, no generation number) is no identity to move on.
    if (expected && !expected->canTellApart())
        refuse("Varnelle couldn't check that it is still what was found, so it was left in "
               "place.",
               ESTALE);
    const auto changed = [&](const DirectoryEntry& now) {
        return expected && !expected->isEntryAt(parentFd.get(), name, now);
    };
    if (changed(*item))
        refuse("It is no longer what was found, so it was left in place.", ESTALE);
    // A mounted disk is not an item: renaming it could only fail, and its Trash would have to
    // be made on the file system it is mounted on.
    if (auto parentStatus = DirectoryReader::statusAt(parentFd.get(), ".");
        item->isMountPoint || !parentStatus || parentStatus->device != item->device)
        refuse("It is a mounted disk, so it was left in place.", EBUSY);
    // A read-only place (a disk, or a folder mounted read-only over another) lets nothing go,
    // whichever Trash folder would take it.
    if (struct statvfs volume{};
        ::fstatvfs(parentFd.get(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        refuse("It is where files can only be read, not changed, so it was left in place.", EROFS);
    // What is looked at, known again after the rename by its generation too, where the file
    // system keeps one (the rename gives it a status change time of its own).
    FileIdentity looked = FileIdentity::of(*item, parentFd.get(), name);
    if (!looked.generation)
        looked.generation = inodeGenerationAt(parentFd.get(), name, item->device, item->inode);

    // The home Trash serves every item on its file system; the device is that of the Trash
    // folder, or of its nearest existing ancestor while it does not exist yet.
    std::optional<DirectoryEntry> homeStatus;
    for (fs::path p = m_home.root; !homeStatus && !p.empty(); p = p.parent_path()) {
        homeStatus = DirectoryReader::status(p);
        if (p == p.root_path())
            break;
    }
    TrashDirectory trash;
    if (homeStatus && homeStatus->device == item->device) {
        std::error_code ignored;
        fs::create_directories(m_home.root.parent_path(), ignored);
        if (int error = ensureTrashFolders(m_home.root, m_uid); error != 0) {
            if (isFull(error))
                refuseErrno(error);
            refuse("The Trash folder " + m_home.root.string() + " cannot be used.", error);
        }
        trash = m_home;
    } else {
        trash = volumeTrashFor(m_topdirOf(parent, item->device), item->device);
    }

    Fd filesFd = openDirectory(trash.files(), O_NOFOLLOW);
    Fd infoFd = openDirectory(trash.info(), O_NOFOLLOW);
    if (!filesFd.valid() || !infoFd.valid())
        refuseErrno(errno);

    const std::string recordedPath = trash.isHomeTrash()
                                         ? original.string()
                                         : original.lexically_relative(trash.topdir).string();
    const std::string info = "[Trash Info]\nPath=" + percentEncodePath(recordedPath) +
                             "\nDeletionDate=" + deletionDate(m_now()) + "\n";

    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string candidate = candidateName(name, attempt);
        const std::string infoName = candidate + ".trashinfo";
        const int infoFile = retryOnInterrupt([&] {
            return ::openat(infoFd.get(), infoName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (infoFile < 0) {
            if (errno == EEXIST)
                continue;
            refuseErrno(errno);
        }
        const auto dropInfo = [&] { ::unlinkat(infoFd.get(), infoName.c_str(), 0); };
        const bool written = writeAll(infoFile, info);
        const int writeError = errno;
        ::close(infoFile);
        if (!written) {
            dropInfo();
            refuseErrno(writeError ? writeError : EIO);
        }
        if (DirectoryReader::statusAt(filesFd.get(), candidate)) {
            dropInfo(); // an orphan in files/ holds this name
            continue;
        }
        // A folder with a disk mounted inside it would carry that disk (someone's documents,
        // bind-mounted there) into the Trash, where emptying it deletes them. The mount table
        // is read before the last look, so nothing slow stands between that look and the
        // rename.
        if (const auto mounted = mountVerdict(parentFd.get(), name)) {
            dropInfo();
            refuse(mounted->first, mounted->second);
        }
        // The entry must still be what was looked at, not something swapped in since.
        const auto now = DirectoryReader::statusAt(parentFd.get(), name, &error);
        if (!now || changed(*now) || !looked.matches(*now)) {
            dropInfo();
            if (!now)
                refuseErrno(error);
            refuse("It changed while it was being moved, so it was left in place.", ESTALE);
        }
        int rc = ::renameat2(parentFd.get(), name.c_str(), filesFd.get(), candidate.c_str(),
                             RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS))
            rc = ::renameat(parentFd.get(), name.c_str(), filesFd.get(), candidate.c_str());
        if (rc != 0) {
            const int renameError = errno;
            dropInfo();
            if (renameError == EEXIST)
                continue;
            if (renameError == EXDEV)
                refuse("It is on another disk than its Trash folder, so it was left in place.",
                       EXDEV);
            refuseErrno(renameError);
        }
        // Something swapped in between the last look and the rename went instead: the rename
        // is checked after it happens, and what should not have gone is put back.
        for (int round = 0;; ++round) {
            const auto wrong = arrivalVerdict(filesFd.get(), candidate, looked, *item);
            if (!wrong)
                break;
            const auto back = round < 4 ? putBack(filesFd.get(), candidate, parentFd.get(), name)
                                        : PutBack::failed;
            if (back == PutBack::back) {
                dropInfo();
                refuse(wrong->first, wrong->second);
            }
            if (back == PutBack::failed)
                refuse("It changed while it was being moved and could not be put back: it is in "
                       "the Trash, from where it can be restored.",
                       ESTALE);
            // Exchanged with what took its place meanwhile: that is in the Trash now.
        }
        return {original, trash.files() / candidate, trash.info() / infoName, trash};
    }
    refuse("No free name was left in the Trash.", EEXIST);
}

// How long a network mount may take to open its top folder before its Trash is passed over.
constexpr double kNetworkMountWait = 2.0;

std::vector<TrashDirectory> FreedesktopTrash::personalTrashDirectories() const
{
    std::vector<TrashDirectory> out;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    const auto add = [&](const TrashDirectory& trash) {
        auto entry = DirectoryReader::status(trash.root);
        if (!entry || !entry->isDirectory() || entry->uid != m_uid)
            return;
        if (!isOwnDirectory(trash.files(), m_uid))
            return;
        if (seen.insert({entry->device, entry->inode}).second)
            out.push_back(trash);
    };
    add(m_home);

    std::string text;
    {
        std::ifstream in("/proc/self/mountinfo");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const auto& mount : MountTable::parse(text)) {
        if (mount.mountPoint.empty() || isPseudoFileSystemType(mount.filesystemType))
            continue;
        const fs::path topdir = mount.mountPoint;
        // A network server that stopped answering would hang every look below its mount:
        // such a mount is visited only after its top opened within a short wait.
        if (ScanScope::isNetworkFilesystemType(mount.filesystemType) &&
            DirectoryOpenGuard::check(topdir.string(), kNetworkMountWait, [] { return false; }) !=
                DirectoryOpenGuard::Outcome::opened)
            continue;
        const auto shared = topdir / ".Trash";
        if (auto entry = DirectoryReader::status(shared);
            entry && entry->isDirectory() && (entry->mode & S_ISVTX))
            add({shared / std::to_string(m_uid), topdir});
        add({topdir / (".Trash-" + std::to_string(m_uid)), topdir});
    }
    return out;
}

std::vector<std::string> FreedesktopTrash::entryNames(const TrashDirectory& trash)
{
    std::vector<std::string> names;
    auto reader = DirectoryReader::open(trash.files(), EntryDetail::typeOnly);
    while (auto entry = reader.next())
        names.push_back(entry->name);
    return names;
}

DeleteResult FreedesktopTrash::deleteForever(const TrashDirectory& trash, const std::string& name,
                                             std::stop_token stop,
                                             std::optional<FileIdentity> expected) const
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return {false, 0, 0, EINVAL, name};
    if (stop.stop_requested())
        throw CancellationError();
    Fd filesFd = openDirectory(trash.files(), O_NOFOLLOW);
    if (!filesFd.valid()) {
        if (errno == ENOENT)
            return {true, 0, 0, 0, {}};
        return {false, 0, 0, errno, name};
    }
    // The walk below never crosses into another disk, but it would delete everything around
    // one; an entry holding a mount is left whole instead. The table is read before the last
    // look at the entry.
    int mountError = 0;
    if (const auto mount = mountWithin(filesFd.get(), name, mountError))
        return {false, 0, 0, EXDEV, mount->string()};
    if (mountError != 0)
        return {false, 0, 0, mountError, name};

    int error = 0;
    const auto entry = DirectoryReader::statusAt(filesFd.get(), name, &error);
    if (!entry) {
        if (error != ENOENT)
            return {false, 0, 0, error, name};
        // Gone already: what was asked is done, once its records go too.
        DeleteResult gone{true, 0, 0, 0, {}};
        gone.bytesFreed = dropRecords(trash, name);
        return gone;
    }
    if (expected && !expected->isEntryAt(filesFd.get(), name, *entry))
        return {false, 0, 0, ESTALE, name};
    FileIdentity looked = FileIdentity::of(*entry, filesFd.get(), name);
    if (!looked.generation)
        looked.generation = inodeGenerationAt(filesFd.get(), name, entry->device, entry->inode);

    // Set aside under a name nobody else uses, then looked at again: from here on nothing
    // swapped in under the entry's own name can be what is deleted.
    static std::atomic<unsigned> serial{0};
    std::string aside;
    for (int attempt = 0; attempt < 100 && aside.empty(); ++attempt) {
        const std::string candidate =
            ".varnelle-deleting-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        if (::renameat2(filesFd.get(), name.c_str(), filesFd.get(), candidate.c_str(),
                        RENAME_NOREPLACE) == 0) {
            aside = candidate;
            break;
        }
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT) {
            DeleteResult gone{true, 0, 0, 0, {}};
            gone.bytesFreed = dropRecords(trash, name);
            return gone;
        }
        return {false, 0, 0, errno, name};
    }
    if (aside.empty())
        return {false, 0, 0, EEXIST, name};
    // What is left goes back under the entry's name, which its info file keeps for it.
    const auto restore = [&] {
        if (::renameat2(filesFd.get(), aside.c_str(), filesFd.get(), name.c_str(),
                        RENAME_NOREPLACE) != 0 &&
            (errno == EINVAL || errno == ENOSYS) && !DirectoryReader::statusAt(filesFd.get(), name))
            ::renameat(filesFd.get(), aside.c_str(), filesFd.get(), name.c_str());
    };
    for (int round = 0;; ++round) {
        const auto wrong = arrivalVerdict(filesFd.get(), aside, looked, *entry);
        if (!wrong)
            break;
        const auto back =
            round < 4 ? putBack(filesFd.get(), aside, filesFd.get(), name) : PutBack::failed;
        if (back == PutBack::exchanged)
            continue; // what had taken the name meanwhile is the one set aside now
        return {false, 0, 0, wrong->second, name};
    }

    DeleteResult result;
    try {
        result = FdDelete::removeAt(filesFd.get(), aside, stop);
    } catch (const CancellationError&) {
        restore();
        throw;
    }
    if (!result.removed) {
        // What is left stays in the Trash under its own name, with its info file.
        restore();
        if (result.errorPath == aside)
            result.errorPath = name;
        else if (result.errorPath.starts_with(aside + "/"))
            result.errorPath = name + result.errorPath.substr(aside.size());
        return result;
    }
    result.bytesFreed = saturatingAdd(result.bytesFreed, dropRecords(trash, name));
    return result;
}

void FreedesktopTrash::forgetVanishedEntry(const TrashDirectory& trash,
                                           const std::string& name) const
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return;
    Fd filesFd = openDirectory(trash.files(), O_NOFOLLOW);
    if (!filesFd.valid())
        return;
    // While the info file exists no other program gives a new entry this name (the info file
    // is created first, exclusively), so an absent entry stays absent.
    int error = 0;
    if (DirectoryReader::statusAt(filesFd.get(), name, &error) || error != ENOENT)
        return;
    dropRecords(trash, name);
}

namespace {

// The blocks of a file of the Trash's own (not a link, not shared with another name).
std::int64_t ownFileBytes(int dirFd, const std::string& name)
{
    const auto entry = DirectoryReader::statusAt(dirFd, name);
    if (!entry || !entry->isRegularFile() || entry->linkCount > 1)
        return 0;
    return entry->allocatedBytes;
}

std::int64_t ownFileBytes(const fs::path& folder, const std::string& name)
{
    Fd fd = openDirectory(folder, O_NOFOLLOW);
    return fd.valid() ? ownFileBytes(fd.get(), name) : 0;
}

} // namespace

std::int64_t FreedesktopTrash::recordBytes(const TrashDirectory& trash, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return 0;
    return ownFileBytes(trash.info(), name + ".trashinfo");
}

std::int64_t FreedesktopTrash::directorySizesBytes(const TrashDirectory& trash)
{
    return ownFileBytes(trash.root, "directorysizes");
}

std::int64_t FreedesktopTrash::dropRecords(const TrashDirectory& trash, const std::string& name)
{
    std::int64_t freed = 0;
    if (Fd infoFd = openDirectory(trash.info(), O_NOFOLLOW); infoFd.valid()) {
        const std::string info = name + ".trashinfo";
        const auto bytes = ownFileBytes(infoFd.get(), info);
        if (::unlinkat(infoFd.get(), info.c_str(), 0) == 0)
            freed += bytes;
    }

    // directorysizes: "<size> <mtime> <percent-encoded name>" per line; drop this name's line.
    Fd rootFd = openDirectory(trash.root, O_NOFOLLOW);
    if (!rootFd.valid())
        return freed;
    const auto cacheBytes = ownFileBytes(rootFd.get(), "directorysizes");
    const int cache = ::openat(rootFd.get(), "directorysizes", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (cache < 0)
        return freed;
    std::string text;
    char buffer[8192];
    for (;;) {
        const auto n = retryOnInterrupt([&] { return ::read(cache, buffer, sizeof buffer); });
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(cache);
    const std::optional<std::string> kept = withoutDirectorySize(text, name);
    if (!kept)
        return freed;
    const std::string temporary = "directorysizes.varnelle-" + std::to_string(::getpid());
    const int out = ::openat(rootFd.get(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return freed;
    const bool written = writeAll(out, *kept);
    ::close(out);
    const auto keptBytes = ownFileBytes(rootFd.get(), temporary);
    if (!written ||
        ::renameat(rootFd.get(), temporary.c_str(), rootFd.get(), "directorysizes") != 0) {
        ::unlinkat(rootFd.get(), temporary.c_str(), 0);
        return freed;
    }
    // The last line gone, the cache takes no block any more.
    if (cacheBytes > keptBytes)
        freed += cacheBytes - keptBytes;
    return freed;
}

std::vector<fs::path> FreedesktopTrash::mountPointsWithin(const fs::path& path,
                                                          std::string_view mountInfo)
{
    fs::path base = path.lexically_normal();
    if (!base.has_filename() && base != base.root_path())
        base = base.parent_path();
    std::vector<fs::path> within;
    for (const auto& mount : MountTable::parse(mountInfo)) {
        fs::path point = fs::path(mount.mountPoint).lexically_normal();
        if (!point.is_absolute())
            continue;
        if (!point.has_filename() && point != point.root_path())
            point = point.parent_path();
        const auto relative = point.lexically_relative(base);
        if (relative.empty() || *relative.begin() == "..")
            continue;
        within.push_back(point);
    }
    return within;
}

std::optional<std::string> FreedesktopTrash::withoutDirectorySize(const std::string& text,
                                                                  const std::string& name)
{
    std::string kept;
    bool dropped = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto lastSpace = line.rfind(' ');
        if (lastSpace != std::string::npos && percentDecode(line.substr(lastSpace + 1)) == name) {
            dropped = true;
            continue;
        }
        kept += line + "\n";
    }
    if (!dropped)
        return std::nullopt;
    return kept;
}

} // namespace varnelle::platform
