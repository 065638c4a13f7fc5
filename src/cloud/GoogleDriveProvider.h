#pragma once

#include "cloud/CloudHTTP.h"
#include "cloud/CloudProviderModels.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// Lists Google Drive through the v3 "files" list (complete listings only: Drive hands out no
// change cursor here) and revokes the token at Google's OAuth endpoint.
class GoogleDriveProvider : public CloudProvider {
public:
    enum class Corpus { user, allDrives };
    static std::string_view rawValue(Corpus corpus);
    static std::optional<Corpus> corpusFromRaw(std::string_view raw);

    static constexpr const char* kFields =
        "nextPageToken,incompleteSearch,files(id,name,mimeType,size,modifiedTime,md5Checksum,"
        "parents)";
    // The read-only metadata scope, on the API host the assembler names.
    static std::string scope(const CloudEndpoint& api);

    GoogleDriveProvider(std::shared_ptr<CloudHTTPClient> http,
                        std::shared_ptr<CloudAccessTokenProvider> tokens, CloudEndpoint api,
                        CloudEndpoint oauth, Corpus corpus, int pageSize, CloudNow now);

    CloudProviderID id() const override { return CloudProviderID::googleDrive; }
    CloudPage listPage(const std::optional<CloudCursor>& after, std::stop_token stop) override;
    CloudRevocationOutcome revoke(std::stop_token stop) override;

    int pageSize() const { return m_pageSize; }
    static CloudPage parse(const std::string& body);
    CloudProviderError mapError(const CloudHTTPResponse& response) const;

private:
    CloudAuthorizedTransport m_transport;
    std::shared_ptr<CloudAccessTokenProvider> m_tokens;
    CloudEndpoint m_api;
    CloudEndpoint m_oauth;
    Corpus m_corpus;
    int m_pageSize;
    CloudNow m_now;
};

} // namespace varnelle
