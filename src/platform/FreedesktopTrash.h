#pragma once

#include "core/base/Errors.h"
#include "platform/DirectoryEntry.h"
#include "platform/FdDelete.h"
#include "platform/FileIdentity.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace varnelle::platform {

// A move to the Trash (or a deletion from it) that did not happen. description() is the
// reason as a sentence, without the item's name, so a caller can write "<name>: <reason>".
class TrashError : public PlainLanguageError {
public:
    TrashError(std::string description, int code, bool isSentence = true)
        : PlainLanguageError(description), m_code(code), m_isSentence(isSentence)
    {
    }
    int code() const { return m_code; } // the errno behind it, or 0
    // False when the description is the system's bare text for `code` ("Permission denied.").
    bool isSentence() const { return m_isSentence; }

private:
    int m_code;
    bool m_isSentence;
};

// One Trash folder: `root` holds files/ and info/.
struct TrashDirectory {
    std::filesystem::path root;
    // For a per-volume Trash the top directory of its file system; info files there name
    // paths relative to it. Empty for the home Trash, whose info files hold absolute paths.
    std::filesystem::path topdir;

    bool isHomeTrash() const { return topdir.empty(); }
    std::filesystem::path files() const { return root / "files"; }
    std::filesystem::path info() const { return root / "info"; }

    bool operator==(const TrashDirectory&) const = default;
};

// Where a moved item went.
struct TrashedItem {
    std::filesystem::path originalPath;
    std::filesystem::path trashedPath; // <trash>/files/<name>
    std::filesystem::path infoPath;    // <trash>/info/<name>.trashinfo
    TrashDirectory trash;

    bool operator==(const TrashedItem&) const = default;
};

// The freedesktop.org Trash: moving items in with rename(2) only (never a copy), and deleting
// entries for good from the person's Trash folders.
//
// The home Trash is <dataHome>/Trash. An item on another file system goes to that file
// system's $topdir/.Trash/$uid when $topdir/.Trash is a real directory with the sticky bit,
// else to $topdir/.Trash-$uid (created 0700). If neither can be used the move is refused.
class FreedesktopTrash {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The top directory of the file system `device` that holds the canonical `directory`.
    using TopdirLookup = std::function<std::filesystem::path(const std::filesystem::path& directory,
                                                             std::uint64_t device)>;

    // `dataHome` is the person's $XDG_DATA_HOME; `now` stamps DeletionDate (local time);
    // `topdirOf` finds a file system's top directory (topDirectoryOf unless a test says).
    explicit FreedesktopTrash(
        std::filesystem::path dataHome, uid_t uid = ::getuid(),
        Clock now = [] { return std::chrono::system_clock::now(); },
        TopdirLookup topdirOf = &FreedesktopTrash::topDirectoryOf);

    // Walks up from `directory` while the parent is on `device` and `directory` is not a
    // mount root.
    static std::filesystem::path topDirectoryOf(const std::filesystem::path& directory,
                                                std::uint64_t device);

    const TrashDirectory& homeTrash() const { return m_home; }

    // Moves the file, folder or link at an absolute path into the Trash of its file system.
    // The info file is created with O_EXCL before the rename; a taken name gets a new one.
    // Throws TrashError (nothing moved, no info file left behind).
    // With `expected`, the entry at the path (read without following a link) must still be
    // that file, checked again just before the rename; otherwise, or when `expected` cannot
    // tell files apart, the move is refused (ESTALE). After the rename, what arrived in the
    // Trash is checked to be what was looked at, with no disk mounted inside it; anything else
    // is put back where it came from and the move is refused.
    TrashedItem moveToTrash(const std::filesystem::path& path,
                            std::optional<FileIdentity> expected = std::nullopt) const;

    // The person's Trash folders that exist: the home Trash first, then the per-volume ones
    // of the mounted file systems ($topdir/.Trash/$uid, $topdir/.Trash-$uid).
    std::vector<TrashDirectory> personalTrashDirectories() const;

    // The names in a Trash folder's files/ (empty when it cannot be read).
    static std::vector<std::string> entryNames(const TrashDirectory& trash);

    // Deletes files/<name> for good (FdDelete), then info/<name>.trashinfo and its line in
    // directorysizes; bytesFreed counts what the records released too. An entry already gone
    // counts as removed. An entry with a disk mounted anywhere inside it is left whole (EXDEV,
    // errorPath naming the mount). The entry is first set aside under a name of its own and
    // checked there, so what is deleted is what was looked at (and, with `expected`, what was
    // found), never something swapped in under its name: such an entry is put back and left
    // (ESTALE). What a failed deletion leaves goes back under its name. Throws
    // CancellationError, the rest back under its name.
    DeleteResult deleteForever(const TrashDirectory& trash, const std::string& name,
                               std::stop_token stop = {},
                               std::optional<FileIdentity> expected = std::nullopt) const;

    // Drops the records of an entry whose files/<name> is gone already: its info file and its
    // directorysizes line. Nothing is touched while files/<name> exists.
    void forgetVanishedEntry(const TrashDirectory& trash, const std::string& name) const;

    // The space the records of the entry `name` take on disk: its info file, which goes with
    // it. 0 when there is none (or it is shared under another name).
    static std::int64_t recordBytes(const TrashDirectory& trash, const std::string& name);
    // The space the Trash's directorysizes cache takes on disk; emptied with the Trash.
    static std::int64_t directorySizesBytes(const TrashDirectory& trash);

    // The mount points of a mountinfo table at or below the absolute, canonical `path`.
    static std::vector<std::filesystem::path> mountPointsWithin(const std::filesystem::path& path,
                                                                std::string_view mountInfo);

    // The Path= value of an info file: RFC 2396 escaping, "/" kept.
    static std::string percentEncodePath(const std::string& path);
    // The Trash's directorysizes cache ("<size> <mtime> <percent-encoded name>" a line) without
    // the lines of `name`; nothing when no line names it.
    static std::optional<std::string> withoutDirectorySize(const std::string& text,
                                                           const std::string& name);
    // "YYYY-MM-DDThh:mm:ss" in the local time zone.
    static std::string deletionDate(std::chrono::system_clock::time_point when);

private:
    // Returns the space this released on disk.
    static std::int64_t dropRecords(const TrashDirectory& trash, const std::string& name);
    TrashDirectory volumeTrashFor(const std::filesystem::path& topdir, std::uint64_t device) const;

    TrashDirectory m_home;
    uid_t m_uid;
    Clock m_now;
    TopdirLookup m_topdirOf;
};

} // namespace varnelle::platform
