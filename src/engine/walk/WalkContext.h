#pragma once

#include <cstdint>
#include <string>

namespace varnelle {

namespace platform {
class DirectoryReader;
}

// What a walk asks of the operation it runs in: whether to stop, whether a path is in scope
// (reporting skips as the operation decides), whether a folder opens in time, where to report
// progress, and whether a hard-linked file has been counted already in this operation.
class WalkContext {
public:
    virtual ~WalkContext() = default;

    virtual bool stopRequested() const = 0;

    // The full scope check of a path the walk is about to enter or list; reports the skip.
    virtual bool isOutOfScope(const std::string& path) = 0;

    // The full check of an entry met inside a walk, whose folder is in scope, and whose device
    // (st_dev, links followed) the walk has read already, so what the file system says can be
    // reused for every entry on that device.
    virtual bool isOutOfScopeOnDevice(const std::string& path, std::uint64_t device)
    {
        (void)device;
        return isOutOfScope(path);
    }

    // The check from the path alone, for entries inside a walk whose folder is in scope.
    virtual bool isOutOfScopeByPath(const std::string& path) = 0;

    // Whether a folder at this depth below the walk's root may be entered.
    virtual bool canDescend(const std::string& path, int relativeDepth) = 0;

    // The path being looked at, for the operation's progress sink.
    virtual void progress(const std::string& path) = 0;

    // True the first time a file with several names is met in this operation.
    virtual bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) = 0;

    // The same, told the space the file takes: a context that measures apart from the
    // operation can settle later which of several measurements owns a shared file.
    virtual bool countLinkedBytesOnce(std::uint64_t device, std::uint64_t inode, std::int64_t bytes)
    {
        (void)bytes;
        return countLinkedFileOnce(device, inode);
    }

    // Offered each folder a size walk is about to enter, opened, at its depth below the walk's
    // root: true when another walk takes it over (and the folder with it), so this walk leaves
    // what lies inside to that one. Its own blocks are this walk's.
    virtual bool handOff(platform::DirectoryReader& folder, const std::string& path, int depth)
    {
        (void)folder;
        (void)path;
        (void)depth;
        return false;
    }
};

} // namespace varnelle
