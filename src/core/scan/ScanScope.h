#pragma once

#include "core/base/Hashing.h"
#include "core/base/Section.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

class ScanScopeProber;

// Decides whether a scan may walk into a path: cloud-client folders, cloud placeholders,
// network, offline or unchosen removable volumes, guarded media libraries and a fixed list
// of cloud and system roots stay out.
namespace ScanScope {

// Why a path was left out. The raw value is the reason shown to the person.
enum class Exclusion {
    excludedRoot,
    cloudProviderName,
    ubiquitousItem,
    notDownloaded,
    datalessPlaceholder,
    networkFilesystem,
    nonLocalVolume,
    offlineVolume,
    removableVolume,
    accessPending,
    mediaLibrary,
};

struct ExclusionInfo {
    Exclusion value;
    std::string_view rawValue;
};

inline constexpr std::array<ExclusionInfo, 11> kExclusions{{
    {Exclusion::excludedRoot, "an excluded cloud/system root"},
    {Exclusion::cloudProviderName, "a known cloud provider folder"},
    {Exclusion::ubiquitousItem, "a cloud-synced item"},
    {Exclusion::notDownloaded, "a cloud placeholder that has not been downloaded"},
    {Exclusion::datalessPlaceholder, "an evicted, dataless file stub"},
    {Exclusion::networkFilesystem, "a network filesystem"},
    {Exclusion::nonLocalVolume, "a non-local volume"},
    {Exclusion::offlineVolume, "an offline or unreadable volume"},
    {Exclusion::removableVolume, "a removable volume the user did not choose"},
    {Exclusion::accessPending, "a folder your desktop was still asking permission for"},
    {Exclusion::mediaLibrary, "a media library, left out until you open it"},
}};

constexpr std::string_view rawValue(Exclusion e)
{
    return kExclusions[static_cast<std::size_t>(e)].rawValue;
}

// Exactly one of the reasons above; anything else is no exclusion.
std::optional<Exclusion> exclusionFromRaw(std::string_view raw);

// Every case, in declaration order.
std::array<Exclusion, 11> allExclusions();

// JSON: the raw value; an unknown text throws DecodingError.
void to_json(nlohmann::json& j, Exclusion e);
void from_json(const nlohmann::json& j, Exclusion& e);

// What the file system says about one item.
struct Probe {
    bool isUbiquitous = false;
    bool isNotDownloadedPlaceholder = false;
    bool isDataless = false;
    std::optional<bool> volumeIsLocal;
    std::optional<bool> volumeIsRemovable;
    std::optional<bool> volumeIsEjectable;
    std::optional<std::string> filesystemType;
    bool isAbsent = false;

    bool operator==(const Probe&) const = default;

