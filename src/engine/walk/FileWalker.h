#pragma once

#include "engine/walk/FileEntry.h"
#include "engine/walk/WalkContext.h"
#include "platform/DirectoryReader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

class ChildSizesAhead;

// The engine's walks: the children of a folder with their sizes, the regular files of a tree
// (bounded in depth and number), and the allocated size of a tree, always counted whole, as du
// counts it. Built on fd-relative directory reads; symbolic links are never followed, mount
// points below a walk's root are not entered, pseudo file systems count nothing, and a file
// with several names counts once per operation. Nothing here fails: what cannot be read
// contributes nothing.
class FileWalker {
public:
    // Returns false to end the walk.
    using Yield = std::function<bool(const FileEntry&)>;

    // What a size walk counts of a file with several names (hard links).
    enum class LinkedFiles {
        // Once per operation, wherever its other names lie: the space a tree takes, as du
        // counts it.
        countOnce,
        // Only when every one of its names lies inside what is measured (and then once per
        // operation): what moving the tree away frees, as a name left elsewhere keeps the
        // file's blocks in use.
        countFreed,
    };

    explicit FileWalker(WalkContext& context, LinkedFiles linked = LinkedFiles::countOnce)
        : m_context(context), m_linkedRule(linked)
    {
    }

    // The space a file or tree takes on disk, every entry below `path` counted, however deep
    // or many. A lower bound only when something could not be read or entered, or a stop came
    // first; 0 when nothing could be measured, for a symbolic link, or when the path is out
    // of scope.
    std::int64_t directorySize(const std::string& path);

    // The same for an entry `folder` listed (however much that reader reads), from the
    // entry's own status; the entry's scope is the caller's to check.
    std::int64_t entrySize(const platform::DirectoryReader& folder,
                           const platform::DirectoryEntry& entry, const std::string& path);

    // What lies inside a folder that a walk met `depth` levels below its root and handed off
    // (WalkContext::handOff), without the folder's own blocks, which that walk counted.
    std::int64_t handedOffSize(platform::DirectoryReader folder, const std::string& path,
                               int depth);

    // Whether the last directorySize, entrySize or handedOffSize was cut short, so that its figure
    // is only a lower bound: a folder or entry could not be read, a folder was not entered, or a
    // stop came first.
    bool wasCut() const { return m_cut; }

    // What the last measurement left out (LinkedFiles::countFreed) because a name outside
    // keeps the file: the space of its files whose other names lie elsewhere.
    std::int64_t keptByOtherNames() const { return m_kept; }

    // The space the paths take together, as one whole moved away at once: a file whose names
    // all lie inside them counts once, wherever among them they lie.
    std::int64_t directoriesSize(const std::vector<std::string>& paths);

    // Every direct child of `folder` that is in scope and measures more than 0 bytes (sized
    // whole), in listing order. Symbolic links are not listed.
    // `skip`, when given, passes over a child by its name and path before it is measured.
    using Skip = std::function<bool(const std::string& name, const std::string& path)>;
    void forEachChild(const std::string& folder, const Yield& yield, const Skip& skip = {});

    // A size walk keeps at most this many of its folders open at once, however deep the tree:
    // a deeper folder's parents are read to their end and closed, and opened again when the
    // walk comes back to them.
    static constexpr std::size_t kOpenFolders = 24;
    // A size walk tells the operation which folder it is in after this many entries, so a
    // long one shows where it has got to.
    static constexpr int kProgressEntries = 4'096;

    // Children forEachChild lists take their size from `ahead` when it has sized them
    // already (nullptr: each is sized in turn). `ahead` must outlive its use here.
    void takeSizesFrom(ChildSizesAhead* ahead) { m_ahead = ahead; }

    // The visible regular files of a tree down to `maxDepth`, at most `cap` of them; hidden
    // files and folders are skipped, and a file with several names is yielded under the first
    // one the operation meets.
    void forEachFile(const std::string& root, int maxDepth, int cap, const Yield& yield);

    // A walk root as the walk should open it: a root that is itself a symbolic link is
    // resolved once. Nullopt when nothing is there.
    static std::optional<std::string> resolvedRoot(const std::string& path);

    // True when the later of the modification and creation times lies more than six hours
    // before `now` (missing times count as long ago); false when the path cannot be read.
    static bool isStale(const std::string& path, std::chrono::system_clock::time_point now);

    // Whether the person may remove the entry: its folder is writable and searchable, and a
    // sticky folder's entry belongs to the person (or the folder does).
    static bool isDeletable(const std::string& path);

    static std::string join(const std::string& folder, const std::string& name);

private:
    std::int64_t measure(const std::string& path, bool rootChecked);
    std::int64_t measureTree(platform::DirectoryReader reader, const std::string& path,
                             int rootDepth = 0, bool countRoot = true);
    std::int64_t fileBytes(const platform::DirectoryEntry& file);
    // Starts a measurement, and ends it: the files with several names met in it are counted
    // once all are seen, when every name lay inside.
    void beginMeasurement();
    std::int64_t settled(std::int64_t total);
    bool isOutOfScope(const platform::DirectoryEntry& entry, const std::string& path);
    std::int64_t childSize(const std::string& folder, const platform::DirectoryReader& reader,
                           const platform::DirectoryEntry& child, const std::string& path);

    // A file with several names met in the measurement under way.
    struct NamesSeen {
        std::uint64_t names = 0; // st_nlink
        std::uint64_t seen = 0;  // how many of them the measurement met
        std::int64_t bytes = 0;
    };

    WalkContext& m_context;
    LinkedFiles m_linkedRule;
    bool m_cut = false;
    std::int64_t m_kept = 0;
    std::map<std::pair<std::uint64_t, std::uint64_t>, NamesSeen> m_namesSeen;
    ChildSizesAhead* m_ahead = nullptr;
};

} // namespace varnelle
