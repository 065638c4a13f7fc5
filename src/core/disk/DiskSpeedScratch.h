#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

class UserDefaults;

// Keeps the disk speed test's scratch files from ever staying behind. Every scratch file has
// a recognisable name; its path is journalled in the settings before the file exists; the
// process keeps the set of paths it is using right now. A later scavenge deletes journalled
// files that are not in use (left by a crash or a failed removal); on quit and on SIGTERM,
// SIGINT or SIGHUP the files in use are deleted.
//
// Locks: one process-wide lock guards the active set and the pending note; each journal has
// its own. When both are needed the process-wide lock is taken first, so a path is never
// journalled without being active, and a scavenge decides on an entry and deletes its file
// without a tester taking the path in between.
namespace DiskSpeedScratch {

inline constexpr std::string_view prefix = "varnelle-speedtest-";
inline constexpr std::string_view suffix = ".tmp";
inline constexpr std::string_view journalKey = "varnelle.diskSpeed.scratchJournal";
inline constexpr std::size_t maxJournalEntries = 32;

// The paths of scratch files not yet known to be gone, oldest first, at most 32, stored as an
// array of texts under one settings key; the key goes when the last path does.
class Journal {
public:
    Journal(std::shared_ptr<UserDefaults> defaults, std::string key);

    std::vector<std::string> entries() const;
    void add(const std::string& path);
    void remove(const std::string& path);

    UserDefaults& defaults() const { return *m_defaults; }
    const std::string& key() const { return m_key; }

private:
    std::vector<std::string> readLocked() const;
    void writeLocked(const std::vector<std::string>& paths);

    std::shared_ptr<UserDefaults> m_defaults;
    std::string m_key;
    mutable std::mutex m_lock;
};

// What a scavenge did.
struct Recovery {
    std::int64_t files = 0;   // leftovers deleted
    std::int64_t bytes = 0;   // their size before deletion
    std::int64_t pending = 0; // entries kept for a later attempt
    bool isEmpty() const { return files == 0; }
    bool operator==(const Recovery&) const = default;
};

// prefix + the UUID's upper-case 36-character text + suffix; `uuid` is that text.
std::string fileName(std::string_view uuid);
// A fresh random name.
std::string newFileName();
// The name (never the folder) is prefix, a hyphenated 8-4-4-4-12 hex UUID of either case, suffix.
bool isScratchFileName(std::string_view name);

// The path is journalled and marked in use.
void begin(const std::string& path, Journal& journal);
// The path is no longer in use; its journal entry goes when the file is verified gone.
void end(const std::string& path, bool verifiedGone, Journal& journal);
bool isActive(const std::string& path);

// Deletes journalled scratch files not in use. Only regular files are deleted; a journalled
// path whose name is not a scratch name, or that is not a regular file, loses its entry and
// is left alone. `beforeEntry`, for tests, runs before each entry is decided, outside any lock.
Recovery scavenge(Journal& journal,
                  const std::function<void(const std::string& path)>& beforeEntry = {});

// "Recovered 2 leftover test files (3 GB) from an earlier test that was interrupted."
std::optional<std::string> note(const Recovery& recovery);
// The note left by the latest deleting scavenge, once.
std::optional<std::string> takeRecoveryNote();

// Once per process: on QCoreApplication::aboutToQuit and on SIGTERM, SIGINT and SIGHUP (which
// then quit the application), removes the files in use and their entries in `journal`, which
// must last as long as the application. Needs a QCoreApplication. Answers whether this call
// installed it.
bool installTerminationHook(Journal& journal);

// Deletes the regular scratch files in the active set; the set itself is not changed.
void removeActiveFilesNow(Journal& journal);

// Deletes a file only when it is a regular file (never a folder, never through a link).
// Answers 0 on success, else the errno.
int unlinkRegularFile(const std::string& path);

} // namespace DiskSpeedScratch
} // namespace varnelle
