#pragma once

#include "cloud/CloudHTTP.h"
#include "cloud/CloudProviderModels.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace varnelle {

// Lists the person's OneDrive through the Microsoft Graph delta query of the drive root; the
// delta link of a finished listing is the position from which changes are listed later.
// Graph offers no revocation call, so revoke() returns the steps to do it by hand.
class OneDriveProvider : public CloudProvider {
public:
    static constexpr std::array<const char*, 2> kScopes{"Files.Read", "offline_access"};
    static constexpr const char* kStartPathAndQuery =
        "/v1.0/me/drive/root/delta?$select=id,name,size,lastModifiedDateTime,file,folder,deleted,"
        "parentReference&$top=200";

    OneDriveProvider(std::shared_ptr<CloudHTTPClient> http,
                     std::shared_ptr<CloudAccessTokenProvider> tokens, CloudEndpoint graph,
                     CloudNow now);

    CloudProviderID id() const override { return CloudProviderID::oneDrive; }
    CloudPage listPage(const std::optional<CloudCursor>& after, std::stop_token stop) override;
    CloudRevocationOutcome revoke(std::stop_token stop) override;

    std::string start() const;
    // The link when it is an https link to the Graph host (no user part, no port other than
    // the endpoint's own), else nothing: a stored or received link never sends the token
    // elsewhere.
    std::optional<std::string> graphURL(const std::string& link) const;
    CloudPage parse(const std::string& body) const;
    CloudProviderError mapError(const CloudHTTPResponse& response) const;

private:
    CloudAuthorizedTransport m_transport;
    CloudEndpoint m_graph;
    CloudNow m_now;
};

} // namespace varnelle
