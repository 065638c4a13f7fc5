// The Trash's directorysizes cache, which any program of the person's may have written, and
// the name of an entry being deleted for good: the rewrite drops that name's lines and keeps
// every other line as it was.
#include "FuzzInput.h"
#include "platform/FreedesktopTrash.h"

#include <sstream>
#include <vector>

using namespace varnelle;
using namespace varnelle::fuzz;

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parts = splitSections(asText(data, size), 2);
    std::string name(parts[0]);
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    const std::string text(parts[1]);
    const auto kept = platform::FreedesktopTrash::withoutDirectorySize(text, name);
    if (!kept)
        return 0;
    // What stays is the original lines in order, less some.
    const auto before = linesOf(text);
    const auto after = linesOf(*kept);
    if (after.size() >= before.size())
        __builtin_trap();
    std::size_t at = 0;
    for (const auto& line : after) {
        while (at < before.size() && before[at] != line)
            ++at;
        if (at == before.size())
            __builtin_trap();
        ++at;
    }
    return 0;
}
