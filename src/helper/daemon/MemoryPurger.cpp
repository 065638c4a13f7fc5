/*
 * Frees cached memory through a kernel control file, reporting failure to open or write it with
 * one shared message.
 */
#include "helper/daemon/MemoryPurger.h"

#include "helper/daemon/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace varnelle {

PurgeReply purgeInactiveMemory(const std::string& dropCachesPath)
{
    ::sync();
    UniqueFd fd(::open(dropCachesPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return {false, kNoPurgeToolMessage};
    ssize_t written = -1;
    // A signal can interrupt the write before anything is written; only that case is retried.
    do {
        written = ::write(fd.get(), "1", 1);
    } while (written < 0 && errno == EINTR);
    if (written != 1)
        return {false, kNoPurgeToolMessage};
    return {true, std::nullopt};
}

} // namespace varnelle