    // An ordinary item on the internal disk.
    static Probe localInternal();
};

inline constexpr std::array<std::string_view, 5> excludedHomeRelativeRoots{
    "Library/CloudStorage", "Library/Mobile Documents", "Library/Application Support/FileProvider",
    "Library/Caches/CloudKit", "Library/Caches/com.apple.bird"};

inline constexpr std::array<std::string_view, 2> excludedAbsoluteRoots{"/Network",
                                                                       "/private/var/db/CloudKit"};

inline constexpr std::array<std::string_view, 7> mediaLibraryHomeRelativeRoots{
    "Music/Music",
    "Music/iTunes",
    "Music/GarageBand",
    "Music/Logic",
    "Movies/TV",
    "Movies/iMovie Library.imovielibrary",
    "Library/Caches/com.apple.Music"};

inline constexpr std::array<std::string_view, 33> cloudProviderFolderNames{"GoogleDrive",
                                                                           "Google Drive",
                                                                           "GoogleDriveFS",
                                                                           "OneDrive",
                                                                           "OneDriveCommercial",
                                                                           "OneDrive - ",
                                                                           "Dropbox",
                                                                           "Box",
                                                                           "Box Sync",
                                                                           "BoxDrive",
                                                                           "iCloudDrive",
                                                                           "iCloud Drive",
                                                                           "com~apple~CloudDocs",
                                                                           "Mobile Documents",
                                                                           "pCloud Drive",
                                                                           "MEGA",
                                                                           "MEGAsync",
                                                                           "Tresorit",
                                                                           "Nextcloud",
                                                                           "ownCloud",
                                                                           "Seafile",
                                                                           "Proton Drive",
                                                                           "ProtonDrive",
                                                                           "Creative Cloud Files",
                                                                           "Amazon Drive",
                                                                           "Egnyte",
                                                                           "SharePoint",
                                                                           "Jottacloud",
                                                                           "IDrive",
                                                                           "Koofr",
                                                                           "Yandex.Disk",
                                                                           "Sync.com",
                                                                           "Mail.ru Cloud"};

// Characters that may follow a provider name inside a longer folder name.
inline constexpr std::string_view nameSeparators = "-_ .@~(";

// The design's own network file systems, then the ones Linux mounts.
inline constexpr std::array<std::string_view, 28> networkFilesystemTypes{
    "smbfs", "afpfs", "nfs", "webdav", "ftp", "cifs", "acfs", "lifs", "osxfusefs", "macfuse",
    "fusefs", "sshfs", "davfs",
    // Linux
    "nfs4", "smb3", "fuse.sshfs", "fuse.rclone", "9p", "ceph", "glusterfs", "fuse.glusterfs",
    "fuse.gvfsd-fuse", "fuse.davfs", "lustre", "afs", "fuse.kio-fuse", "fuse.onedriver",
    "fuse.s3fs"};

// True when the lower-cased type is one of the network file systems.
bool isNetworkFilesystemType(std::string_view type);

// Collapses runs of slashes and drops trailing ones; "//server/share" keeps its double slash.
std::string normalise(std::string_view path);

// The full check the engine runs before walking into a path; probes the file system only
// when the path's text alone does not exclude it.
std::optional<Exclusion> exclusion(const std::filesystem::path& path,
                                   const std::filesystem::path& home,
                                   const std::vector<std::filesystem::path>& userSelectedRoots);
std::optional<Exclusion> exclusion(const std::filesystem::path& path,
                                   const std::filesystem::path& home,
                                   const std::vector<std::filesystem::path>& userSelectedRoots,
                                   ScanScopeProber& prober);
bool isExcluded(const std::filesystem::path& path, const std::filesystem::path& home,
                const std::vector<std::filesystem::path>& userSelectedRoots);

// The same decision with the probe supplied by the caller.
std::optional<Exclusion> exclusion(std::string_view path, std::string_view home, const Probe& probe,
                                   const std::vector<std::string>& userSelectedRoots);

// The steps that follow the text checks alone: what the probe says about the item and its
// volume.
std::optional<Exclusion> volumeExclusion(std::string_view path, const Probe& probe,
                                         const std::vector<std::string>& userSelectedRoots);

// The same decision asking `probe` only when the path's text alone does not exclude it.
std::optional<Exclusion> exclusion(std::string_view path, std::string_view home,
                                   const std::vector<std::string>& userSelectedRoots,
                                   const std::function<Probe()>& probe);

std::optional<Exclusion> pathExclusion(std::string_view path, std::string_view home);
bool isExcludedByPath(std::string_view path, std::string_view home);
std::optional<Exclusion> mediaLibraryExclusion(std::string_view path, std::string_view home,
                                               const std::vector<std::string>& userSelectedRoots);
bool isInsideMediaLibrary(std::string_view path, std::string_view home);
bool hasCloudProviderComponent(std::string_view path);

// What the file system says about a path, read through the process's own mount table.
Probe probe(const std::filesystem::path& path);

// Every section but cloud cleanup, whose job is to measure the cloud clients' caches.
bool appliesTo(Section section);

} // namespace ScanScope
} // namespace varnelle

template <> struct std::hash<varnelle::ScanScope::Exclusion> {
    std::size_t operator()(varnelle::ScanScope::Exclusion e) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(e));
    }
};

template <> struct std::hash<varnelle::ScanScope::Probe> {
    std::size_t operator()(const varnelle::ScanScope::Probe& p) const noexcept
    {
        return varnelle::hashAll(p.isUbiquitous, p.isNotDownloadedPlaceholder, p.isDataless,
                                 p.volumeIsLocal, p.volumeIsRemovable, p.volumeIsEjectable,
                                 p.filesystemType, p.isAbsent);
    }
};
