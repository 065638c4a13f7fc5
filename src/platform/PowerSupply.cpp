#include "platform/PowerSupply.h"

#include <fstream>
#include <string>
#include <system_error>

namespace varnelle {

bool hasBattery(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream typeFile(it->path() / "type");
        std::string type;
        if (!std::getline(typeFile, type))
            continue;
        // A device's own battery (a wireless mouse's) says so in "scope"; only the machine's
        // counts.
        std::ifstream scopeFile(it->path() / "scope");
        std::string scope;
        std::getline(scopeFile, scope);
        if (type == "Battery" && scope != "Device")
            return true;
    }
    return false;
}

} // namespace varnelle
