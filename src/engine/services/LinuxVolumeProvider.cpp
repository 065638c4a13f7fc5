#include "engine/services/LinuxVolumeProvider.h"

#include "core/scan/ScanScope.h"
#include "core/settings/AppConfig.h"
#include "engine/walk/PathOverlap.h"
#include "platform/PseudoFileSystem.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace varnelle {

namespace {

namespace fs = std::filesystem;

// The canonical device path → the name of the /dev/disk link that points at it.
std::map<std::string, std::string> deviceLinks(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto target = fs::read_symlink(it->path(), ec);
        if (!ec) {
            if (target.is_relative())
                target = it->path().parent_path() / target;
            target = fs::weakly_canonical(target, ec);
        }
        if (ec) {
            ec.clear();
            continue;
        }
        out.emplace(target.string(), it->path().filename().string());
    }
    return out;
}

// udev escapes unsafe characters in link names as \xNN.
std::string unescapeUdev(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            try {
                out.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
                i += 3;
                continue;
            } catch (const std::exception&) {
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

std::string readFirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct Attachment {
    std::optional<bool> isInternal;
    std::optional<bool> isRemovable;
    std::optional<bool> isEjectable;
};

// What sysfs says of the block device behind a mount; all unknown for other sources.
Attachment attachmentOf(const fs::path& sysBlock, const MountEntry& entry, const std::string& user)
{
    Attachment out;
    // Btrfs and similar report an anonymous device number; the source device has the real one.
    unsigned major = entry.major;
    unsigned minor = entry.minor;
    struct stat source {};
    if (entry.source.starts_with('/') && ::stat(entry.source.c_str(), &source) == 0 &&
        S_ISBLK(source.st_mode)) {
        major = ::major(source.st_rdev);
        minor = ::minor(source.st_rdev);
    }
    if (major == 0)
        return out;
    const auto device = sysBlock / (std::to_string(major) + ":" + std::to_string(minor));
    std::error_code ec;
    const auto real = fs::canonical(device, ec);
    if (ec)
        return out;
    // A partition's flags live on its disk.
    auto disk = real;
    if (fs::exists(real / "partition", ec))
        disk = real.parent_path();
    const bool removable = readFirstLine(disk / "removable") == "1";
    const bool usb = real.string().find("/usb") != std::string::npos;
    const bool udisks = entry.mountPoint.starts_with("/media/") ||
                        (!user.empty() && entry.mountPoint.starts_with("/run/media/" + user + "/"));
    out.isRemovable = removable;
    out.isEjectable = removable || usb || udisks;
    out.isInternal = !usb;
    return out;
}

bool isBlockDevice(const std::string& source)
{
    struct stat info {};
    return source.starts_with('/') && ::stat(source.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

bool hasOption(const std::string& options, std::string_view option)
{
    std::istringstream in(options);
    std::string item;
    while (std::getline(in, item, ','))
        if (item == option)
            return true;
    return false;
}

// Whether the person may write in a folder that lies on the file system `device`: one that is
// there (links followed, so a link to another disk is that disk's), or a missing one whose
// parent is, since the test makes its folder as a fresh account has no cache folder yet. A
// link that leads nowhere is neither.
bool isWritableFolderOnDevice(const fs::path& folder, dev_t device)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) && info.st_dev == device &&
               ::access(folder.c_str(), W_OK | X_OK) == 0;
    if (errno != ENOENT || ::lstat(folder.c_str(), &info) == 0 || !folder.has_parent_path() ||
        folder.parent_path() == folder)
        return false;
    const auto parent = folder.parent_path();
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device &&
           ::access(parent.c_str(), W_OK | X_OK) == 0;
}

std::optional<fs::path> firstFolderOnDevice(const std::vector<fs::path>& folders, dev_t device)
{
    for (const auto& folder : folders)
        if (isWritableFolderOnDevice(folder, device))
            return folder;
    return std::nullopt;
}

} // namespace

LinuxVolumeProvider::LinuxVolumeProvider(Environment environment)
    : m_env(std::move(environment)), m_mounts(m_env.mountInfo)
{
    if (!m_env.statistics)
        m_env.statistics = &LinuxVolumeProvider::statvfsOf;
    if (!m_env.isSandboxed)
        m_env.isSandboxed = [] { return AppConfig::edition() == AppConfig::Edition::classic; };
}

std::optional<LinuxVolumeProvider::Statistics>
LinuxVolumeProvider::statvfsOf(const std::string& mountPath)
{
    struct statvfs info {};
    if (platform::retryOnInterrupt([&] { return ::statvfs(mountPath.c_str(), &info); }) != 0)
        return std::nullopt;
    const auto unit = static_cast<std::int64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    Statistics out;
    out.capacityBytes = static_cast<std::int64_t>(info.f_blocks) * unit;
    out.freeBytes = static_cast<std::int64_t>(info.f_bavail) * unit;
    out.readOnly = (info.f_flag & ST_RDONLY) != 0;
    return out;
}

bool LinuxVolumeProvider::isListed(const MountEntry& entry, const std::string& userName)
{
    const auto& path = entry.mountPoint;
    if (platform::isPseudoFileSystemType(entry.filesystemType) ||
        entry.filesystemType == "squashfs")
        return false;
    const bool udisks = !userName.empty() &&
                        PathOverlap::isAtOrUnder(path, "/run/media/" + userName) &&
                        path != "/run/media/" + userName;
    for (std::string_view hidden : {"/proc", "/sys", "/dev", "/run"})
        if (PathOverlap::isAtOrUnder(path, hidden) && !udisks)
            return false;
    for (std::string_view hidden : {"/snap", "/var/lib/snapd", "/var/lib/docker"})
        if (PathOverlap::isAtOrUnder(path, hidden))
            return false;
    for (std::string_view hidden : {"/boot", "/boot/efi", "/efi"})
        if (path == hidden)
            return false;
    return true;
}

std::optional<LinuxVolumeProvider::Statistics>
LinuxVolumeProvider::statisticsOf(const MountEntry& entry, bool isNetwork) const
{
    if (!isNetwork)
        return m_env.statistics(entry.mountPoint);
    // A network server that does not answer must not hold the caller: the statvfs runs on
    // a thread of its own that is left behind when it overruns.
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::optional<Statistics> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, stat = m_env.statistics, path = entry.mountPoint] {
        auto result = stat(path);
        std::lock_guard lock(shared->lock);
        shared->result = result;
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->lock);
    if (!shared->done.wait_for(lock, m_env.networkTimeout, [&] { return shared->finished; }))
        return std::nullopt;
    return shared->result;
}

