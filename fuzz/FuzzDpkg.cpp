// The dpkg database. One input holds the status file, the diversions file and one package's
// md5sums, cut at "----" lines; they are written to a scratch admin folder and indexed for
// every absolute path the input mentions.
#include "FuzzInput.h"
#include "platform/DpkgFileIndex.h"

#include <set>

using namespace varnelle::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = asText(data, size);
    const auto parts = splitSections(text, 3);

    static const auto admin = [] {
        const auto dir = scratchDirectory() / "dpkg";
        std::filesystem::create_directories(dir / "info");
        return dir;
    }();
    writeFile(admin / "status", parts[0]);
    writeFile(admin / "diversions", parts[1]);
    // The seeds' status files name this package, so its checksums are read.
    writeFile(admin / "info" / "fuzzpkg.md5sums", parts[2]);

    std::set<std::string> wanted;
    for (std::size_t at = text.find('/'); at != std::string_view::npos && wanted.size() < 32;
         at = text.find('/', at + 1)) {
        const auto end = text.find_first_of(" \t\n", at);
        wanted.emplace(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos)
            break;
        at = end;
    }
    if (const auto index = varnelle::platform::DpkgFileIndex::build(admin, wanted)) {
        for (const auto& path : wanted)
            (void)index->find(path);
    }
    return 0;
}
