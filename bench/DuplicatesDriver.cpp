// varnelle-dupes: the duplicate search of one folder as a program of its own, for timing it
// against jdupes with hyperfine (bench/duplicates-vs-jdupes.sh).
//
//   varnelle-dupes DIR     prints how many sets of identical files it found and their surplus
//                          copies

#include "engine/duplicates/DuplicateFinder.h"
#include "engine/walk/FileWalker.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace varnelle;

class OpenContext : public WalkContext {
public:
    bool stopRequested() const override { return false; }
    bool isOutOfScope(const std::string&) override { return false; }
    bool isOutOfScopeByPath(const std::string&) override { return false; }
    bool canDescend(const std::string&, int) override { return true; }
    void progress(const std::string&) override {}
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override
    {
        return m_linked.insert({device, inode}).second;
    }

private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_linked;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnelle-dupes DIR\n");
        return 2;
    }
    OpenContext context;
    std::vector<FileEntry> entries;
    FileWalker(context).forEachFile(argv[1], 64, 1 << 30, [&](const FileEntry& e) {
        entries.push_back(e);
        return true;
    });
    const auto sets = DuplicateFinder(context).identicalSets(entries);
    std::size_t surplus = 0;
    for (const auto& set : sets)
        surplus += set.size() - 1;
    std::printf("%zu sets of identical files, %zu surplus copies\n", sets.size(), surplus);
    return 0;
}