std::vector<DiskVolumeInfo> LinuxVolumeProvider::listVolumes()
{
    const auto uuids = deviceLinks(m_env.byUUID);
    const auto labels = deviceLinks(m_env.byLabel);

    struct Candidate {
        std::size_t order;
        MountEntry entry;
        std::optional<std::string> uuid;
        std::optional<std::string> label;
    };
    // One entry per file system: by UUID where there is one, else by device number; the
    // shortest mount path wins, so bind mounts and subvolumes collapse onto their top.
    std::map<std::string, Candidate> byFileSystem;
    std::size_t order = 0;
    for (const auto& entry : m_mounts.entries()) {
        if (!isListed(entry, m_env.userName))
            continue;
        Candidate candidate{order++, entry, std::nullopt, std::nullopt};
        if (entry.source.starts_with('/')) {
            std::error_code ec;
            const auto device = fs::weakly_canonical(entry.source, ec).string();
            if (auto it = uuids.find(device); !ec && it != uuids.end())
                candidate.uuid = it->second;
            if (auto it = labels.find(device); !ec && it != labels.end())
                candidate.label = unescapeUdev(it->second);
        }
        const auto key = candidate.uuid ? "uuid:" + *candidate.uuid
                                        : "dev:" + std::to_string(entry.major) + ":" +
                                              std::to_string(entry.minor);
        auto [it, inserted] = byFileSystem.emplace(key, candidate);
        if (!inserted && entry.mountPoint.size() < it->second.entry.mountPoint.size()) {
            candidate.order = it->second.order;
            it->second = candidate;
        }
    }
    std::vector<Candidate> chosen;
    for (auto& [key, candidate] : byFileSystem)
        chosen.push_back(std::move(candidate));
    std::sort(chosen.begin(), chosen.end(),
              [](const Candidate& a, const Candidate& b) { return a.order < b.order; });

    std::vector<DiskVolumeInfo> volumes;
    for (const auto& candidate : chosen) {
        const auto& entry = candidate.entry;
        const auto type = entry.filesystemType;
        const bool isNetwork = ScanScope::isNetworkFilesystemType(type) ||
                               (type.starts_with("fuse.") && !isBlockDevice(entry.source));
        DiskVolumeInfo volume;
        volume.name = candidate.label.value_or(fs::path(entry.mountPoint).filename().string());
        if (volume.name.empty())
            volume.name = fs::path(entry.source).filename().string();
        if (volume.name.empty())
            volume.name = entry.mountPoint;
        volume.mountPath = entry.mountPoint;
        volume.isNetwork = isNetwork;
        volume.filesystem = type;
        const auto attachment =
            isNetwork ? Attachment{} : attachmentOf(m_env.sysBlock, entry, m_env.userName);
        volume.connection = classifyDiskConnection(attachment.isInternal, attachment.isRemovable,
                                                   attachment.isEjectable, isNetwork);
        if (const auto stats = statisticsOf(entry, isNetwork)) {
            volume.capacityBytes = stats->capacityBytes;
            volume.freeBytes = stats->freeBytes;
            volume.isWritable = !stats->readOnly && !hasOption(entry.options, "ro") &&
                                !hasOption(entry.superOptions, "ro");
        }
        volume.id = DiskVolumeInfo::stableID(candidate.uuid, volume.name, volume.capacityBytes,
                                             volume.filesystem);
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

bool LinuxVolumeProvider::needsAccessGrant(const DiskVolumeInfo&)
{
    return m_env.isSandboxed();
}

void LinuxVolumeProvider::requestAccess(const DiskVolumeInfo& volume, QObject* asker, Granted done)
{
    if (!m_env.grants) {
        done(false);
        return;
    }
    m_env.grants->requestVolumeAccess(volume.id, volume.mountPath, volume.name, asker,
                                      std::move(done));
}

std::optional<fs::path> LinuxVolumeProvider::speedTestDirectoryFor(const DiskVolumeInfo& volume)
{
    if (m_env.isSandboxed())
        return m_env.grants ? m_env.grants->grantedVolumePath(volume.id) : std::nullopt;
    const fs::path root = volume.mountPath;
    if (::access(root.c_str(), W_OK | X_OK) == 0)
        return root;
    // Root-owned mount roots are the norm: write in a folder of the person's on the same disk.
    struct stat rootInfo {};
    if (::stat(root.c_str(), &rootInfo) == 0)
        if (auto folder = firstFolderOnDevice(m_env.fallbackFolders, rootInfo.st_dev))
            return folder;
    // The test then reports the system's permission error.
    return root;
}

fs::path LinuxVolumeProvider::startupTestDirectory(const fs::path& home, const fs::path& cacheHome)
{
    // The startup disk is the one that holds the home folder. The cache folder may be a link to
    // another disk, or into memory, or to nothing: the scratch file is then written in the home
    // folder itself, so the disk tested is the disk named and its history.
    struct stat homeInfo {};
    if (::stat(home.c_str(), &homeInfo) != 0)
        return cacheHome; // the test then says what stands in the way
    return firstFolderOnDevice({cacheHome, home}, homeInfo.st_dev).value_or(cacheHome);
}

void LinuxVolumeProvider::endAccess(const DiskVolumeInfo&, const fs::path&) {}

} // namespace varnelle
