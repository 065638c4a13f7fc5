// Dropbox's info.json, which its client (or anything of the person's) writes: the folders it
// names are where the cloud-cache scan looks. The list must be sorted, free of repeats and
// blanks, and read back the same when written out again in the file's own shape.
#include "FuzzInput.h"
#include "engine/scans/DropboxInfo.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace varnelle;
using namespace varnelle::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto folders = DropboxInfo::folders(std::string(asText(data, size)));
    if (!std::is_sorted(folders.begin(), folders.end()) ||
        std::adjacent_find(folders.begin(), folders.end()) != folders.end())
        __builtin_trap();
    nlohmann::json again = nlohmann::json::object();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].find_first_not_of(" \t") == std::string::npos)
            __builtin_trap();
        again["account" + std::to_string(i)] = {{"path", folders[i]}};
    }
    // Names that are not valid UTF-8 cannot be written as JSON text; those stop here.
    std::string text;
    try {
        text = again.dump();
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    if (DropboxInfo::folders(text) != folders)
        __builtin_trap();
    return 0;
}
