#pragma once

#include "engine/walk/WalkContext.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace varnelle::test {

// A walk context that lets everything in, counts linked files once and records progress.
class OpenWalkContext : public WalkContext {
public:
    bool stopAfterProgress = false;
    int progressBeforeStop = 0;
    std::vector<std::string> progressed;
    std::set<std::string> outOfScope;
    bool stopped = false;

    bool stopRequested() const override { return stopped; }
    bool isOutOfScope(const std::string& path) override { return outOfScope.contains(path); }
    bool isOutOfScopeByPath(const std::string& path) override { return outOfScope.contains(path); }
    bool canDescend(const std::string&, int) override { return true; }
    void progress(const std::string& path) override
    {
        progressed.push_back(path);
        if (stopAfterProgress && static_cast<int>(progressed.size()) >= progressBeforeStop)
            stopped = true;
    }
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override
    {
        return m_linked.insert({device, inode}).second;
    }

private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_linked;
};

// Writes `bytes` bytes of data to a file, creating its folders.
void writeFile(const std::filesystem::path& path, std::size_t bytes);

// The space a path takes on disk as lstat reports it (st_blocks × 512).
std::int64_t allocatedOf(const std::filesystem::path& path);

// What `du -s -B1` says a file or tree takes on disk, in bytes; -1 when du fails.
std::int64_t duBytes(const std::filesystem::path& path);

// A tree that a walk bounded in depth or in entries would measure only in part: under `root`,
// "Deep", a chain of 40 folders, each level holding a file and a folder beside the next
// level, and "Wide", 20,100 entries: 20,000 empty files and 100 folders of one small file.
void writeDeepAndWideTree(const std::filesystem::path& root);

// Sets the modification time of a path (not following links) to `hoursAgo` hours back.
void ageBy(const std::filesystem::path& path, double hoursAgo);

} // namespace varnelle::test
