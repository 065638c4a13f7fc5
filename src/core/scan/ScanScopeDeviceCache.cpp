#include "core/scan/ScanScopeDeviceCache.h"

#include "core/scan/ScanScopeProber.h"

#include <sys/stat.h>

namespace varnelle {

ScanScopeDeviceCache::ScanScopeDeviceCache(ScanScopeProber& prober)
    : m_prober(prober), m_networkMounts(prober.hasNetworkMount())
{
}

ScanScope::Probe ScanScopeDeviceCache::probe(const std::filesystem::path& path,
                                             std::optional<std::uint64_t> device)
{
    // Without any network mount no path can lie under one; the check costs a path
    // normalisation and a table search, so it is skipped then.
    if (m_networkMounts)
        if (auto network = m_prober.networkMountProbe(path))
            return *network;
    if (!device) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return m_prober.probe(path);
        device = static_cast<std::uint64_t>(st.st_dev);
    }
    if (auto it = m_byDevice.find(*device); it != m_byDevice.end())
        return it->second;
    auto answer = m_prober.probe(path);
    // Only a file system that answered describes its device: a path that vanished or could
    // not be reached in between says nothing about the other paths on it.
    if (answer.filesystemType)
        m_byDevice.emplace(*device, answer);
    return answer;
}

} // namespace varnelle
