#pragma once

#include "core/scan/CleanupResult.h"
#include "core/scan/ScanItem.h"
#include "engine/clean/FoundItems.h"
#include "platform/FreedesktopTrash.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace varnelle {

// Moves a reviewed selection to the Trash. Only items of the engine's current results are
// touched, each re-checked just before: still the same file (device and inode), not replaced
// by a symbolic link, still inside the root it was found in. Running applications are held
// back. Items already in the Trash are deleted for good with their info file instead of being
// "moved" again. Nothing is ever copied across file systems.
class SelectionCleaner {
public:
    struct Environment {
        const FoundItems* found = nullptr;
        const platform::FreedesktopTrash* trash = nullptr;
        // The running processes of a listed application.
        std::function<std::vector<std::int32_t>(const ScanItem&)> runningProcessIDs;
        // The application's own autostart entry, removed to unregister its login item.
        std::filesystem::path ownAutostartEntry;
    };

    static constexpr std::string_view kOwnLoginItemPath = "smappservice:mainApp";

    explicit SelectionCleaner(Environment environment) : m_env(std::move(environment)) {}

    // Throws EngineError::nothingToClean when no item is removable.
    CleanupResult clean(const std::vector<ScanItem>& items, std::stop_token stop) const;

private:
    struct Outcome {
        // `gone`: the item vanished before the clean came to it (from its folder, or from the
        // Trash before it could be deleted): what was wanted holds, though nothing was done.
        enum class Kind { moved, deleted, gone, unregistered, failed } kind;
        std::string error;
        // What a deletion really released: not a file whose other name lives on, nor the
        // parts someone else removed meanwhile. Also set when a deletion failed part-way.
        std::int64_t freedBytes = 0;
        // A moved file that has other names: it frees its space only if the same clean
        // moves every one of them.
        struct LinkedFile {
            std::uint64_t device = 0;
            std::uint64_t inode = 0;
            std::uint64_t names = 0;
            std::int64_t bytes = 0;
        };
        std::optional<LinkedFile> linked = std::nullopt;
    };
    Outcome cleanOne(const ScanItem& item, std::stop_token stop) const;
    // Moves the record's launchers after it; a sentence for one that had to stay, or empty.
    std::string moveLaunchers(const FoundRecord& record, const std::string& name) const;

    Environment m_env;
};

} // namespace varnelle
