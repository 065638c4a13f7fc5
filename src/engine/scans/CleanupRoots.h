#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The folder a cleanup root is written relative to.
enum class RootBase { home, cacheHome, configHome, dataHome };

// The person's folders as the engine resolved them for one scan.
struct HomeFolders {
    std::filesystem::path home;
    std::filesystem::path cacheHome;
    std::filesystem::path configHome;
    std::filesystem::path dataHome;

    std::filesystem::path resolve(RootBase base, std::string_view relative) const;
};

// One root whose children are cleanup items, with the note its items carry.
struct DevRoot {
    RootBase base;
    std::string_view relative;
    std::string_view note;
};

// The fixed root lists of the cleanup scan, in scan order. Several rows share one note where
// a tool keeps the same data in two places.
namespace CleanupRoots {

inline constexpr std::string_view kYarnNote =
    "Yarn cache \u2014 re-downloaded on the next yarn install";
inline constexpr std::string_view kCodeNote =
    "VS Code cached data \u2014 rebuilt on the next launch";
inline constexpr std::string_view kNodeGypNote =
    "node-gyp headers \u2014 re-downloaded when a native module rebuilds";

inline constexpr std::array<DevRoot, 22> kDeveloperCaches{{
    {RootBase::cacheHome, "org.swift.swiftpm",
     "Swift Package Manager cache \u2014 re-fetched on the next resolve"},
    {RootBase::home, "Library/Caches/CocoaPods",
     "CocoaPods cache \u2014 re-downloaded on the next pod install"},
    {RootBase::cacheHome, "Homebrew",
     "Homebrew build cache and downloads \u2014 refilled on the next brew install"},
    {RootBase::home, ".npm/_cacache", "npm cache \u2014 re-downloaded on the next npm install"},
    {RootBase::cacheHome, "yarn", kYarnNote},
    {RootBase::home, ".yarn/berry/cache", kYarnNote},
    {RootBase::cacheHome, "pip", "pip cache \u2014 re-downloaded on the next pip install"},
    {RootBase::cacheHome, "uv", "uv cache \u2014 re-downloaded on the next uv sync"},
    {RootBase::home, ".gradle/caches",
     "Gradle cache \u2014 re-downloaded on the next Gradle build"},
    {RootBase::home, ".cargo/registry/cache",
     "Cargo crate downloads \u2014 re-downloaded on the next cargo build"},
    {RootBase::cacheHome, "go-build", "Go build cache \u2014 recompiled on the next go build"},
    {RootBase::home, ".m2/repository/.cache",
     "Maven download cache \u2014 re-downloaded when needed"},
    {RootBase::cacheHome, "JetBrains",
     "JetBrains IDE caches \u2014 rebuilt when the IDE reopens the project"},
    {RootBase::configHome, "Code/CachedData", kCodeNote},
    {RootBase::home, ".var/app/com.visualstudio.code/config/Code/CachedData", kCodeNote},
    {RootBase::configHome, "Code - Insiders/CachedData",
     "VS Code Insiders cached data \u2014 rebuilt on the next launch"},
    {RootBase::configHome, "Cursor/CachedData",
     "Cursor cached data \u2014 rebuilt on the next launch"},
    {RootBase::home, ".android/cache",
     "Android SDK download cache \u2014 re-downloaded when needed"},
    {RootBase::home, ".bun/install/cache",
     "Bun install cache \u2014 re-downloaded on the next bun install"},
    {RootBase::cacheHome, "deno", "Deno module cache \u2014 re-downloaded on the next run"},
    {RootBase::cacheHome, "node-gyp", kNodeGypNote},
    {RootBase::home, ".node-gyp", kNodeGypNote},
}};

inline constexpr std::array<DevRoot, 3> kDeveloperData{{
    {RootBase::dataHome, "pnpm/store",
     "pnpm content store \u2014 projects already installed need a reinstall afterwards"},
    {RootBase::cacheHome, "ms-playwright",
     "Downloaded test browsers \u2014 a few hundred MB re-downloaded by the next playwright "
     "install"},
    {RootBase::configHome, "unity3d/cache",
     "Unity asset and package downloads \u2014 re-downloaded, slowly, the next time a project "
     "opens"},
}};

// Browser cache trees only; the profiles beside them are never listed.
inline constexpr std::array<DevRoot, 12> kBrowserCaches{{
    {RootBase::cacheHome, "google-chrome", {}},
    {RootBase::cacheHome, "mozilla/firefox", {}},
    {RootBase::cacheHome, "chromium", {}},
    {RootBase::cacheHome, "BraveSoftware/Brave-Browser", {}},
    {RootBase::cacheHome, "microsoft-edge", {}},
    {RootBase::home, ".var/app/org.mozilla.firefox/cache/mozilla/firefox", {}},
    {RootBase::home, ".var/app/com.google.Chrome/cache/google-chrome", {}},
    {RootBase::home, ".var/app/org.chromium.Chromium/cache/chromium", {}},
    {RootBase::home, ".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser", {}},
    {RootBase::home, ".var/app/com.microsoft.Edge/cache/microsoft-edge", {}},
    {RootBase::home, "snap/firefox/common/.cache/mozilla/firefox", {}},
    {RootBase::home, "snap/chromium/common/.cache/chromium", {}},
}};

inline constexpr std::string_view kTempRoot = "/tmp";
inline constexpr std::string_view kSystemCachesRoot = "/var/cache";
inline constexpr std::string_view kSystemLogsRoot = "/var/log";

inline constexpr std::string_view kTempDetail =
    "Left in your computer's temporary folder and untouched for hours. Nothing but a restart ever "
    "clears these.";

// Entries of the system folders that hold state other software depends on.
inline constexpr std::array<std::string_view, 8> kProtectedSystemCaches{
    "debconf", "apt", "private", "cracklib", "dictionaries-common", "bind", "PackageKit", "samba"};
inline constexpr std::array<std::string_view, 8> kProtectedSystemLogs{
    "journal", "private", "wtmp", "btmp", "lastlog", "faillog", "tallylog", "installer"};

// Whether a child of the cache root is live state or the application's own and never listed.
bool isNeverListedCacheChild(std::string_view name);

bool isProtectedSystemCache(std::string_view name);
bool isProtectedSystemLog(std::string_view name);

// The roots that exist of a table, resolved against the person's folders, in table order.
template <std::size_t N>
std::vector<std::filesystem::path> resolved(const std::array<DevRoot, N>& table,
                                            const HomeFolders& folders)
{
    std::vector<std::filesystem::path> out;
    out.reserve(N);
    for (const auto& row : table)
        out.push_back(folders.resolve(row.base, row.relative));
    return out;
}

} // namespace CleanupRoots

} // namespace varnelle
