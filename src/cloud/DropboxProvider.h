#pragma once

#include "cloud/CloudHTTP.h"
#include "cloud/CloudProviderModels.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace varnelle {

// Lists a whole Dropbox account through API v2 "list_folder", follows changes from the cursor
// of a finished listing, and revokes its token at disconnect.
class DropboxProvider : public CloudProvider {
public:
    static constexpr std::array<const char*, 2> kScopes{"account_info.read", "files.metadata.read"};

    DropboxProvider(std::shared_ptr<CloudHTTPClient> http,
                    std::shared_ptr<CloudAccessTokenProvider> tokens, CloudEndpoint api,
                    std::optional<std::string> rootNamespaceID, int pageLimit, CloudNow now);

    CloudProviderID id() const override { return CloudProviderID::dropbox; }
    CloudPage listPage(const std::optional<CloudCursor>& after, std::stop_token stop) override;
    CloudRevocationOutcome revoke(std::stop_token stop) override;

    int pageLimit() const { return m_pageLimit; }
    CloudHTTPRequest request(const std::string& path, const std::optional<std::string>& json) const;
    static CloudPage parse(const std::string& body);
    CloudProviderError mapError(const CloudHTTPResponse& response) const;

private:
    CloudAuthorizedTransport m_transport;
    CloudEndpoint m_api;
    std::optional<std::string> m_rootNamespaceID;
    int m_pageLimit;
    CloudNow m_now;
};

} // namespace varnelle
